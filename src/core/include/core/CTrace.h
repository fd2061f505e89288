// Diagnostic trace: one line on standard error per traced step, written only
// when the program's trace variable (CProgramNames) is exactly "1".
#pragma once

#include <functional>
#include <string>
#include <string_view>

class CTrace
{
public:
    // True when the program's trace variable was "1" when first asked (read
    // once per process; a program that has not named its variable traces
    // nothing unless SetOn says so).
    static bool IsOn();

    // Adds "KIND TEXT\n" to the trace when it is on, TEXT as Escape gives
    // it, so every trace entry stays on one line. Lines are collected and
    // written together: by a Flush that the event loop runs once per turn
    // (see SetFlushScheduler), when 64 KiB are waiting, and at exit. Without
    // a scheduler each line is written at once. Safe from any thread.
    static void Write(std::string_view strKind, std::string_view strText);

    // Writes every line collected so far to standard error.
    static void Flush();

    // pfnSchedule is called (from the writing thread) when a line is
    // collected into an empty buffer; it must arrange one Flush soon, on the
    // event loop's next turn. nullptr: write each line at once.
    static void SetFlushScheduler(void (*pfnSchedule)());

    // The text safe for a terminal: line feeds and carriage returns as \n and
    // \r, every other control character (C0, DEL and the C1 range
    // U+0080-U+009F) and every byte that is not part of valid UTF-8 as \xNN;
    // printable UTF-8 stays as it is. Backslashes are doubled unless
    // bKeepBackslashes (for texts that are read, not parsed back).
    static std::string Escape(std::string_view strText, bool bKeepBackslashes = false);

    // Test hook: overrides the environment (also turns the trace off again).
    // Lines collected until then are written first.
    static void SetOn(bool bOn);

    // Where the lines go: standard error, or fnSink when one is set (it gets
    // each line without its line feed, possibly from another thread than the
    // one that set it). An empty function goes back to standard error.
    using Sink = std::function<void(std::string_view strLine)>;
    static void SetSink(Sink fnSink);
};
