// The checker alone, over a mail session that answers with scripted outcomes
// from the event loop: when checks are due and why (the periodic timer, the
// catch-up after a wake, the user, the start), the wait for the password, the
// check lock, an abort in the middle, and the settings a check reports
// without connecting.
#include "check/CMailChecker.h"
#include "check/CheckStatusText.h"
#include "fixtures/CMailCheckerTestAccess.h"
#include "fixtures/CTraceRecorder.h"
#include "fixtures/WaitFor.h"
#include "core/BootClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ECause = CMailChecker::ECause;
using EState = CMailChecker::EState;

// Answers each Start with the next scripted outcome (an empty mailbox when
// none is left), always from the event loop as the real sessions do; while
// held, only when Answer says so.
class CScriptedSession : public CMailSession
{
public:
    void Start(const CSessionRequest& request, ISeenRegister*) override
    {
        Abort();
        m_vecRequests.push_back(request);
        m_bRunning = true;
        if (!m_bHold)
            Answer();
    }
    void Abort() override
    {
        if (m_bRunning)
            ++m_nAborts;
        m_bRunning = false;
        ++m_nSerial;
    }
    bool IsRunning() const override { return m_bRunning; }

    // The running check's outcome, told from the event loop.
    void Answer()
    {
        const unsigned nSerial = m_nSerial;
        QMetaObject::invokeMethod(
            this,
            [this, nSerial] {
                if (nSerial != m_nSerial || !m_bRunning)
                    return;
                m_bRunning = false;
                CCheckOutcome outcome;
                outcome.eStatus = ECheckStatus::Ok;
                if (!m_outcomes.empty())
                {
                    outcome = m_outcomes.front();
                    m_outcomes.pop_front();
                }
                emit Finished(outcome);
            },
            Qt::QueuedConnection);
    }

    std::deque<CCheckOutcome> m_outcomes;
    bool m_bHold = false;
    std::vector<CSessionRequest> m_vecRequests;
    int m_nAborts = 0;

private:
    bool m_bRunning = false;
    unsigned m_nSerial = 0;
};

CCheckOutcome Outcome(ECheckStatus eStatus, int nMessages = 0, int nNew = 0)
{
    CCheckOutcome outcome;
    outcome.eStatus = eStatus;
    outcome.bConnected = true;
    outcome.nMessages = nMessages;
    outcome.nNew = nNew;
    return outcome;
}

CSessionRequest Request(const std::string& strServer = "pop.example.org")
{
    CSessionRequest request;
    request.strServer = strServer;
    request.strAccount = "ann@example.org";
    request.strPassword = "secret";
    return request;
}

// The checker's owner as the window is one: every due check is answered with
// a check (the start and the user's as manual ones) unless m_refused names
// its cause; everything the checker tells is kept.
class MailChecker : public ::testing::Test
{
protected:
    // Also between the cases of one test: a new checker, nothing told yet.
    void SetUp() override
    {
        m_dues.clear();
        m_started.clear();
        m_outcomes.clear();
        m_manual.clear();
        m_request = Request();
        m_pChecker.reset();
        auto pSession = std::make_unique<CScriptedSession>();
        m_pSession = pSession.get();
        m_pChecker = std::make_unique<CMailChecker>(nullptr, std::move(pSession));
        QObject::connect(m_pChecker.get(), &CMailChecker::Due, [this](ECause eCause) {
            m_dues.push_back(eCause);
            for (ECause eRefused : m_refused)
                if (eRefused == eCause)
                    return;
            m_pChecker->Check(m_request, eCause == ECause::Startup || eCause == ECause::User);
        });
        QObject::connect(m_pChecker.get(), &CMailChecker::Started, [this](bool bManual) { m_started.push_back(bManual); });
        QObject::connect(m_pChecker.get(), &CMailChecker::Finished, [this](const CCheckOutcome& outcome, bool bManual) {
            m_outcomes.push_back(outcome);
            m_manual.push_back(bManual);
        });
    }

    bool WaitForOutcomes(std::size_t nCount) { return WaitFor([&] { return m_outcomes.size() >= nCount; }); }
    // Every call queued so far has run (a queued outcome included).
    static void RunQueued() { QCoreApplication::sendPostedEvents(); }

