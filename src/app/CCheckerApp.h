// The application object: reads the command line, runs the main window as a
// modal dialog and ends the program when it closes.
#pragma once

#include "platform/ui/CWinApp.h"

class CCheckerApp : public CWinApp
{
public:
    // Runs the main window; always FALSE: no message loop follows it.
    BOOL InitInstance() override;
};

extern CCheckerApp theApp;
