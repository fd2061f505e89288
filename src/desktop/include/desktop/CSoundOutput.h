// The audio output behind CSound. It lives in a module of its own
// (libvelmora-sound.so, in lib/velmora/modules beside the program's bin) that
// CSound loads at the first sound, so that Qt Multimedia and the sound
// server's libraries are no part of the program's start.
#pragma once

#include "desktop/CSound.h"

class CSoundOutput
{
public:
    virtual ~CSoundOutput() = default;

    // Starts playing wave on the desktop's default output, stopping the sound
    // that plays; false when there is no output or it refuses the format.
    virtual bool Play(const CSound::CWave& wave) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    // As CSound::CloseBeforeExit.
    virtual void CloseBeforeExit() = 0;
};

// The module's one entry: its output, alive as long as the module.
#define VELMORA_SOUND_OUTPUT_ENTRY "VelmoraSoundOutput"
extern "C" CSoundOutput* VelmoraSoundOutput();
