// The sound module: CSoundOutput on Qt Multimedia's audio sink, one sound at
// a time.
#include "desktop/CSoundOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

namespace
{
// How long the sound server gets to answer the closing of the last stream
// before the program goes on to its end.
constexpr int CLOSE_SETTLE_MS = 300;

class CAudioSinkOutput : public CSoundOutput
{
public:
    bool Play(const CSound::CWave& wave) override
    {
        // A sink on a missing device reports no error and never plays: ask first.
        if (QMediaDevices::audioOutputs().isEmpty())
            return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(wave.format))
            return false;

        Stop();
        // The sink owns its buffer and is owned by the application object,
        // so nothing outlives the event loop.
        auto* pSink = new QAudioSink(device, wave.format, QCoreApplication::instance());
        auto* pBuffer = new QBuffer(pSink);
        pBuffer->setData(wave.samples);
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
        m_pPlaying = pSink;
        return true;
    }

    void Stop() override
    {
        if (m_pPlaying)
        {
            QAudioSink* pSink = m_pPlaying;
            m_pPlaying = nullptr;
            pSink->disconnect();
            pSink->stop();
            pSink->deleteLater();
        }
    }

    bool IsPlaying() override { return m_pPlaying && m_pPlaying->state() == QAudio::ActiveState; }

    void CloseBeforeExit() override
    {
        // Sinks that ended or were stopped wait for a deferred delete that no
        // loop will run any more; every sink is a child of the application.
        const bool bPlaying = m_pPlaying;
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
        // The server's answers to the closing arrive on the backend's own
        // thread; they are let in while the application still lives.
        QEventLoop loop;
        QTimer::singleShot(CLOSE_SETTLE_MS, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    // The one sound playing now.
    QPointer<QAudioSink> m_pPlaying;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CSoundOutput* VelmoraSoundOutput()
{
    static CAudioSinkOutput s_output;
    return &s_output;
}
