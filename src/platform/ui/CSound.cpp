#include "platform/ui/CSound.h"
#include "platform/text/UiText.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <cstring>

namespace
{
// The one sound playing now; the sink owns its buffer and is owned by the
// application object, so nothing outlives the event loop.
QPointer<QAudioSink> s_pPlaying;

// How long the sound server gets to answer the closing of the last stream
// before the program goes on to its end.
constexpr int CLOSE_SETTLE_MS = 300;

constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

std::uint32_t ReadLe(const char* p, int nBytes)
{
    std::uint32_t nValue = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        nValue = (nValue << 8) | static_cast<unsigned char>(p[i]);
    return nValue;
}

std::optional<QAudioFormat::SampleFormat> SampleFormatOf(std::uint16_t nTag, std::uint16_t nBits)
{
    if (nTag == WAVE_FORMAT_PCM)
    {
        switch (nBits)
        {
        case 8: return QAudioFormat::UInt8;
        case 16: return QAudioFormat::Int16;
        case 32: return QAudioFormat::Int32;
        default: return std::nullopt;
        }
    }
    if (nTag == WAVE_FORMAT_IEEE_FLOAT && nBits == 32)
        return QAudioFormat::Float;
    return std::nullopt;
}
}  // namespace

std::optional<CSound::CWave> CSound::ParseWave(const QByteArray& image)
{
    const char* p = image.constData();
    const qsizetype nSize = image.size();
    if (nSize < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<QAudioFormat> format;
    qsizetype nPos = 12;
    while (nPos + 8 <= nSize)
    {
        const char* pChunk = p + nPos;
        const qsizetype nChunk = ReadLe(pChunk + 4, 4);
        const qsizetype nBody = nPos + 8;
        const qsizetype nAvailable = nSize - nBody;
        if (std::memcmp(pChunk, "fmt ", 4) == 0)
        {
            if (nChunk < 16 || nChunk > nAvailable)
                return std::nullopt;
            const char* f = p + nBody;
            std::uint16_t nTag = static_cast<std::uint16_t>(ReadLe(f, 2));
            const int nChannels = static_cast<int>(ReadLe(f + 2, 2));
            const int nRate = static_cast<int>(ReadLe(f + 4, 4));
            const int nBlockAlign = static_cast<int>(ReadLe(f + 12, 2));
            const std::uint16_t nBits = static_cast<std::uint16_t>(ReadLe(f + 14, 2));
            if (nTag == WAVE_FORMAT_EXTENSIBLE)
            {
                // The sub-format GUID begins with the format tag it stands for.
                if (nChunk < 40)
                    return std::nullopt;
                nTag = static_cast<std::uint16_t>(ReadLe(f + 24, 2));
            }
            const auto sampleFormat = SampleFormatOf(nTag, nBits);
            if (!sampleFormat || nChannels < 1 || nChannels > 8 || nRate < 1000 || nRate > 384000 ||
                nBlockAlign != nChannels * (nBits / 8))
                return std::nullopt;
            QAudioFormat fmt;
            fmt.setSampleFormat(*sampleFormat);
            fmt.setChannelCount(nChannels);
            fmt.setSampleRate(nRate);
            format = fmt;
        }
        else if (std::memcmp(pChunk, "data", 4) == 0)
        {
            if (!format)
                return std::nullopt;
            const qsizetype nFrame = format->bytesPerFrame();
            qsizetype nData = std::min(nChunk, nAvailable);
            nData -= nData % nFrame;
            if (nData <= 0)
                return std::nullopt;
            return CWave{*format, image.mid(nBody, nData)};
        }
        // Chunks are padded to an even length.
        nPos = nBody + nChunk + (nChunk & 1);
    }
    return std::nullopt;
}

bool CSound::PlayImage(const QByteArray& image)
{
    const auto wave = ParseWave(image);
    if (!wave)
        return false;
    // A sink on a missing device reports no error and never plays: ask first.
    if (QMediaDevices::audioOutputs().isEmpty())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(wave->format))
        return false;

    Stop();
    auto* pSink = new QAudioSink(device, wave->format, QCoreApplication::instance());
    auto* pBuffer = new QBuffer(pSink);
    pBuffer->setData(wave->samples);
    pBuffer->open(QIODevice::ReadOnly);
    QObject::connect(pSink, &QAudioSink::stateChanged, pSink, [pSink](QAudio::State state) {
        // Idle: every sample has been played (or the output stalled).
        if (state == QAudio::IdleState)
            pSink->stop();
        else if (state == QAudio::StoppedState)
            pSink->deleteLater();
    });
    pSink->start(pBuffer);
    if (pSink->error() != QAudio::NoError)
    {
        delete pSink;
        return false;
    }
    s_pPlaying = pSink;
    return true;
}

bool CSound::PlayFile(const std::string& strPath)
{
    QFile file(ToUiText(strPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES)
        return false;
    return PlayImage(file.readAll());
}

void CSound::Stop()
{
    if (s_pPlaying)
    {
        QAudioSink* pSink = s_pPlaying;
        s_pPlaying = nullptr;
        pSink->disconnect();
        pSink->stop();
        pSink->deleteLater();
    }
}

bool CSound::IsPlaying()
{
    return s_pPlaying && s_pPlaying->state() == QAudio::ActiveState;
}

void CSound::CloseBeforeExit()
{
    // Sinks that ended or were stopped wait for a deferred delete that no
    // loop will run any more; every sink is a child of the application.
    const bool bPlaying = s_pPlaying;
    Stop();
    QCoreApplication* pApp = QCoreApplication::instance();
    if (pApp == nullptr)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QAudioSink*> sinks = pApp->findChildren<QAudioSink*>(Qt::FindDirectChildrenOnly);
    const bool bClosed = bPlaying || !sinks.isEmpty();
    qDeleteAll(sinks);
    if (!bClosed)
        return;
    // The server's answers to the closing arrive on the backend's own thread;
    // they are let in while the application still lives.
    QEventLoop loop;
    QTimer::singleShot(CLOSE_SETTLE_MS, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
