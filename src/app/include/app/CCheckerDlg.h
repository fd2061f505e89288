// The main window: the options form, the driver of the tray icon
// (CTrayPresenter), the owner of its menu and the start-up step, the driver
// of the account's checker (which owns the check's timers and state) and the
// receiver of its outcomes, the owner of the settings record, and the
// driver of the notices (CNoticePresenter).
#pragma once

#include "app/CNoticePresenter.h"
#include "app/CTrayPresenter.h"
#include "check/CMailChecker.h"
#include "core/BootClock.h"
#include "desktop/CQuitSignals.h"
#include "desktop/CTrayMonitor.h"
#include "desktop/CWakeWatcher.h"
#include "platform/CDialog.h"
#include "platform/CMenu.h"
#include "pop3/CPop3Session.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsRecord.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

// Connection kinds: the values of the "Seguridad" setting (ESecurity's).
constexpr int SEC_NONE = static_cast<int>(ESecurity::None);
constexpr int SEC_STARTTLS = static_cast<int>(ESecurity::StartTls);
constexpr int SEC_TLS = static_cast<int>(ESecurity::Tls);

// Items of the "Security:" list (control 1014), in their order.
constexpr int SECURITY_ITEM_TLS = 0;       // "SSL/TLS"
constexpr int SECURITY_ITEM_STARTTLS = 1;  // "STARTTLS"
constexpr int SECURITY_ITEM_NONE = 2;      // "None"

// Timers of the main window. The checks' own timers (the interval, the
// catch-up after a wake) are the checker's (CMailChecker).
constexpr unsigned TIMER_STARTUP = 2;
constexpr unsigned TIMER_NEWMAIL_ICON = 3;
// Storing the form again while another writer holds the store, for a while:
// the form's, since what it stores is the settings, not a check.
constexpr unsigned TIMER_STORE_RETRY = 5;
constexpr std::uint32_t STORE_RETRY_MS = 500;
constexpr std::int64_t STORE_RETRY_FOR_MS = 10000;

// How long a notice of the program's own stays (CNoticePresenter::ShowProgramNotice).
constexpr std::uint32_t PROGRAM_NOTICE_STAY_MS = 8000;

// What the options form exchanges with its controls (DoDataExchange). The
// chosen sound file and mail program are the settings record's: the
// choosers set them, no field holds them.
struct CFormValues
{
    std::string strServer;
    std::string strAccount;
    std::string strPassword;
    BOOL bRememberPassword = FALSE;
    std::string strInterval;
    // The chosen item of the "Security:" list: SECURITY_ITEM_ values.
    int nSecurityItem = 0;
    // The file of further trusted authorities, as the form holds it.
    std::string strCaFile;
    BOOL bPlaySound = TRUE;
    BOOL bUseDefaultSound = FALSE;
    BOOL bStartMailClient = FALSE;
    BOOL bStartWithWindows = FALSE;
};

class CCheckerDlg : public CDialog
{
    Q_DECLARE_TR_FUNCTIONS(CCheckerDlg)

public:
    // pVault: the desktop's keyring for the remembered password, or nullptr
    // (the password sealed in the store). Not owned.
    explicit CCheckerDlg(CPasswordVault* pVault = nullptr, QWidget* pParent = nullptr);
    ~CCheckerDlg() override;

    // Set before the window opens: the start-up step hides the form into the
    // tray (the command line's -m); cleared when a second start asks for it.
    void SetStartHidden(bool bStartHidden) { m_bStartHidden = bStartHidden; }

    // The buttons of the form and the commands of the tray's menu, by id.
    bool OnCommand(unsigned nId) override;
    // Shows the form (the tray's "Options", a second start of the program).
    void OnOptions();

    // The options form: true when it is complete, balloon tips at the
    // faulty fields with bShowTips; SaveSettings stores it.
    bool ValidateForm(bool bShowTips);
    void SaveSettings();
    // One check of the mailbox with the form as it stands (asking for the
    // password when it is neither remembered nor typed); a manual one
    // reports how it ended.
    void StartCheck(bool bManual);

