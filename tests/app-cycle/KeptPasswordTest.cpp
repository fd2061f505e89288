// A remembered password kept in the desktop's keyring is read once the window
// is up, without waiting for the keyring: the form, the check timer, the
// start-up step's first check and a check asked for meanwhile all wait for
// the keyring's answer, and go on from it.
#include "CCycleFixture.h"

#include "fixtures/CMemoryKeyring.h"
#include "fixtures/StoredRecord.h"
#include "res/resource.h"
#include "settings/CPasswordVault.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <utility>
#include <vector>

namespace
{
// A keyring that answers the window's questions only when the test says so;
// a blocking read is counted, as the window must not make one.
class CSlowKeyring : public CMemoryKeyring
{
public:
    void ReadLater(const std::string& strKey, ReadAnswer fnAnswer) override
    {
        m_pending.emplace_back(strKey, std::move(fnAnswer));
    }
    // Writes answer at once, or with m_bHoldWrites when AnswerWrite says.
    void WriteLater(const std::string& strKey, const std::string& strPassword, WriteAnswer fnAnswer,
                    WriteAnswer fnLate) override
    {
        if (!m_bHoldWrites)
        {
            CPasswordVault::WriteLater(strKey, strPassword, std::move(fnAnswer), std::move(fnLate));
            return;
        }
        m_heldWrites.push_back(std::move(fnAnswer));
    }
    void AnswerWrite(EWrite eWrite)
    {
        for (WriteAnswer& fnAnswer : std::exchange(m_heldWrites, {}))
            fnAnswer(eWrite);
    }

    // Answers every read asked so far: with the entry, or as a keyring that
    // gave no answer in time.
    void Answer(bool bWithEntry)
    {
        for (auto& [strKey, fnAnswer] : std::exchange(m_pending, {}))
        {
            const auto it = m_entries.find(strKey);
            if (bWithEntry && it != m_entries.end())
                fnAnswer(true, it->second);
            else
                fnAnswer(false, std::string());
        }
    }

    std::vector<std::pair<std::string, ReadAnswer>> m_pending;
    bool m_bHoldWrites = false;
    std::vector<WriteAnswer> m_heldWrites;
};

class KeptPassword : public CCycleFixture
{
protected:
    void SetUp() override
    {
        CCycleFixture::SetUp();
        m_pVault = &m_keyring;
    }

    // The stored form of a check against the scripted server, its password
    // in the keyring and "Clave" empty; the window open, the start-up step
    // held back.
    CCheckerDlg& OpenWithKeptPassword()
    {
        Store({});
        EXPECT_EQ(m_keyring.m_entries.size(), 1u);
        CCheckerDlg& dlg = Open();
        // Asked once the window is up, without waiting for the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_keyring.m_pending.empty(); }, 5000));
        EXPECT_EQ(m_keyring.m_pending.size(), 1u);
        EXPECT_EQ(m_keyring.m_nBlockingReads, 0);
        return dlg;
    }

    static std::string Typed(CDialog& dlg, int nId) { return dlg.GetDlgItemText(nId); }

    CSlowKeyring m_keyring;
};
}  // namespace

TEST_F(KeptPassword, TheFirstCheckWaitsForTheKeyringAndUsesItsPassword)
{
    ScriptCheck({"id-1"});
    StartServer();
    CCheckerDlg& dlg = OpenWithKeptPassword();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Typed(dlg, IDC_PASSWORD), "");
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());

    // The start-up step and a check from the tray come due meanwhile: both wait.
    CCheckerDlgTestAccess::FireTimer(dlg, TIMER_STARTUP);
    dlg.OnCommand(ID_TRAY_CHECK_NOW);
    EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).State(), CMailChecker::EState::WaitingForPassword);
    QCoreApplication::processEvents();
    EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).State(), CMailChecker::EState::WaitingForPassword);

    m_keyring.Answer(true);
    EXPECT_EQ(Typed(dlg, IDC_PASSWORD), "secret");
    EXPECT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
    // One check, logged in with the keyring's password (the script expects it).
    EXPECT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    ASSERT_TRUE(WaitForCheckEnd()) << m_pTrace->Text();
    EXPECT_TRUE(m_server.WaitDone(5000)) << m_server.Verify();
    EXPECT_TRUE(CCheckerDlgTestAccess::LastCheckOk(dlg));
}

