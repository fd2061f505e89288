// The application object: reads the command line, runs the main window as a
// modal dialog and ends the program when it closes.
#pragma once

#include "platform/ui/CWinApp.h"

#include <string>
#include <vector>

class CCheckerApp : public CWinApp
{
public:
    // Runs the main window; always FALSE: no message loop follows it.
    BOOL InitInstance() override;

    // True when the program was started with exactly one argument, "-m":
    // start hidden in the tray.
    static bool IsStartHidden(const std::vector<std::string>& args);
};

extern CCheckerApp theApp;
