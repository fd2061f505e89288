// The application object: reads the command line, runs the main window as a
// modal dialog and ends the program when it closes.
#pragma once

#include "platform/ui/CWinApp.h"

#include <string>
#include <vector>

class CPasswordVault;

class CCheckerApp : public CWinApp
{
public:
    // Runs the main window; always FALSE: no message loop follows it.
    BOOL InitInstance() override;
    // The desktop's keyring the main window keeps the remembered password
    // in; nullptr (the default): none. Not owned.
    void SetPasswordVault(CPasswordVault* pVault) { m_pVault = pVault; }

    // A later start of the program handed over its command line: a plain
    // start shows the form (as "Options..." does), "-m" changes nothing.
    void OnSecondStart(const std::vector<std::string>& args);

private:
    CPasswordVault* m_pVault = nullptr;
};

extern CCheckerApp theApp;
