#include "CCycleFixture.h"

#include "fixtures/WaitFor.h"
#include "core/CTrace.h"
#include "desktop/CTaskList.h"
#include "platform/CTrayIcon.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"
#include "fixtures/StoredRecord.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::string HeaderWith(const std::string& strFromLine, const std::string& strSubjectLine)
{
    std::string strHeader = "+OK header follows\r\n";
    if (!strFromLine.empty())
        strHeader += strFromLine + "\r\n";
    strHeader += "To: bob@example.com\r\n";
    if (!strSubjectLine.empty())
        strHeader += strSubjectLine + "\r\n";
    strHeader += "Date: Mon, 21 Dec 2026 10:00:00 +0000\r\n"
                 "Message-ID: <cycle-test@example.com>\r\n"
                 "Content-Type: text/plain; charset=us-ascii\r\n"
                 "\r\n.\r\n";
    return strHeader;
}

void CCycleFixture::SetUp()
{
    ASSERT_TRUE(m_store.IsValid());
    m_pTrace = std::make_unique<CTraceRecorder>();
    CTrayIcon::SetTrayAvailableForTest(true);

    // Modal dialogs are handled by the test's action, or closed after a while
    // so that no test can hang in one.
    m_pModalWatch = std::make_unique<QObject>();
    auto* pTimer = new QTimer(m_pModalWatch.get());
    auto pLastModal = std::make_shared<QPointer<QWidget>>();
    auto pOpenSince = std::make_shared<QElapsedTimer>();
    QObject::connect(pTimer, &QTimer::timeout, [this, pLastModal, pOpenSince] {
        ++m_nModalLooks;
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal == nullptr)
            return;
        if (pModal != pLastModal->data())
        {
            *pLastModal = pModal;
            pOpenSince->start();
            ++m_nModalsSeen;
            if (m_fnModalAction)
            {
                auto fnAction = std::move(m_fnModalAction);
                m_fnModalAction = nullptr;
                fnAction(pModal);
            }
            return;
        }
        if (pOpenSince->elapsed() > 3000)
        {
            if (auto* pDialog = qobject_cast<QDialog*>(pModal))
                pDialog->reject();
            else
                pModal->close();
        }
    });
    pTimer->start(10);
}

void CCycleFixture::TearDown()
{
    m_pDlg.reset();
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pTip = dynamic_cast<CBalloonTip*>(pWidget))
            pTip->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return !CBalloonTip::IsShowing(); }, 2000));
    m_pModalWatch.reset();
    CTrayIcon::SetTrayAvailableForTest(std::nullopt);
    CTaskList::SetAvailableForTest(std::nullopt);
    if (HasFailure())
        std::cout << "trace:\n" << m_pTrace->Text();
    m_pTrace.reset();
}

void CCycleFixture::StartServer()
{
    std::string strError;
    ASSERT_TRUE(m_server.Start(strError)) << strError;
}

void CCycleFixture::Store(const CStoredForm& form)
{
    {
        // A scripted server that was never started has no port: the test then
        // checks nothing, and any valid server text will do.
        const std::string strScripted = m_server.Port() != 0 ? m_server.Server() : std::string("127.0.0.1");
        const std::string strServer = form.strServer.empty() ? strScripted : form.strServer;
        StoreRecord(
            [&](CSettingsRecord& record) {
                record.account.strServer = strServer;
                record.account.strAccount = form.strAccount;
                record.account.strPassword = form.strPassword;
                record.account.bRememberPassword = form.bRemember != 0;
                record.account.nSecurity = form.nSecurity;
                record.nIntervalMinutes = form.nInterval;
                record.strMailProgram = form.strMailProgram;
                record.strSoundFile = form.strSoundFile;
                record.bPlaySound = form.bPlaySound != 0;
                record.bUseDefaultSound = form.bUseDefaultSound != 0;
                record.bStartMailClient = form.bStartMailClient != 0;
            },
            m_pVault);
        if (!form.seenIds.empty())
            StoreSeenIds(strServer, form.strAccount, form.seenIds);
    }
    CTempStore::CloseConnection();
}

