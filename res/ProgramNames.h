// The names Velmora gives the platform's services (captions, the autostart
// entry, the trace switch, the translation catalogue); every program and test
// program sets them first thing in main: CProgramNames::Set(ProgramNames()).
#pragma once

#include "platform/core/CProgramNames.h"

// "Velmora" (the string table's product name), "velmora" and "VELMORA_VERBOSE".
SProgramNames ProgramNames();
