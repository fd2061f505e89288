// A remembered password kept in the desktop's keyring is read once the window
// is up, without waiting for the keyring: the form, the check timer, the
// start-up step's first check and a check asked for meanwhile all wait for
// the keyring's answer, and go on from it.
#include "CCycleFixture.h"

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
class CSlowKeyring : public CPasswordVault
{
public:
    bool IsAvailable() override { return true; }
    bool Read(const std::string& strKey, std::string& strPassword) override
    {
        ++m_nBlockingReads;
        const auto it = m_entries.find(strKey);
        if (it == m_entries.end())
            return false;
        strPassword = it->second;
        return true;
    }
    bool Write(const std::string& strKey, const std::string& strPassword) override
    {
        m_entries[strKey] = strPassword;
        return true;
    }
    bool Remove(const std::string& strKey) override
    {
        m_entries.erase(strKey);
        return true;
    }
    void ReadLater(const std::string& strKey, ReadAnswer fnAnswer) override
    {
        m_pending.emplace_back(strKey, std::move(fnAnswer));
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

    std::map<std::string, std::string> m_entries;
    std::vector<std::pair<std::string, ReadAnswer>> m_pending;
    int m_nBlockingReads = 0;
};

class KeptPassword : public CCycleFixture
{
protected:
    void SetUp() override
    {
        CCycleFixture::SetUp();
        CSettings::SetPasswordVault(&m_keyring);
    }
    void TearDown() override
    {
        CCycleFixture::TearDown();
        CSettings::SetPasswordVault(nullptr);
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
