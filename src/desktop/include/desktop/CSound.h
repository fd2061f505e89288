// Plays WAV sounds asynchronously on the desktop's audio output, one at a
// time (a new sound stops the one playing), and says when a sound cannot play:
// no audio output, an image that is no playable WAV, an output that refuses it.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <optional>
#include <string>

class CSound
{
public:
    // The samples of a RIFF WAVE image and their format.
    struct CWave
    {
        QAudioFormat format;
        QByteArray samples;
    };

    // Largest WAV file PlayFile reads; bigger ones are refused.
    static constexpr qint64 MAX_FILE_BYTES = 64 * 1024 * 1024;

    // Reads an uncompressed WAV image: 8-, 16- or 32-bit integer or 32-bit
    // float samples, 1 to 8 channels (also in the extensible layout). A data
    // chunk cut short keeps its whole frames. std::nullopt for anything else.
    static std::optional<CWave> ParseWave(const QByteArray& image);

    // Starts playing a WAV image; false when it cannot be played.
    static bool PlayImage(const QByteArray& image);
    // Reads a WAV file and starts playing it, with no fallback sound; false
    // when the file cannot be read or played.
    static bool PlayFile(const std::string& strPath);

    // Stops the sound that is playing, if any.
    static void Stop();
    static bool IsPlaying();

    // Closes every output stream before the application object goes, while
    // the sound server can still answer: the audio backend drops its server
    // connection only after main returns, unlocked, and a stream that is
    // still closing then races with it (an abort at exit). Called once, on
    // the way out, after the last window's loop has ended.
    static void CloseBeforeExit();
};