CCheckerDlg& CCycleFixture::Open(bool bStartHidden, bool bKeepStartupStep)
{
    m_pDlg = std::make_unique<CCheckerDlg>(m_pVault);
    m_pDlg->SetStartHidden(bStartHidden);
    m_pDlg->Create();
    if (!bKeepStartupStep)
        m_pDlg->KillTimer(TIMER_STARTUP);
    return *m_pDlg;
}

CCheckerDlg& CCycleFixture::OpenOnMailbox(const std::vector<std::string>& seenIds,
                                          const std::vector<std::string>& mailbox, bool bInTray, int nChecks,
                                          int bPlaySound)
{
    for (int i = 0; i < nChecks; ++i)
    {
        // The first check finds what the register does not hold; the later ones know it all.
        ScriptCheck(mailbox, i == 0 ? TopsOfNew(seenIds, mailbox) : std::vector<CScriptedTop>{});
        if (i + 1 < nChecks)
            m_server.Accept();
    }
    StartServer();
    CStoredForm form;
    form.seenIds = seenIds;
    form.bPlaySound = bPlaySound;
    Store(form);
    CCheckerDlg& dlg = Open();
    if (bInTray)
        HideToTray();
    return dlg;
}

void CCycleFixture::HideToTray()
{
    m_pDlg->OnCommand(IDC_OK_BUTTON);
    ASSERT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(*m_pDlg));
    ASSERT_TRUE(m_pDlg->isHidden());
}

std::vector<CCycleFixture::CScriptedTop> CCycleFixture::TopsOfNew(const std::vector<std::string>& seenIds,
                                                                  const std::vector<std::string>& ids)
{
    std::vector<CScriptedTop> tops;
    if (seenIds.empty())
        return tops;
    for (std::size_t i = ids.size(); i > 0 && tops.size() < 5; --i)
    {
        const std::string& strId = ids[i - 1];
        if (std::find(seenIds.begin(), seenIds.end(), strId) == seenIds.end())
            tops.push_back({static_cast<int>(i),
                            HeaderWith("From: Sender " + strId + " <" + strId + "@example.com>", "Subject: Subject " + strId)});
    }
    return tops;
}

void CCycleFixture::ScriptCheck(const std::vector<std::string>& ids, const std::vector<CScriptedTop>& tops)
{
    m_server.Login("ann", "secret").Expect("stat").Line("+OK " + std::to_string(ids.size()) + " 1000");
    if (ids.empty())
    {
        m_server.Expect("quit").Line("+OK bye").WaitClose();
        return;
    }
    m_server.Listing(ids);
    for (const CScriptedTop& top : tops)
        m_server.Expect("top " + std::to_string(top.nNumber) + " 0").Raw(top.strReply);
    m_server.Expect("quit").Line("+OK bye").WaitClose();
}

void CCycleFixture::OnNextModal(std::function<void(QWidget*)> fnAction)
{
    m_fnModalAction = std::move(fnAction);
}

bool CCycleFixture::WaitForCheckEnd(int nTimeoutMs)
{
    // The outcome is told in one call, its close traced first.
    return QTest::qWaitFor(
        [&] { return m_pTrace->Has("event 1") && !CCheckerDlgTestAccess::Checker(*m_pDlg).IsBusy(); }, nTimeoutMs);
}

bool CCycleFixture::WaitForQueuedWork(int nTimeoutMs)
{
    // Posted behind what is queued now; what it records outlives a wait that
    // gives up before it runs.
    auto pLooksThen = std::make_shared<std::optional<unsigned>>();
    QMetaObject::invokeMethod(
        m_pModalWatch.get(), [this, pLooksThen] { *pLooksThen = m_nModalLooks; }, Qt::QueuedConnection);
    // The first look after it may come from the same pass of the loop; the
    // second comes after the loop has polled again.
    return WaitFor([&] { return pLooksThen->has_value() && m_nModalLooks >= **pLooksThen + 2; }, nTimeoutMs);
}

std::string CCycleFixture::StoredAccount() const
{
    CTempStore::CloseConnection();
    return StoredRecord().account.strAccount;
}

std::string CCycleFixture::StoredServer() const
{
    CTempStore::CloseConnection();
    return StoredRecord().account.strServer;
}