    // Whether notices go to the desktop's notification service
    // (CNoticePresenter::UsesDesktopNotifications).
    bool UsesDesktopNotifications() const { return m_notices.UsesDesktopNotifications(); }

protected:
    bool OnWindowMessage(unsigned nMessage, WPARAM wParam, LPARAM lParam) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    // The window's close box (OnCloseBox); Escape still cancels (OnCancel).
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // The tests' view of the window's state: tests/fixtures/CCheckerDlgTestAccess.h.
    friend class CCheckerDlgTestAccess;

    // Opening the window.
    BOOL OnInitDialog() override;

    // The options form.
    void DoDataExchange(CDataExchange* pDX) override;
    void OnUseDefaultSound();
    void OnChooseSound();
    void OnChooseMailClient();
    void OnChooseCaFile();

    // Tray icon, check cycle and exit. AddTrayIcon puts the icon of the
    // last check into the tray.
    void AddTrayIcon();
    // Hides the window into the tray, stores the form and restarts the
    // periodic checks. Where the tray refuses the icon the window stays
    // reachable: shown, or for a start with "-m" (bStartHidden) minimized
    // where the window manager offers a task list to bring it back from;
    // a tray that comes later then takes it (OnTrayAppeared).
    void HideToTray(bool bStartHidden);
    // HideToTray's move of the window: into the tray where it takes the icon;
    // else minimized with bMinimize where a task list can bring it back, or
    // left shown. True when the window is in the tray or minimized.
    bool MoveToBackground(bool bMinimize);
    // A tray came after HideToTray found none: the icon is added and the
    // window hidden, once, if it is still as HideToTray left it (the user
    // has not brought it back meanwhile).
    void OnTrayAppeared();
    void OnCheckNow();
    void OnOkButton();
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnTimer(unsigned nIdEvent) override;
    void OnSysCommand(unsigned nId, LPARAM lParam);
    void OnExit();
    void OnExitButton();
    void OnCancel() override;
    // SIGTERM, SIGINT, SIGHUP and the end of the desktop session: the program
    // ends as "Exit" ends it, after closing any window open above the form.
    void OnEndSession();
    // The network is back or the machine has resumed: the checker catches
    // up on a check that fell due or failed meanwhile.
    void OnWake(CWakeWatcher::EWake eWake);
    // The checker says a check is due: the start-up step's, the user's
    // (judged by the form first), a periodic one or a wake's.
    void OnCheckDue(CMailChecker::ECause eCause);
    // A check has started: the tooltip says so.
    void OnCheckStarted();

    // New-mail reaction: the check's outcome (CCheckerDlg_Reaction.cpp).
    void OnCheckOutcome(const CCheckOutcome& outcome, bool bManual);
    LRESULT OnNotifierClicked(WPARAM wParam, LPARAM lParam);
    void OnOpenMail();
    void OnShowAgain();
    void OpenMailTarget(const std::string& strTarget);

    // The form's context-menu choice "Use desktop notifications".
    void OnUseDesktopNotifications(bool bUse);

    // Members, in the order of their construction.
    bool m_bStartHidden = false;
    // The form's fields as DoDataExchange last exchanged them.
    CFormValues m_form;
    // The program's icon, read when the window is first on screen.
    QIcon m_hIcon;
    // The seen-message register of the account of the last check
    // (SeenRegister), made anew only while no check runs; declared before
    // the checker, whose session marks it, so that it outlives the checker.
    std::unique_ptr<CSeenRegister> m_pRegister;
    // The account's check: its session, lock, timers, the wait for the
    // password and the outcome.
    CMailChecker m_checker;
    // The outcome of the last check that ended.
    CCheckOutcome m_lastOutcome;
    // The tray's icon, its tooltip and the menu it carries (m_trayMenu's).
    CTrayPresenter m_tray{this};
    CMenu m_trayMenu;
    // Where a notice goes: the skinned window, or the desktop's notification
    // service when the session has one and the window cannot be placed (a
    // Wayland session, no panel found) or the user chose the service; the
    // last notice, and the new-mail sound.
    CNoticePresenter m_notices{this};
    BOOL m_bGotMessages = FALSE;
    bool m_bManualCheck = false;
    // StartCheck is under way (its password prompt may be open).
    bool m_bCheckBusy = false;
    // The settings as the form last stored them, the store they live in and
    // the remembered password.
    CSettingsStore m_settingsStore;
    CSettingsRecord m_record;
    CPasswordStore m_passwords;