TEST_F(KeptPassword, AKeyringWithoutTheEntryLeavesTheFormToTheUser)
{
    CCheckerDlg& dlg = OpenWithKeptPassword();
    ASSERT_FALSE(HasFailure());
    CCheckerDlgTestAccess::FireTimer(dlg, TIMER_STARTUP);
    dlg.OnCommand(ID_TRAY_CHECK_NOW);

    // No answer in time: the form lacks its password, nothing is checked, and
    // the window stays shown for the user to type it.
    m_keyring.Answer(false);
    EXPECT_EQ(Typed(dlg, IDC_PASSWORD), "");
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(KeptPassword, APasswordTypedBeforeTheAnswerIsKept)
{
    CCheckerDlg& dlg = OpenWithKeptPassword();
    ASSERT_FALSE(HasFailure());
    auto* pPassword = dlg.GetDlgItemAs<QLineEdit>(IDC_PASSWORD);
    ASSERT_NE(pPassword, nullptr);
    pPassword->setText(QStringLiteral("typed"));

    m_keyring.Answer(true);
    EXPECT_EQ(Typed(dlg, IDC_PASSWORD), "typed");
}

TEST_F(KeptPassword, AWindowClosedBeforeTheAnswerIgnoresIt)
{
    OpenWithKeptPassword();
    ASSERT_FALSE(HasFailure());
    m_pDlg.reset();
    m_keyring.Answer(true);  // nothing left to answer to: no crash under the sanitizers
    SUCCEED();
}

// The keyring asked to keep a new password refuses it: the box's tooltip
// says where the password is at each step, and the refusal is told once,
// at the box while the form is shown, in a notice while it is in the tray.
TEST_F(KeptPassword, ARefusalIsToldOnceAndTheTooltipSaysWhereThePasswordIs)
{
    for (const bool bInTray : {false, true})
    {
        SCOPED_TRACE(bInTray ? "in the tray" : "form shown");
        m_keyring.m_entries.clear();
        m_keyring.m_pending.clear();
        m_pTrace->Clear();
        CCheckerDlg& dlg = OpenWithKeptPassword();
        ASSERT_FALSE(HasFailure());
        m_keyring.Answer(true);
        QWidget* pRemember = dlg.GetDlgItem(IDC_REMEMBER_PASSWORD);
        ASSERT_NE(pRemember, nullptr);
        EXPECT_EQ(pRemember->toolTip().toStdString(), "The password is kept in the desktop's keyring.");
        if (bInTray)
            HideToTray();

        m_keyring.m_bHoldWrites = true;
        dlg.GetDlgItemAs<QLineEdit>(IDC_PASSWORD)->setText(QStringLiteral("changed"));
        ASSERT_TRUE(dlg.ValidateForm(false));
        dlg.SaveSettings();
        EXPECT_EQ(pRemember->toolTip().toStdString(), "Waiting for the desktop's keyring to keep the password.");
        ASSERT_EQ(m_keyring.m_heldWrites.size(), 1u);

        m_keyring.AnswerWrite(CPasswordVault::EWrite::NoAnswer);
        const std::string strSealed =
            "The desktop's keyring did not take the password: it is kept sealed in Velmora's settings file.";
        EXPECT_EQ(pRemember->toolTip().toStdString(), strSealed);
        EXPECT_TRUE(m_pTrace->Has("keyring told: " + strSealed)) << m_pTrace->Text();
        if (bInTray)
        {
            EXPECT_EQ(CCheckerDlgTestAccess::NoticeText(dlg), strSealed);
        }
        // Sealed in the store, where the next start finds it.
        CTempStore::CloseConnection();
        EXPECT_EQ(StoredRecord(&m_keyring).account.strPassword, "changed");

        // The next checks store the form again: neither asked nor told again.
        dlg.SaveSettings();
        dlg.SaveSettings();
        EXPECT_TRUE(m_keyring.m_heldWrites.empty());
        int nTold = 0;
        for (const std::string& strLine : m_pTrace->Lines())
            nTold += strLine.rfind("keyring told: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(nTold, 1);
        EXPECT_EQ(pRemember->toolTip().toStdString(), strSealed);
        m_pDlg.reset();
        m_keyring.m_bHoldWrites = false;
    }
}
