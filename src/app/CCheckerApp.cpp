#include "app/CCheckerApp.h"

#include "app/CCheckerDlg.h"
#include "app/CCommandLine.h"
#include "core/CTrace.h"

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
    const CCommandLine cmd = CCommandLine::Parse(args);
    if (m_pMainWnd == nullptr || cmd.m_nMode != CCommandLine::MODE_RUN || cmd.m_bStartHidden)
    {
        CTrace::Write("instance", "second start: nothing to do");
        return;
    }
    CTrace::Write("instance", "second start: the form");
    ShowForm();
}

void CCheckerApp::OnActivate()
{
    if (m_pMainWnd == nullptr)
    {
        CTrace::Write("instance", "activated: nothing to do");
        return;
    }
    CTrace::Write("instance", "activated: the form");
    ShowForm();
}

void CCheckerApp::ShowForm()
{
    auto* pDlg = dynamic_cast<CCheckerDlg*>(m_pMainWnd);
    if (pDlg == nullptr)
        return;
    // A start-up step still to come must not hide the form again.
    pDlg->SetStartHidden(false);
    pDlg->OnOptions();
}
