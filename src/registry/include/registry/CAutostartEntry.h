// The shell's Run value of the program as an XDG autostart desktop entry:
// $XDG_CONFIG_HOME/autostart/ID.desktop, its Exec line the value's data (the
// value's name, the ID and the entry's Name and Icon from CProgramNames).
#pragma once

#include "store/RegTypes.h"

#include <string>
#include <vector>

class CAutostartEntry
{
public:
    // The Run value that stands for the entry: the program's name. Never
    // true before the program has named itself.
    static bool IsValueName(const std::string& strName);
    static const std::string& ValueName();

    // Empty before the program has named itself, or without a home folder.
    static std::string EntryPath();

    // The data is a command line: the program's path in double quotes, then
    // its arguments separated by spaces ("/usr/bin/program" -m).
    // Writes the entry (atomically: a new file renamed over the old one).
    static long Write(const std::string& strCommand);
    // The entry's command in the same form; an entry without an Exec line,
    // or one the desktop has disabled (Hidden=true), reads as the empty text.
    // ERROR_FILE_NOT_FOUND when there is no entry.
    static long Read(std::string& strCommand);
    // Removes the entry; ERROR_FILE_NOT_FOUND when there was none.
    static long Remove();

    // The absolute path of the running program (/proc/self/exe).
    static std::string ProgramPath();

    // Command line <-> argument list, and argument list <-> Exec value with
    // the desktop entry quoting and string escapes (exposed for tests).
    static std::vector<std::string> SplitCommand(const std::string& strCommand);
    static std::string JoinCommand(const std::vector<std::string>& vecArgs);
    static std::string ExecFromArgs(const std::vector<std::string>& vecArgs);
    static std::vector<std::string> ArgsFromExec(const std::string& strExec);
};