    // Watches for a tray while the window waits in the background without
    // one; m_bLeftMinimized: HideToTray left it minimized (else shown).
    CTrayMonitor m_trayMonitor{&CTrayIcon::IsTrayAvailable, [this] { OnTrayAppeared(); }};
    bool m_bLeftMinimized = false;
    // The window's own menu (right click on the form): the About command and
    // the choice of the desktop's notifications.
    QMenu m_sysMenu;
    QAction* m_pDesktopNotifyAction = nullptr;
    // A store that cannot be opened or saved is told once a run.
    bool m_bStoreErrorShown = false;
    // Clear text to a server off this machine is pointed out once a run.
    bool m_bClearTextWarned = false;
    // The check (m_nCheckSerial) that found new mail not opened yet: its
    // icon stays while that check is the last one, also when the icon was
    // away meanwhile (the form was shown).
    unsigned m_nNewMailCheck = 0;
    // The server and account that the tray's counts and list belong to.
    std::string m_strStatusMailbox;
    // The certificate question is open (one at a time).
    bool m_bAskingTrust = false;

    // The ways the system ends the program or tells it of a wake.
    std::unique_ptr<CQuitSignals> m_pQuitSignals;
    std::unique_ptr<CWakeWatcher> m_pWakeWatcher;
    bool m_bEnding = false;
    // OnFirstShown has run.
    bool m_bFirstShown = false;
    // The form could not be stored because another writer held the store:
    // tried again from the event loop since m_nStoreRetrySinceMs (BootClockMs).
    bool m_bStoreRetryPending = false;
    std::int64_t m_nStoreRetrySinceMs = 0;

    // How the last check ended, as the tray tells it (the counts, the time
    // and reason of the last end, the lines of new mail, why the last sound
    // was not heard; TrayState adds what holds now), and the automatic
    // checks that failed since the last one that did not.
    CTrayState m_trayState;
    int m_nFailedInRow = 0;
    // Counts the checks started; a failed one is counted once.
    unsigned m_nCheckSerial = 0;
    unsigned m_nFailureCheck = 0;

    // Once the window's first frame is on screen (at the latest at the
    // start-up step): the notifier, the wake watcher, the keyring's tooltip
    // and password.
    void OnFirstShown();
    // The keyring answered for the remembered password (empty: none found).
    void OnKeptPassword(const std::string& strPassword);
    // The register of the record's account, made anew when the account
    // changed: asked for only while no check runs (StartCheck), since a
    // running check's session holds the register it marks.
    ISeenRegister& SeenRegister();
    // Where the remembered password is kept (or would be), as the "Remember
    // password" box's tooltip says it; TellPasswordPlace says it once where
    // the user looks (the keyring refused the password).
    std::string PasswordPlaceText() const;
    void ShowPasswordPlace();
    void TellPasswordPlace();
    // Whether a keyring runs, once asked at OnFirstShown.
    std::optional<bool> m_bKeyringAvailable;
    // Tells the user, once a run, that the settings store cannot be used.
    void ReportStoreError();
    // A balloon tip with strText pointing at control nId (3 seconds, tail down).
    void PointTipAt(int nId, const std::string& strText);
    // When the form sends the password in clear to a server that is not this
    // machine, a balloon at the "Security:" list says so, once a run; a
    // notice where the form has gone into the background.
    void WarnOfClearText();

