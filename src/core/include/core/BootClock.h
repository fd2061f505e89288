// The clock that goes on while the machine sleeps.
#pragma once

#include <cstdint>

// Milliseconds on CLOCK_BOOTTIME. The monotonic clock that timers run on
// stops while the machine sleeps, so a period that ran out asleep is seen
// only on this one.
std::int64_t BootClockMs();
