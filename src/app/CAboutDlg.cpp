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
    std::string strText = tr("Velmora version %1").arg(QString::fromLocal8Bit(strVersion)).toLocal8Bit().toStdString();
    strText += std::string(10, '\t') + " ";
    strText += "\n\n";
    strText += tr("Written by the Velmora developers.").toLocal8Bit().toStdString() + "\n";
    strText += tr("Contact: %1").arg(QStringLiteral("velmora@users.noreply.example.org")).toLocal8Bit().toStdString();
    SetDlgItemText(IDC_ABOUT_TEXT, strText);
    return TRUE;
}
