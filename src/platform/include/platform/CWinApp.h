// The application object: the program's command line as it was started and
// its main window; InitInstance decides what the run does.
#pragma once

#include "platform/CDialog.h"

#include <string>
#include <vector>

class CWinApp
{
public:
    CWinApp() = default;
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The program's arguments as the process received them, the program's
    // own name first; taken before Qt removes the options it knows.
    void SetCommandLine(std::vector<std::string> args) { m_args = std::move(args); }
    const std::vector<std::string>& CommandLine() const { return m_args; }

    // Returns TRUE when a message loop of the application is to run after it.
    virtual BOOL InitInstance() { return TRUE; }

    QWidget* m_pMainWnd = nullptr;

private:
    std::vector<std::string> m_args;
};
