/*
 * Creates the About box from its template and, on initialisation, fills the text control that the
 * template leaves empty.
 */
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
    // This entry is never translated; it replaces %1 in the translated sentence, wherever a
    // language puts it.
    const std::string strVersion = LoadString(IDS_VERSION);
    // The name and version, then the credit.
    std::string strText = FromUiText(tr("Velmora version %1").arg(ToUiText(strVersion)));
    strText += "\n\n";
    strText += FromUiText(tr("Written by the Velmora developers."));
    SetDlgItemText(IDC_ABOUT_TEXT, strText);
    return TRUE;
}
