// A store holding a value that no check can use (a port out of range, an
// empty server, an interval of 0), as an import or an older run may leave
// it: started with "-m" the program goes into the tray and the check reports
// the value there; started without it the form points at the field.
#include "CCycleFixture.h"

#include "fixtures/StoredRecord.h"
#include "res/CStringTable.h"
#include "res/resource.h"

#include <QTest>

#include <optional>
#include <string>

namespace
{
struct CStoredValueCase
{
    const char* pszName;
    std::optional<std::string> strServer;  // none: the scripted server's
    int nInterval;
    std::string strReason;  // what the check reports
    int nField;             // where the form points
    unsigned nFieldText;
};

class StoredValue : public CCycleFixture, public ::testing::WithParamInterface<CStoredValueCase>
{
protected:
    // The check's settings with the case's server and interval over them.
    void StoreCase()
    {
        Store({});
        StoreRecord(
            [](CSettingsRecord& record) {
                if (GetParam().strServer)
                    record.account.strServer = *GetParam().strServer;
                record.nIntervalMinutes = GetParam().nInterval;
            },
            m_pVault);
        CTempStore::CloseConnection();
    }

    CCheckerDlg& OpenAndRunTheStartupStep(bool bStartHidden)
    {
        CCheckerDlg& dlg = Open(bStartHidden, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.Timers().IsTimerSet(TIMER_STARTUP); }, 3000));
        return dlg;
    }
};
}  // namespace

TEST_P(StoredValue, WithMinusMTheTrayShowsTheErrorAndItsReason)
{
    const CStoredValueCase& c = GetParam();
    // A server that would take a connection: none may come.
    StartServer();
    StoreCase();
    CCheckerDlg& dlg = OpenAndRunTheStartupStep(true);

    ASSERT_TRUE(m_pTrace->WaitForSequence({"tray add 133", "check failed " + c.strReason})) << m_pTrace->Text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CCheckerDlgTestAccess::Checker(dlg).IsBusy(); }, 3000));
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_ERROR);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, "Velmora\nLast check failed: " + c.strReason);
    EXPECT_TRUE(m_pTrace->Has("tray modify 140"));
    // Asked for at the start, as a manual check's report is: in the notifier.
    EXPECT_TRUE(m_pTrace->WaitForSequence({"notify 200 3000 200 " + c.strReason}));
    // No prompt, no connection, and no timer with a zero period.
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(ModalsSeen(), 0);
    EXPECT_EQ(m_server.Connections(), 0u);
    if (c.nInterval <= 0)
        EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
    else
        EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).IntervalMs(), c.nInterval * 60000);
    // The store keeps what it held.
    EXPECT_EQ(StoredServer(), c.strServer.value_or(m_server.Server()));

    // "Check email now!" from the tray: the form comes back to show the field.
    dlg.OnCommand(ID_TRAY_CHECK_NOW);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_pTrace->Has("balloon " + std::to_string(c.nField) + " " + LoadString(c.nFieldText)); }, 2000))
        << m_pTrace->Text();
    EXPECT_EQ(m_server.Connections(), 0u);
}

TEST_P(StoredValue, WithoutMinusMTheFormPointsAtTheField)
{
    const CStoredValueCase& c = GetParam();
    StartServer();
    StoreCase();
    CCheckerDlg& dlg = OpenAndRunTheStartupStep(false);

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_pTrace->Has("balloon " + std::to_string(c.nField) + " " + LoadString(c.nFieldText)); }, 2000))
        << m_pTrace->Text();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(m_server.Connections(), 0u);
    EXPECT_FALSE(m_pTrace->HasPrefix("check failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, StoredValue,
    ::testing::Values(
        CStoredValueCase{"PortOutOfRange", "127.0.0.1:99999", 5, "Error: invalid port.", IDC_SERVER,
                         IDS_NEED_VALID_PORT},
        CStoredValueCase{"EmptyServer", "", 5, "Error: no server is set.", IDC_SERVER, IDS_NEED_SERVER},
        CStoredValueCase{"ZeroInterval", std::nullopt, 0, "Error: invalid interval.", IDC_INTERVAL, IDS_NEED_INTERVAL}),
    [](const auto& info) { return std::string(info.param.pszName); });
