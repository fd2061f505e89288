// Trusting a server certificate that fails verification: the question of a
// manual check, the fingerprint stored per server, a changed certificate
// asked about again, and automatic checks that never ask. A private Dovecot
// serves the certificates over TLS.
#include "CCycleFixture.h"

#include "app/CTrustDlg.h"
#include "fixtures/CDovecotServer.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/StoredRecord.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>

namespace
{
class TrustTest : public CCycleFixture
{
protected:
    void SetUp() override
    {
        CCycleFixture::SetUp();
        std::string strError;
        ASSERT_TRUE(m_certificates.Make(strError)) << strError;
        ASSERT_TRUE(m_dovecot.Start(Tls(CTestCertificates::CERT_SELF_SIGNED), strError)) << strError;
        m_dovecot.AddMessage("From: ana@example.org\r\nSubject: Hello\r\n\r\nBody.\r\n");
        CStoredForm form;
        form.strServer = "127.0.0.1:" + std::to_string(m_dovecot.TlsPort());
        form.strAccount = m_dovecot.User();
        form.strPassword = m_dovecot.Password();
        form.nSecurity = SEC_TLS;
        Store(form);
        Open();
    }

    CDovecotServer::CTls Tls(CTestCertificates::EKind eKind) const
    {
        return {m_certificates.CertFile(eKind), m_certificates.KeyFile(eKind)};
    }

    // Answers the next question with the button nButton (IDOK trusts),
    // keeping the question's text.
    void Answer(int nButton)
    {
        m_strAsked.clear();
        OnNextModal([this, nButton](QWidget* pModal) {
            auto* pDlg = dynamic_cast<CTrustDlg*>(pModal);
            ASSERT_NE(pDlg, nullptr);
            m_strAsked = pDlg->GetDlgItemText(IDC_TRUST_TEXT);
            ShootFirstQuestion(pDlg);
            pDlg->GetDlgItemAs<QAbstractButton>(nButton)->click();
        });
    }

    // scripts/screenshot-trust runs this test on a desktop and names the
    // picture of the first question in VELMORA_SHOT_TRUST.
    void ShootFirstQuestion(QWidget* pDlg)
    {
        const QString strOut = qEnvironmentVariable("VELMORA_SHOT_TRUST");
        if (strOut.isEmpty() || m_bShot)
            return;
        m_bShot = true;
        QTest::qWait(500);
        QProcess::execute(QStringLiteral("/usr/bin/import"),
                          {QStringLiteral("-window"), QString::number(pDlg->winId()), QStringLiteral("-frame"), strOut});
    }

    std::string Pinned() const
    {
        CTempStore::CloseConnection();
        return CSettingsStore::PinnedCertificate(StoredRecord().account.strServer);
    }

    CTestCertificates m_certificates;
    CDovecotServer m_dovecot;
    std::string m_strAsked;
    bool m_bShot = false;
};
}  // namespace

TEST_F(TrustTest, ManualCheckAsksOnceThenPassesAndAChangeIsAskedAgain)
{
    const std::string strFirst = m_certificates.Sha256(CTestCertificates::CERT_SELF_SIGNED);

    // An automatic check never asks: it ends with its reason.
    m_pDlg->StartCheck(false);
    ASSERT_TRUE(WaitForCheckEnd(10000));
    // The question would be asked from the event loop after the close.
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(ModalsSeen(), 0);
    EXPECT_TRUE(m_pTrace->Has("tls error Error: the server's certificate is not trusted (self-signed certificate)"))
        << m_pTrace->Text();
    EXPECT_FALSE(m_pTrace->HasPrefix("send user"));
    EXPECT_EQ(Pinned(), "");

    // A manual one asks; trusting stores the fingerprint and checks again.
    Answer(IDOK);
    m_pDlg->StartCheck(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_pTrace->Has("tls trusted " + strFirst) && !CCheckerDlgTestAccess::Checker(*m_pDlg).IsBusy(); },
        10000))
        << m_pTrace->Text();
    EXPECT_EQ(ModalsSeen(), 1);
    EXPECT_NE(m_strAsked.find("127.0.0.1"), std::string::npos) << m_strAsked;
    EXPECT_NE(m_strAsked.find("the server's certificate is not trusted (self-signed certificate)"), std::string::npos)
        << m_strAsked;
    EXPECT_NE(m_strAsked.find("Subject: CN=localhost, O=Velmora Tests"), std::string::npos) << m_strAsked;
    EXPECT_NE(m_strAsked.find(strFirst.substr(0, 2) + ":" + strFirst.substr(2, 2)), std::string::npos) << m_strAsked;
    EXPECT_EQ(Pinned(), strFirst);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return CCheckerDlgTestAccess::NoticeText(*m_pDlg) == "You have 1 message."; }, 5000))
        << CCheckerDlgTestAccess::NoticeText(*m_pDlg);

    // The next check passes without a question.
    m_pDlg->StartCheck(true);
    ASSERT_TRUE(WaitForCheckEnd(10000));
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(ModalsSeen(), 1);

    // Another certificate: refused, and the question shows both fingerprints;
    // "Cancel" keeps the old one and tells why the check failed.
    std::string strError;
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_SELF_SIGNED_2), strError)) << strError;
    const std::string strSecond = m_certificates.Sha256(CTestCertificates::CERT_SELF_SIGNED_2);
    Answer(IDCANCEL);
    m_pDlg->StartCheck(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CBalloonTip::IsShowing(); }, 10000)) << m_pTrace->Text();
    EXPECT_EQ(ModalsSeen(), 2);
    EXPECT_NE(m_strAsked.find("has changed"), std::string::npos) << m_strAsked;
    EXPECT_NE(m_strAsked.find(strFirst.substr(0, 2) + ":" + strFirst.substr(2, 2)), std::string::npos) << m_strAsked;
    EXPECT_NE(m_strAsked.find(strSecond.substr(0, 2) + ":" + strSecond.substr(2, 2)), std::string::npos) << m_strAsked;
    EXPECT_TRUE(m_pTrace->Has("tls error Error: the server's certificate has changed")) << m_pTrace->Text();
    EXPECT_EQ(Pinned(), strFirst);
}
