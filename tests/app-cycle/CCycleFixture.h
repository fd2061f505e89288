// The main window on a temporary store with a scripted POP3 server, and the
// diagnostic trace recorded, for the check-cycle tests.
#pragma once

#include "app/CCheckerDlg.h"
#include "fixtures/CCheckerDlgTestAccess.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTraceRecorder.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the store holds before the window opens.
struct CStoredForm
{
    std::string strServer;  // empty: the scripted server
    std::string strAccount = "ann";
    std::string strPassword = "secret";
    int bRemember = 1;
    int nInterval = 5;
    std::string strMailProgram;
    std::string strSoundFile;
    int bPlaySound = 1;
    int bUseDefaultSound = 1;
    int bStartMailClient = 0;
    int nSecurity = 0;  // the scripted server speaks clear text
    // Ids the seen-message register holds already.
    std::vector<std::string> seenIds;
};

class CCycleFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the scripted server (call after scripting it).
    void StartServer();
    // Writes the form into the store.
    void Store(const CStoredForm& form);
    // Opens the main window; the start-up step is held back unless asked for.
    CCheckerDlg& Open(bool bStartHidden = false, bool bKeepStartupStep = false);
    // A mailbox of the ids in mailbox behind the scripted server for nChecks
    // checks, the register holding seenIds, the window open (hidden when
    // bInTray), the sound as bPlaySound says.
    CCheckerDlg& OpenOnMailbox(const std::vector<std::string>& seenIds, const std::vector<std::string>& mailbox,
                               bool bInTray, int nChecks = 1, int bPlaySound = 1);
    // Hides the window into the (pretended) tray as "OK" does.
    void HideToTray();

    // One TOP a check asks for: the message's number and the server's reply.
    struct CScriptedTop
    {
        int nNumber;
        std::string strReply;
    };
    // Scripts one whole check of a mailbox holding ids: login, STAT, one UIDL
    // for each, the tops in their order, QUIT.
    void ScriptCheck(const std::vector<std::string>& ids, const std::vector<CScriptedTop>& tops = {});
    // The tops of a check of ids while the register holds seenIds (none at
    // all: the first check learns the mailbox): the newest five of the ids
    // not held, the highest number first, each header naming its id as
    // "Sender ID" and "Subject ID".
    static std::vector<CScriptedTop> TopsOfNew(const std::vector<std::string>& seenIds,
                                               const std::vector<std::string>& ids);

    // Runs nAction on the next modal dialog (password prompt, message box)
    // when it opens; any modal still open after a few seconds is closed.
    void OnNextModal(std::function<void(QWidget*)> fnAction);
    int ModalsSeen() const { return m_nModalsSeen; }

    // The sign a test waits for before it checks that something did not
    // happen: every call and zero timer queued so far has run, then the event
    // loop has polled its sockets and the modal watch has looked again, so a
    // modal window any of them opened is counted in ModalsSeen and a
    // connection any of them made has reached the scripted server.
    bool WaitForQueuedWork(int nTimeoutMs = 5000);

    // Waits until the session has reported its close (and any result).
    bool WaitForCheckEnd(int nTimeoutMs = 5000);

    std::string StoredAccount() const;
    std::string StoredServer() const;

    // The keyring the store and the window keep the password in; none
    // unless a test sets one before Store and Open.
    CPasswordVault* m_pVault = nullptr;
    CTempStore m_store;
    CScriptedPop3Server m_server;
    std::unique_ptr<CTraceRecorder> m_pTrace;
    std::unique_ptr<CCheckerDlg> m_pDlg;

private:
    std::function<void(QWidget*)> m_fnModalAction;
    int m_nModalsSeen = 0;
    // How often the modal watch has looked.
    unsigned m_nModalLooks = 0;
    std::unique_ptr<QObject> m_pModalWatch;
};

// A header that puts "From:" and "Subject:" far enough from its end.
std::string HeaderWith(const std::string& strFromLine, const std::string& strSubjectLine);
