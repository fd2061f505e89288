// The names by which the platform's services know the program that uses them
// (captions, the autostart entry, the trace switch, the translation
// catalogue). The program sets them once in main, before it uses any service;
// until then they are empty and the services that need them stay unused.
#pragma once

#include <string>

struct SProgramNames
{
    // The program's name as the user reads it: the caption of its message
    // boxes, the Name of its autostart entry and the Run value that stands
    // for it, the program named in the store's texts.
    std::string strName;
    // Its name on the system: the autostart entry's file (ID.desktop) and
    // icon, the prefix of its translation catalogues (ID_LANG.qm).
    std::string strId;
    // The environment variable that turns the trace on when it is "1".
    std::string strTraceVariable;
};

class CProgramNames
{
public:
    static void Set(SProgramNames names);
    static const SProgramNames& Get();
};
