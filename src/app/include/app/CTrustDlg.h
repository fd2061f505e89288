// The question a manual check asks when the server's certificate fails
// verification (template 137): what is wrong with it and whose it is, and
// whether to trust it from now on for this server.
#pragma once

#include "net/TlsTypes.h"
#include "platform/CDialog.h"

#include <QCoreApplication>
#include <string>

class CTrustDlg : public CDialog
{
    Q_DECLARE_TR_FUNCTIONS(CTrustDlg)

public:
    explicit CTrustDlg(const CCertificateReport& report, QWidget* pParent = nullptr);

    BOOL OnInitDialog() override;

    // The dialog's text for a report: the host, the reasons, the subject, the
    // issuer, the validity and the fingerprint (with the one trusted before,
    // when the certificate has changed).
    static std::string DescribeCertificate(const CCertificateReport& report);

    CCertificateReport m_report;
};
