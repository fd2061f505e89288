// The shell's "open" action: an executable file is started as a program,
// anything else (a web or mail address, a document) goes to the desktop's opener.
#pragma once

#include <string>

class CShellOpen
{
public:
    // Opens the target; false when it could not be started or handed over.
    // A program (a path, or a bare name found on PATH) is started directly,
    // with no shell in between and no arguments, in its own folder.
    static bool Open(const std::string& strTarget);
};
