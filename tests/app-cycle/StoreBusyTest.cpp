// A store that another writer holds: storing the form never waits on the
// user-interface thread; it is tried again from the event loop and told once
// when the store stays busy.
#include "CCycleFixture.h"

#include "fixtures/CBusyStore.h"
#include "res/resource.h"

#include <QLineEdit>
#include <QTest>

namespace
{
class StoreBusy : public CCycleFixture
{
protected:
    CCheckerDlg& OpenWithAccount(const std::string& strAccount)
    {
        Store({});
        CCheckerDlg& dlg = Open();
        dlg.GetDlgItemAs<QLineEdit>(IDC_ACCOUNT)->setText(QString::fromStdString(strAccount));
        dlg.UpdateData(TRUE);
        return dlg;
    }
};
}  // namespace

TEST_F(StoreBusy, FormIsStoredOnceTheOtherWriterIsDone)
{
    CCheckerDlg& dlg = OpenWithAccount("dora");
    CBusyStore busy(m_store.GetStorePath());
    ASSERT_TRUE(busy.IsHeld());

    dlg.SaveSettings();
    ASSERT_TRUE(dlg.Timers().IsTimerSet(TIMER_STORE_RETRY));
    CCheckerDlgTestAccess::FireTimer(dlg, TIMER_STORE_RETRY);  // still busy: tried again later
    ASSERT_TRUE(dlg.Timers().IsTimerSet(TIMER_STORE_RETRY));

    busy.Release();
    CCheckerDlgTestAccess::FireTimer(dlg, TIMER_STORE_RETRY);
    EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_STORE_RETRY));
    EXPECT_EQ(ModalsSeen(), 0);
    EXPECT_EQ(CSettingsStore::StoreError(), "");
    m_pDlg.reset();
    EXPECT_EQ(StoredAccount(), "dora");
}

TEST_F(StoreBusy, StoreBusyForTenSecondsIsToldOnce)
{
    CCheckerDlg& dlg = OpenWithAccount("dora");
    CBusyStore busy(m_store.GetStorePath());
    ASSERT_TRUE(busy.IsHeld());
    std::vector<std::string> told;
    OnNextModal([&](QWidget* pModal) {
        told.push_back(pModal->property("text").toString().toStdString());
        pModal->close();
    });

    for (int nRound = 0; nRound < 2; ++nRound)
    {
        SCOPED_TRACE(nRound);
        dlg.SaveSettings();
        ASSERT_TRUE(dlg.Timers().IsTimerSet(TIMER_STORE_RETRY));
        // Ten seconds of retries, as the clock sees them.
        CCheckerDlgTestAccess::AgeStoreRetries(dlg, STORE_RETRY_FOR_MS);
        CCheckerDlgTestAccess::FireTimer(dlg, TIMER_STORE_RETRY);
        EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_STORE_RETRY));
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front(), "The settings store \"" + m_store.GetStorePath() + "\" cannot be written: database is locked.");
}
