#include "app/CCheckerApp.h"

#include "app/CCheckerDlg.h"
#include "app/CCommandLine.h"
#include "platform/core/CTrace.h"

CCheckerApp theApp;

BOOL CCheckerApp::InitInstance()
{
    // Sockets need no initialisation here: Qt's network layer is ready with
    // the application object.
    CCheckerDlg dlg(m_pVault);
    m_pMainWnd = &dlg;
    dlg.SetStartHidden(CCommandLine::Parse(CommandLine()).m_bStartHidden);
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

void CCheckerApp::OnSecondStart(const std::vector<std::string>& args)
{
    auto* pDlg = dynamic_cast<CCheckerDlg*>(m_pMainWnd);
    const CCommandLine cmd = CCommandLine::Parse(args);
    if (pDlg == nullptr || cmd.m_nMode != CCommandLine::MODE_RUN || cmd.m_bStartHidden)
    {
        CTrace::Write("instance", "second start: nothing to do");
        return;
    }
    CTrace::Write("instance", "second start: the form");
    // A start-up step still to come must not hide the form again.
    pDlg->SetStartHidden(false);
    pDlg->OnOptions();
}
