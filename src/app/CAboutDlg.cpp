#include "app/CAboutDlg.h"

#include "res/CStringTable.h"
#include "res/Dialogs.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : CDialog(Resources::AboutDialog(), pParent)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::string strVersion = LoadString(IDS_VERSION);
    std::string strText = "Velmora version " + strVersion;
    strText += std::string(10, '\t') + " ";
    strText += "\n\n";
    strText += "Written by the Velmora developers.\n";
    strText += "Contact: velmora@users.noreply.example.org";
    SetDlgItemText(IDC_ABOUT_TEXT, strText);
    return TRUE;
}
