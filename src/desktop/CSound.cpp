#include "desktop/CSound.h"

#include "desktop/CModule.h"
#include "uitext/UiText.h"
#include "desktop/CSoundOutput.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>

namespace
{
// The output module's output once loaded (at the first sound); null before,
// and when it cannot be.
CSoundOutput* s_pOutput = nullptr;

CSoundOutput* Output()
{
    static CModule s_module(VELMORA_SOUND_MODULE_FILE, VELMORA_SOUND_OUTPUT_ENTRY);
    if (s_pOutput == nullptr)
        s_pOutput = s_module.Interface<CSoundOutput>();
    return s_pOutput;
}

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
    CSoundOutput* pOutput = Output();
    return pOutput != nullptr && pOutput->Play(*wave);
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
    // Nothing plays before the output is loaded.
    if (s_pOutput != nullptr)
        s_pOutput->Stop();
}

bool CSound::IsPlaying()
{
    return s_pOutput != nullptr && s_pOutput->IsPlaying();
}

void CSound::CloseBeforeExit()
{
    if (s_pOutput != nullptr)
        s_pOutput->CloseBeforeExit();
}
