// Diagnostic trace: one line on standard error per traced step, written only
// when the environment variable VELMORA_VERBOSE is exactly "1".
#pragma once

#include <string_view>

class CTrace
{
public:
    // True when VELMORA_VERBOSE was "1" when first asked (read once per process).
    static bool IsOn();

    // Adds "KIND TEXT\n" to the trace when it is on. Line feeds and carriage
    // returns in TEXT are written as \n and \r, backslashes as \\, so every
    // trace entry stays on one line. Lines are collected and written
    // together: by a Flush that the event loop runs once per turn (see
    // SetFlushScheduler), when 64 KiB are waiting, and at exit. Without a
    // scheduler each line is written at once. Safe from any thread.
    static void Write(std::string_view strKind, std::string_view strText);

    // Writes every line collected so far to standard error.
    static void Flush();

    // pfnSchedule is called (from the writing thread) when a line is
    // collected into an empty buffer; it must arrange one Flush soon, on the
    // event loop's next turn. nullptr: write each line at once.
    static void SetFlushScheduler(void (*pfnSchedule)());

    // Test hook: overrides the environment (also turns the trace off again).
    // Lines collected until then are written first.
    static void SetOn(bool bOn);
};