    CTraceRecorder m_trace;
    CScriptedSession* m_pSession = nullptr;
    std::unique_ptr<CMailChecker> m_pChecker;
    CSessionRequest m_request = Request();
    std::vector<ECause> m_refused;
    std::vector<ECause> m_dues;
    std::vector<bool> m_started;
    std::vector<CCheckOutcome> m_outcomes;
    std::vector<bool> m_manual;
};
}  // namespace

// ---- The periodic checks ---------------------------------------------------------

TEST_F(MailChecker, TheIntervalsPeriodSaturatesAndIsBoundedToTheLongestTimer)
{
    // 71582 minutes still fit 32 bits of milliseconds, 71583 do not; a Qt
    // timer waits at most 2^31 - 1 ms. No positive interval runs no timer.
    const struct
    {
        int nMinutes;
        std::uint32_t nPeriodMs;
        int nTimerMs;
    } cases[] = {
        {1, 60000u, 60000},
        {5, 300000u, 300000},
        {35791, 35791u * 60000u, 35791 * 60000},
        {35792, 35792u * 60000u, INT_MAX},
        {71582, 4294920000u, INT_MAX},
        {71583, UINT32_MAX, INT_MAX},
        {INT_MAX, UINT32_MAX, INT_MAX},
        {0, 0u, -1},
        {-5, 0u, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nMinutes);
        EXPECT_EQ(CMailChecker::PeriodMs(c.nMinutes), c.nPeriodMs);
        m_pChecker->StartInterval(c.nMinutes);
        EXPECT_EQ(m_pChecker->IntervalMs(), c.nTimerMs);
        EXPECT_EQ(m_pChecker->IsIntervalRunning(), c.nTimerMs > 0);
    }
    m_pChecker->StopInterval();
    EXPECT_FALSE(m_pChecker->IsIntervalRunning());
}

TEST_F(MailChecker, ThePeriodicTimerBringsAutomaticChecksOneAfterAnother)
{
    m_pSession->m_outcomes = {Outcome(ECheckStatus::Ok, 3, 1), Outcome(ECheckStatus::Ok, 3, 0)};
    // The timer of a five-minute interval, run at 20 ms.
    CMailCheckerTestAccess::StartIntervalMs(*m_pChecker, 5, 20);
    ASSERT_TRUE(WaitForOutcomes(2));
    m_pChecker->StopInterval();
    RunQueued();
    for (ECause eCause : m_dues)
        EXPECT_EQ(eCause, ECause::Interval);
    EXPECT_FALSE(m_manual[0]);
    EXPECT_FALSE(m_manual[1]);
    EXPECT_EQ(m_outcomes[0].nNew, 1);
    EXPECT_EQ(m_outcomes[1].nNew, 0);
    EXPECT_EQ(m_pSession->m_vecRequests.front().strAccount, "ann@example.org");
    EXPECT_TRUE(m_pChecker->LastCheckOk());
}

// ---- Why a check is due, and how it is told ---------------------------------------

struct CDueCase
{
    const char* pszName;
    ECause eCause;
    bool bManual;
};

class DueCheck : public MailChecker, public ::testing::WithParamInterface<CDueCase>
{
};

TEST_P(DueCheck, IsToldAtOnceAndItsOutcomeCarriesWhetherTheUserAskedForIt)
{
    const CDueCase& c = GetParam();
    m_pSession->m_outcomes = {Outcome(ECheckStatus::Ok, 4, 2)};
    m_pChecker->StartInterval(5);
    switch (c.eCause)
    {
    case ECause::Interval: CMailCheckerTestAccess::FireInterval(*m_pChecker); break;
    case ECause::Wake: CMailCheckerTestAccess::FireWakeCheck(*m_pChecker); break;
    default: m_pChecker->Request(c.eCause); break;
    }
    ASSERT_EQ(m_dues, std::vector<ECause>{c.eCause});
    ASSERT_EQ(m_started, std::vector<bool>{c.bManual});
    EXPECT_EQ(m_pChecker->State(), EState::Running);
    EXPECT_EQ(m_pChecker->IsManual(), c.bManual);
    EXPECT_EQ(m_pChecker->Account(), "ann@example.org");
    // Never from inside the call that started it.
    EXPECT_TRUE(m_outcomes.empty());

    ASSERT_TRUE(WaitForOutcomes(1));
    EXPECT_EQ(m_manual, std::vector<bool>{c.bManual});
    EXPECT_EQ(m_outcomes[0].nMessages, 4);
    EXPECT_EQ(m_outcomes[0].nNew, 2);
    EXPECT_GE(m_outcomes[0].nTotalMs, 0);
    EXPECT_EQ(m_pChecker->State(), EState::Idle);
    // The periodic timer runs on after each.
    EXPECT_TRUE(m_pChecker->IsIntervalRunning());
}

