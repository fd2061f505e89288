// The names Velmora gives the platform's services (captions, the autostart
// entry, the trace switch, the translation catalogue); velmora, velmora-store
// and the test mains set them first thing: CProgramNames::Set(ProgramNames()).
#pragma once

#include "core/CProgramNames.h"

// "Velmora" (the string table's product name), "velmora" and "VELMORA_VERBOSE".
SProgramNames ProgramNames();
