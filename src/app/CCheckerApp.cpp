#include "app/CCheckerApp.h"

#include "app/CCheckerDlg.h"
#include "app/CCommandLine.h"

CCheckerApp theApp;

BOOL CCheckerApp::InitInstance()
{
    // Sockets need no initialisation here: Qt's network layer is ready with
    // the application object.
    CCheckerDlg dlg;
    m_pMainWnd = &dlg;
    dlg.m_bStartHidden = CCommandLine::Parse(CommandLine()).m_bStartHidden;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