INSTANTIATE_TEST_SUITE_P(Checker, DueCheck,
                         ::testing::Values(CDueCase{"Interval", ECause::Interval, false},
                                           CDueCase{"Wake", ECause::Wake, false},
                                           CDueCase{"User", ECause::User, true},
                                           CDueCase{"Startup", ECause::Startup, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(MailChecker, ACheckWhileOneRunsIsNotRestartedAndSaysSo)
{
    m_pSession->m_bHold = true;
    m_pSession->m_outcomes = {Outcome(ECheckStatus::Ok, 2, 1)};
    ASSERT_TRUE(m_pChecker->Check(Request(), false));

    // The user asks meanwhile, and the timer runs out: neither touches it.
    EXPECT_FALSE(m_pChecker->Check(Request("other.example.org"), true));
    CMailCheckerTestAccess::FireInterval(*m_pChecker);
    EXPECT_TRUE(m_trace.Has("check running already")) << m_trace.Text();
    EXPECT_EQ(m_pSession->m_vecRequests.size(), 1u);
    EXPECT_EQ(m_pSession->m_nAborts, 0);
    EXPECT_EQ(m_pChecker->State(), EState::Running);
    EXPECT_FALSE(m_pChecker->IsManual());

    // It ends as it would have, once, and the next check may start.
    m_pSession->Answer();
    ASSERT_TRUE(WaitForOutcomes(1));
    RunQueued();
    EXPECT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_manual, std::vector<bool>{false});
    EXPECT_EQ(m_outcomes[0].nNew, 1);
    m_pSession->m_bHold = false;
    EXPECT_TRUE(m_pChecker->Check(Request(), true));
    ASSERT_TRUE(WaitForOutcomes(2));
    EXPECT_EQ(m_pSession->m_vecRequests.size(), 2u);
}

// ---- The wait for the password -----------------------------------------------------

struct CPasswordCase
{
    const char* pszName;
    std::vector<ECause> asked;    // while the password is pending, in this order
    std::vector<ECause> refused;  // the owner starts no check for these
    bool bArrives;                // the password comes (else the wait is aborted)
    std::vector<ECause> told;     // the causes told once it is known
    bool bChecks;                 // one check runs
};

class PasswordWait : public MailChecker, public ::testing::WithParamInterface<CPasswordCase>
{
};

TEST_P(PasswordWait, HoldsTheDueChecksBackAndTellsThemOnceItIsKnown)
{
    const CPasswordCase& c = GetParam();
    m_refused = c.refused;
    m_pChecker->StartInterval(5);
    m_pChecker->SetPasswordPending(true);
    for (ECause eCause : c.asked)
    {
        if (eCause == ECause::Interval)
            CMailCheckerTestAccess::FireInterval(*m_pChecker);
        else
            m_pChecker->Request(eCause);
    }
    RunQueued();
    EXPECT_TRUE(m_dues.empty());
    EXPECT_EQ(m_pChecker->State(), c.asked.empty() ? EState::Idle : EState::WaitingForPassword);
    EXPECT_TRUE(m_pChecker->IsBusy() == !c.asked.empty());
    EXPECT_TRUE(m_pSession->m_vecRequests.empty());

    if (!c.bArrives)
    {
        // The keyring never answers: the program ends the wait (it exits, the
        // account changes), and nothing it held back is told later.
        m_pChecker->Abort();
        EXPECT_EQ(m_pChecker->State(), EState::Idle);
    }
    m_pChecker->SetPasswordPending(false);
    EXPECT_EQ(m_dues, c.told);
    EXPECT_EQ(m_pSession->m_vecRequests.size(), c.bChecks ? 1u : 0u);
    if (c.bChecks)
    {
        ASSERT_TRUE(WaitForOutcomes(1));
        EXPECT_EQ(m_pSession->m_vecRequests.front().strPassword, "secret");
    }
    EXPECT_FALSE(m_pChecker->IsPasswordPending());
}

INSTANTIATE_TEST_SUITE_P(
    Checker, PasswordWait,
    ::testing::Values(
        // The start and the user's check both waited: one check covers both.
        CPasswordCase{"ArrivesLateForTheStartAndTheUser", {ECause::User, ECause::Startup}, {}, true,
                      {ECause::Startup}, true},
        CPasswordCase{"ArrivesLateForThePeriodicCheck", {ECause::Interval, ECause::Interval}, {}, true,
                      {ECause::Interval}, true},
        // The start could not check (an incomplete form): the user's comes next.
        CPasswordCase{"TheNextCauseWhenTheFirstStartsNoCheck", {ECause::Interval, ECause::Startup, ECause::User},
                      {ECause::Startup}, true, {ECause::Startup, ECause::User}, true},
        CPasswordCase{"ArrivesWithNothingAsked", {}, {}, true, {}, false},
        CPasswordCase{"NeverArrives", {ECause::Startup, ECause::User}, {}, false, {}, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- The catch-up after a wake ------------------------------------------------------

TEST_F(MailChecker, ACheckThatFellDueAsleepRunsOnceThreeSecondsAfterTheWake)
{
    struct CCase
    {
        const char* pszName;
        bool bPeriodic;       // periodic checks run
        std::int64_t nAgoMs;  // since the last check and the periodic timer's start
        bool bLastFailed;
        bool bExpectCheck;
    };
    const std::int64_t nInterval = 5 * 60000;
    const CCase cases[] = {
        {"an interval asleep", true, nInterval, false, true},
        {"a day asleep", true, 24 * 3600 * 1000LL, false, true},
        {"a short nap", true, nInterval / 2, false, false},
        {"a short nap after a failed check", true, nInterval / 2, true, true},
        {"no periodic checks", false, nInterval * 2, true, false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        SetUp();
        if (c.bLastFailed)
        {
            m_pSession->m_outcomes = {Outcome(ECheckStatus::Refused)};
            m_pChecker->Check(Request(), false);
            ASSERT_TRUE(WaitForOutcomes(1));
            ASSERT_FALSE(m_pChecker->LastCheckOk());
            m_outcomes.clear();
        }
        if (c.bPeriodic)
            m_pChecker->StartInterval(5);
        CMailCheckerTestAccess::SetClocks(*m_pChecker, BootClockMs() - c.nAgoMs);

        // The network back, then the resume: one check.
        m_pChecker->OnWake();
        m_pChecker->OnWake();
        EXPECT_EQ(m_pChecker->IsWakeCheckPending(), c.bExpectCheck);
        EXPECT_TRUE(m_dues.empty());
        if (!c.bExpectCheck)
            continue;
        EXPECT_EQ(CMailCheckerTestAccess::WakeCheckDelayMs(*m_pChecker), CMailChecker::WAKE_CHECK_DELAY_MS);
        EXPECT_EQ(CMailChecker::WAKE_CHECK_DELAY_MS, 3000);
        CMailCheckerTestAccess::FireWakeCheck(*m_pChecker);
        EXPECT_EQ(m_dues, std::vector<ECause>{ECause::Wake});
        ASSERT_TRUE(WaitForOutcomes(1));
        EXPECT_FALSE(m_manual[0]);

        // The periodic timer starts over from that check: a wake right after
        // it, with the check gone well, brings nothing.
        EXPECT_TRUE(m_pChecker->IsIntervalRunning());
        m_pChecker->OnWake();
        EXPECT_FALSE(m_pChecker->IsWakeCheckPending());
        EXPECT_EQ(m_dues.size(), 1u);
    }
}

TEST_F(MailChecker, TheWakeCheckEndsWithThePeriodicChecks)
{
    m_pChecker->StartInterval(5);
    CMailCheckerTestAccess::SetClocks(*m_pChecker, BootClockMs() - 10 * 60000);
    m_pChecker->OnWake();
    ASSERT_TRUE(m_pChecker->IsWakeCheckPending());
    m_pChecker->StopInterval();
    EXPECT_FALSE(m_pChecker->IsWakeCheckPending());
}

// ---- Abort -------------------------------------------------------------------------------

TEST_F(MailChecker, AnAbortMidCheckEndsItWithoutAnOutcome)
{
    m_pSession->m_bHold = true;
    m_pSession->m_outcomes = {Outcome(ECheckStatus::Ok, 9, 9), Outcome(ECheckStatus::Ok, 1, 0)};
    ASSERT_TRUE(m_pChecker->Check(Request(), true));
    m_pChecker->Abort();
    EXPECT_EQ(m_pChecker->State(), EState::Idle);
    EXPECT_FALSE(m_pSession->IsRunning());
    EXPECT_EQ(m_pSession->m_nAborts, 1);
    // What the server would have said now comes to nothing.
    m_pSession->Answer();
    RunQueued();
    EXPECT_TRUE(m_outcomes.empty());

    // The next check is told its own outcome only.
    m_pSession->m_outcomes.pop_front();
    m_pSession->m_bHold = false;
    ASSERT_TRUE(m_pChecker->Check(Request(), false));
    ASSERT_TRUE(WaitForOutcomes(1));
    RunQueued();
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes[0].nMessages, 1);
    EXPECT_EQ(m_manual, std::vector<bool>{false});

    // An abort before the report of a setting that cannot be used: no report.
    m_request.strServer.clear();
    ASSERT_TRUE(m_pChecker->Check(m_request, true));
    m_pChecker->Abort();
    RunQueued();
    EXPECT_EQ(m_outcomes.size(), 1u);
}

// ---- Settings no check can use --------------------------------------------------------

TEST_F(MailChecker, ASettingNoCheckCanUseIsItsOutcomeWithoutAConnection)
{
    struct CCase
    {
        const char* pszName;
        std::string strServer;
        int nIntervalMinutes;  // 0 and below: not a valid interval
        ECheckStatus eExpected;
        const char* pszWords;
    };
    const CCase cases[] = {
        {"an empty server", "", 5, ECheckStatus::NoServer, "Error: no server is set."},
        {"blanks for a server", "  \t", 5, ECheckStatus::NoServer, "Error: no server is set."},
        {"a port out of range", "127.0.0.1:99999", 5, ECheckStatus::InvalidPort, "Error: invalid port."},
        {"a port that is no number", "pop.example.org:pop", 5, ECheckStatus::InvalidPort, "Error: invalid port."},
        {"an interval of 0", "pop.example.org", 0, ECheckStatus::InvalidInterval,
         "Error: invalid interval."},
        {"a negative interval", "pop.example.org:995", -1, ECheckStatus::InvalidInterval, "Error: invalid interval."},
        // The server text is judged first.
        {"both", "", 0, ECheckStatus::NoServer, "Error: no server is set."},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        SetUp();
        m_pChecker->StartInterval(c.nIntervalMinutes);
        EXPECT_EQ(m_pChecker->SettingsStatus(c.strServer), c.eExpected);
        ASSERT_TRUE(m_pChecker->Check(Request(c.strServer), true));
        EXPECT_EQ(m_pChecker->State(), EState::Running);
        EXPECT_TRUE(m_outcomes.empty());
        ASSERT_TRUE(WaitForOutcomes(1));
        EXPECT_EQ(m_outcomes[0].eStatus, c.eExpected);
        EXPECT_FALSE(m_outcomes[0].bConnected);
        EXPECT_EQ(CheckStatusText(m_outcomes[0]), c.pszWords);
        EXPECT_TRUE(m_pSession->m_vecRequests.empty());
        EXPECT_FALSE(m_pChecker->LastCheckOk());
        EXPECT_EQ(m_pChecker->State(), EState::Idle);
    }
    // A valid interval again: the check goes to the server.
    m_pChecker->StartInterval(5);
    EXPECT_EQ(m_pChecker->SettingsStatus("pop.example.org"), ECheckStatus::Ok);
    ASSERT_TRUE(m_pChecker->Check(Request(), true));
    ASSERT_TRUE(WaitForOutcomes(2));
    EXPECT_EQ(m_pSession->m_vecRequests.size(), 1u);
    // Without any interval given (velmora --check) there is none to judge.
    EXPECT_EQ(CMailChecker::SettingsStatus("pop.example.org", std::nullopt), ECheckStatus::Ok);
}
