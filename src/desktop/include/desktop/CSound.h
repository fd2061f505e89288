// Plays sound files asynchronously through the desktop's event-sound library
// (libcanberra, which streams them to the sound server), one at a time: a new
// sound stops the one playing. The library reads the file (WAV or Ogg
// Vorbis); the program hands it a path, also for a sound of its own
// resources, which is written to a file for that once a run.
#pragma once

#include <QByteArray>

#include <string>

// How a sound's start went.
enum class ESoundResult
{
    Played,      // the sound server has the sound and plays it
    NoOutput,    // no sound server answered (or no driver reaches one)
    Unplayable,  // the file is missing, unreadable or no sound the library reads
};

class CSound
{
public:
    // Starts playing the sound file strPath, with no fallback sound.
    static ESoundResult PlayFile(const std::string& strPath);

    // The path of a file holding sound resource strName (type "SOUND", a WAV
    // image), written once a run into the user's runtime folder
    // ($XDG_RUNTIME_DIR/<program id>/, or the cache folder where there is no
    // runtime folder), so that the library and the desktop's notification
    // service can play it; written again when it has gone. Empty when there
    // is no such resource or it cannot be written.
    // image is the resource's bytes (the platform's CResource::LoadData).
    static std::string ResourceFile(const std::string& strName, const QByteArray& image);

    // Stops the sound that is playing, if any.
    static void Stop();
    // A sound started by PlayFile has not yet ended.
    static bool IsPlaying();

    // Ends every sound and the connection to the sound server, on the way
    // out, while the application object still lives. Called once, after the
    // last window's loop has ended; a sound asked for later starts a new
    // connection.
    static void CloseBeforeExit();
};