    // What the window does for a desktop user (CCheckerDlg_Desktop.cpp).
    // The close box: where a tray or a task list can bring the window back
    // it goes there as "OK" sends it, without storing the form, and the
    // first time (once per user) a notice says that the program keeps
    // running; false where neither is there (the close box then ends the
    // program, as "Exit" does).
    bool OnCloseBox();
    // "Open mail" and a click on a notice without a chosen mail program: the
    // desktop's default one, started as an application; false when there is
    // none or it could not be started.
    bool OpenDesktopMailProgram();
    // The line under "Choose email client...": the chosen program's path, or
    // the desktop's default mail program that "Open mail" starts without one.
    void ShowMailProgram();

    // Check cycle and reaction helpers (CCheckerDlg_Cycle.cpp, _Reaction.cpp).
    // TIMER_STARTUP: the work the first frame did not need, then the
    // start-up check once the remembered password is known (OnStartupCheck).
    void OnStartupStep();
    // Into the tray for "-m" and the first check, as the form allows: a
    // complete form hides and checks (with "-m" also asking for a password
    // not remembered); with "-m" a stored server or interval that no check
    // can use hides all the same and lets the check report it; without
    // "-m" such a value is pointed out in the form.
    void OnStartupCheck();
    void StoreFormBeforeExit();
    // Starts the periodic checks with the stored interval.
    void RestartCheckTimer();
    // Writes the settings record to the store; false when a write failed.
    bool StoreSettingsRecord();
    // After a store of the form: a busy store is tried again later.
    void OnFormStored(bool bStored);
    void OnStoreRetry();
    // On the way out: the pending retries, at once, for what is left of
    // their time (the window has gone, so nothing freezes).
    void FinishStoreRetries();
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // Icon nIconRes with the current tooltip, in the tray's record and, when
    // the icon is added, in the tray.
    void ShowTrayIcon(unsigned nIconRes);
    // The window is not on screen: hidden in the tray, or minimized into the
    // task list for want of a tray.
    bool IsInBackground() const;
    void OnCheckResult();
    // The lines under string 110 (strHeading): one "Sender — Subject" for
    // each listed new message and "and N more" for the rest, as many as the
    // notifier has room for.
    std::vector<std::string> NotifierListLines(int nNew, const std::string& strHeading);
    // A notice of how a check ended, or of what the user should know, with
    // nothing listed under it and no sound.
    void ShowStatusNotice(const std::string& strText, const CNoticeTimes& times);
    void OnSessionClosed();
    // The status text of a manual check that ended without a result, in a
    // balloon at "Check email now!" or, in the background, in the notifier.
    void ReportCloseStatus(const std::string& strStatus);
    // A manual check met a certificate that fails verification: the user is
    // asked whether to trust it; trusting stores it and checks again.
    void AskToTrust(const CCertificateReport& report, const std::string& strStatus);
    // A new-mail sound was started, or not: the tooltip says why none is heard.
    void OnSoundResult(ESoundResult eResult, bool bBuiltIn);

    // The tray's account of the checks (CCheckerDlg_Status.cpp).
    // A check reached its answer: the normal icon, the counts in the tooltip.
    void OnCheckSucceeded();
    // A check failed with strReason: the error icon and the reason in the
    // tooltip; the third automatic failure in a row is told in the notifier.
    void OnCheckFailed(const std::string& strReason);
    // The tray's state now: m_trayState, whether a check runs, whether new
    // mail of the last check waits unopened.
    CTrayState TrayState() const;
    // The form names another server or account than the tray's account of
    // the checks: that account is dropped, as before the first check.
    void ForgetOtherMailbox();
    // The tooltip of the tray's state now (CTrayPresenter::TipText).
    std::string TrayTipText() const;
    // "Sender — Subject" for each listed new message of the last check, the newest first.
    std::vector<std::string> NewMailLines() const;
};
