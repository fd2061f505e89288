#include "app/CAboutDlg.h"
#include "uitext/UiText.h"

#include "res/CStringTable.h"
#include "res/Dialogs.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : CDialog(Resources::AboutDialog(), pParent)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::string strVersion = LoadString(IDS_VERSION);
    std::string strText = FromUiText(tr("Velmora version %1").arg(ToUiText(strVersion)));
    strText += std::string(10, '\t') + " ";
    strText += "\n\n";
    strText += FromUiText(tr("Written by the Velmora developers.")) + "\n";
    strText += FromUiText(tr("Contact: %1").arg(QStringLiteral("velmora@users.noreply.example.org")));
    SetDlgItemText(IDC_ABOUT_TEXT, strText);
    return TRUE;
}
