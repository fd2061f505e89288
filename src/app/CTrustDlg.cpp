#include "app/CTrustDlg.h"
#include "uitext/UiText.h"

#include "check/CheckStatusText.h"
#include "res/Dialogs.h"

namespace
{
// "AB:CD:..." in two lines of sixteen pairs, as fingerprints are compared.
QString Pairs(const std::string& strHex)
{
    QString strText;
    for (std::size_t i = 0; i < strHex.size(); i += 2)
    {
        if (i > 0)
            strText += i == 32 ? QStringLiteral(":\n    ") : QStringLiteral(":");
        strText += QString::fromLatin1(strHex.substr(i, 2));
    }
    return strText;
}

}  // namespace

CTrustDlg::CTrustDlg(const CCertificateReport& report, QWidget* pParent)
    : CDialog(Resources::TrustDialog(), pParent), m_report(report)
{
}

std::string CTrustDlg::DescribeCertificate(const CCertificateReport& report)
{
    const bool bChanged = !report.strPinnedSha256.empty();
    QString strText = bChanged ? tr("The certificate of %1 has changed since you trusted it.").arg(ToUiText(report.strHost))
                               : tr("Velmora cannot verify the certificate of %1:").arg(ToUiText(report.strHost));
    strText += u'\n';
    for (const int nProblem : report.vecProblems)
        strText += QStringLiteral("  \u2022 ") + ToUiText(TlsProblemText(static_cast<ETlsProblem>(nProblem), report.strNames)) + u'\n';
    strText += u'\n' + tr("Subject: %1").arg(ToUiText(report.strSubject)) + u'\n';
    strText += tr("Issuer: %1").arg(ToUiText(report.strIssuer)) + u'\n';
    strText += tr("Valid from %1 to %2").arg(ToUiText(report.strValidFrom), ToUiText(report.strValidTo)) + u'\n';
    if (bChanged)
    {
        strText += tr("Trusted before (SHA-256):") + QStringLiteral("\n    ") + Pairs(report.strPinnedSha256) + u'\n';
        strText += tr("Now (SHA-256):") + QStringLiteral("\n    ") + Pairs(report.strSha256) + u'\n';
    }
    else
    {
        strText += tr("SHA-256 fingerprint:") + QStringLiteral("\n    ") + Pairs(report.strSha256) + u'\n';
    }
    strText += u'\n' + tr("Trust it only if you know that this is your server's certificate.");
    return FromUiText(strText);
}

BOOL CTrustDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_TRUST_TEXT, DescribeCertificate(m_report));
    // Refusing is what Enter does.
    SetFocusToItem(IDCANCEL);
    return FALSE;
}
