// The main window's construction, its opening, and the dispatch of its
// commands, timers and posted messages to their handlers.
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "res/CStringTable.h"
#include "platform/CResource.h"
#include "platform/CMessageBox.h"
#include "platform/CWindowMessage.h"
#include "popups/CBalloonTip.h"
#include "res/Dialogs.h"

#include "core/CTrace.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>


namespace
{
// The notice that tells where the password went.
constexpr std::uint32_t PLACE_NOTICE_SLIDE_MS = 200;
constexpr std::uint32_t PLACE_NOTICE_STAY_MS = 6000;
}

CCheckerDlg::CCheckerDlg(CPasswordVault* pVault, QWidget* pParent)
    : CDialog(Resources::MainDialog(), pParent), m_passwords(pVault)
{
    m_record = m_settingsStore.Load();
    // A password kept in the keyring is read once the window shows.
    m_passwords.Load(m_record.account, CPasswordStore::ERead::Later);
    SetBlocksOthers(false);
    connect(&m_checker, &CMailChecker::Due, this, [this](CMailChecker::ECause eCause) { OnCheckDue(eCause); });
    connect(&m_checker, &CMailChecker::Started, this, [this](bool) { OnCheckStarted(); });
    connect(&m_checker, &CMailChecker::Finished, this,
            [this](const CCheckOutcome& outcome, bool bManual) { OnCheckOutcome(outcome, bManual); });
    m_trayMenu.LoadMenu(Resources::TrayMenu(), [this](unsigned nId) { OnCommand(nId); });
    m_tray.SetMenu(m_trayMenu.GetSubMenu(0));
    m_notices.SetTrayMenu(m_tray.Menu());
    m_notices.SetSettingsSource([this] {
        CNoticeSettings settings;
        settings.nDesktopNotify = m_record.nDesktopNotify;
        settings.strSoundFile = m_record.strSoundFile;
        settings.bUseDefaultSound = m_form.bUseDefaultSound != FALSE;
        return settings;
    });
    m_notices.SetSoundResultHandler([this](ESoundResult eResult, bool bBuiltIn) { OnSoundResult(eResult, bBuiltIn); });
}

CCheckerDlg::~CCheckerDlg()
{
    // A check still under way lets go of the register it marks (the seen
    // register, m_pRegister) while both are whole, and tells nothing to a
    // window half gone.
    m_checker.Abort();
}

BOOL CCheckerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The window's own menu: a window of this desktop has no system menu that
    // a program can extend, so the About command sits in the form's context menu.
    const std::string strAbout = LoadString(IDS_ABOUTBOX);
    if (!strAbout.empty())
    {
        QAction* pAbout = m_sysMenu.addAction(ToUiText(strAbout));
        pAbout->setObjectName(QString::number(ID_SYS_ABOUT));
        connect(pAbout, &QAction::triggered, this, [this] { OnSysCommand(ID_SYS_ABOUT, 0); });
    }
    // The desktop's notifications instead of the skinned window; ticked as
    // the program decides at the moment the menu opens.
    m_pDesktopNotifyAction = m_sysMenu.addAction(tr("Use desktop notifications"));
    m_pDesktopNotifyAction->setObjectName(QStringLiteral("desktop-notifications"));
    m_pDesktopNotifyAction->setCheckable(true);
    connect(m_pDesktopNotifyAction, &QAction::triggered, this, [this](bool bChecked) { OnUseDesktopNotifications(bChecked); });
    connect(&m_sysMenu, &QMenu::aboutToShow, this, [this] {
        const bool bService = CDesktopNotifications::IsServiceAvailable();
        m_pDesktopNotifyAction->setEnabled(bService);
        m_pDesktopNotifyAction->setChecked(bService && UsesDesktopNotifications());
    });
    // The desktop notice's "default" action does what a click on the
    // skinned window does.
    m_notices.SetClickHandler([this] { PostWindowMessage(this, WM_NOTIFIER_CLICKED, 0, 0); });

    const CAccountSettings& account = m_record.account;
    SetDlgItemText(IDC_SERVER, account.strServer);
    SetDlgItemText(IDC_ACCOUNT, account.strAccount);
    SetDlgItemText(IDC_PASSWORD, account.strPassword);
    CheckDlgButton(IDC_REMEMBER_PASSWORD, account.bRememberPassword);
    SetDlgItemText(IDC_INTERVAL, std::to_string(m_record.nIntervalMinutes));
    CheckDlgButton(IDC_START_MAIL_CLIENT, m_record.bStartMailClient);
    CheckDlgButton(IDC_START_WITH_WINDOWS, m_record.bStartAtLogin);
    CheckDlgButton(IDC_PLAY_SOUND, m_record.bPlaySound);
    CheckDlgButton(IDC_USE_DEFAULT_SOUND, m_record.bUseDefaultSound);
    // The names of the two secure kinds are the protocols' own.
    for (const QString& strItem : {QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS"), tr("None")})
        AddComboItem(IDC_SECURITY, FromUiText(strItem));
    SetComboSelection(IDC_SECURITY, account.nSecurity == SEC_NONE       ? SECURITY_ITEM_NONE
                                    : account.nSecurity == SEC_STARTTLS ? SECURITY_ITEM_STARTTLS
                                                                               : SECURITY_ITEM_TLS);
    SetDlgItemText(IDC_CA_FILE, m_record.account.strCaFile);

    // "Choose email client..." is there whether or not new mail starts the
    // program: "Open mail" uses it too.
    OnUseDefaultSound();

    // A password still in the keyring leaves the form incomplete until it
    // is read (OnKeptPassword); the checks wait for it meanwhile.
    m_checker.SetPasswordPending(m_passwords.IsKeptUnread());
    if (ValidateForm(false))
        RestartCheckTimer();

    // The system's ways to end the program; the wake watcher comes with the
    // rest of OnFirstShown.
    m_pQuitSignals = std::make_unique<CQuitSignals>([this](int) { OnEndSession(); });
    // The session manager asks for the form before the session ends, then
    // quits the application: that quit is the end of the session.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        UpdateData(TRUE);
        SaveSettings();
        UpdateData(FALSE);
    });
    qApp->installEventFilter(this);

    SetFocusToItem(IDC_ACCOUNT);
    SetTimer(TIMER_STARTUP, 500);

    // A store that could not be opened is told once the window is on screen.
    QTimer::singleShot(0, this, [this] { ReportStoreError(); });
    return FALSE;
}

void CCheckerDlg::OnFirstShown()
{
    // What the first frame does not need waits for it: the window's icon,
    // the notifier's window, the bus and network backends of the wake
    // watcher, and every question to the keyring.
    if (m_bFirstShown)
        return;
    m_bFirstShown = true;
    // Every window of the program (this one, the prompt, the About box,
    // message boxes) carries the program's icon; the window manager takes
    // the change of a mapped window's icon at once. Reading the pictures
    // and handing them to the X server cost as much as a tenth of the time
    // to the first frame.
    m_hIcon = CResource::LoadIcon(IDR_MAINFRAME);
    QApplication::setWindowIcon(m_hIcon);
    setWindowIcon(m_hIcon);
    m_notices.SetUp();
    ShowMailProgram();
    m_pWakeWatcher = std::make_unique<CWakeWatcher>([this](CWakeWatcher::EWake eWake) { OnWake(eWake); });
    // Where a remembered password lives, or would live.
    m_passwords.SetPlaceHandler([this](CPasswordStore::EPlace, bool bFirstRefusal) {
        ShowPasswordPlace();
        if (bFirstRefusal)
            TellPasswordPlace();
    });
    m_passwords.QueryKeyring([pThis = QPointer<CCheckerDlg>(this)](bool bAvailable) {
        if (!pThis)
            return;
        pThis->m_bKeyringAvailable = bAvailable;
        pThis->ShowPasswordPlace();
    });
    if (m_passwords.IsKeptUnread())
        m_passwords.ReadKept([this](const std::string& strPassword) { OnKeptPassword(strPassword); });
}

void CCheckerDlg::OnKeptPassword(const std::string& strPassword)
{
    // A password stored meanwhile (a check that asked for it) wins.
    std::string& strRecorded = m_record.account.strPassword;
    if (strRecorded.empty())
        strRecorded = strPassword;
    // Unless the user typed one meanwhile, the form shows what the keyring
    // kept; the periodic checks, and the start-up step's check and one asked
    // for meanwhile (which the checker held back), go on from here with the
    // form as it stands.
    if (GetDlgItemText(IDC_PASSWORD).empty())
        SetDlgItemText(IDC_PASSWORD, strRecorded);
    CTrace::Write("keyring", strRecorded.empty() ? "no remembered password" : "remembered password read");
    ShowPasswordPlace();
    if (!m_checker.IsIntervalRunning() && ValidateForm(false))
        RestartCheckTimer();
    m_checker.SetPasswordPending(false);
}

ISeenRegister& CCheckerDlg::SeenRegister()
{
    const CAccountSettings& account = m_record.account;
    if (!m_pRegister || m_pRegister->Server() != account.strServer || m_pRegister->Account() != account.strAccount)
    {
        Q_ASSERT(!m_checker.IsBusy());
        m_pRegister = std::make_unique<CSeenRegister>(account.strServer, account.strAccount);
    }
    return *m_pRegister;
}

std::string CCheckerDlg::PasswordPlaceText() const
{
    const bool bNoKeyring = m_bKeyringAvailable == std::optional<bool>(false);
    switch (m_passwords.Place())
    {
    case CPasswordStore::EPlace::Keyring:
        return FromUiText(tr("The password is kept in the desktop's keyring."));
    case CPasswordStore::EPlace::Waiting:
        return FromUiText(tr("Waiting for the desktop's keyring to keep the password."));
    case CPasswordStore::EPlace::SealedRefused:
        return FromUiText(tr("The desktop's keyring did not take the password: it is kept sealed in Velmora's settings file."));
    case CPasswordStore::EPlace::Sealed:
        return FromUiText(bNoKeyring ? tr("No keyring is running: the password is kept sealed in Velmora's settings file.")
                                     : tr("The password is kept sealed in Velmora's settings file."));
    case CPasswordStore::EPlace::None:
        break;
    }
    // Not remembered: where it would be.
    return FromUiText(bNoKeyring ? tr("No keyring is running: a remembered password is kept sealed in Velmora's settings file.")
                                 : tr("A remembered password is kept in the desktop's keyring."));
}

void CCheckerDlg::ShowPasswordPlace()
{
    if (QWidget* pRemember = GetDlgItem(IDC_REMEMBER_PASSWORD))
        pRemember->setToolTip(ToUiText(PasswordPlaceText()));
}

void CCheckerDlg::TellPasswordPlace()
{
    // Where the user looks: at the box on the form, or in a notice.
    const std::string strText = PasswordPlaceText();
    CTrace::Write("keyring", "told: " + strText);
    if (!IsInBackground())
    {
        PointTipAt(IDC_REMEMBER_PASSWORD, strText);
        return;
    }
    ShowStatusNotice(strText, {PLACE_NOTICE_SLIDE_MS, PLACE_NOTICE_STAY_MS, PLACE_NOTICE_SLIDE_MS});
}

void CCheckerDlg::ReportStoreError()
{
    if (m_bStoreErrorShown)
        return;
    const std::string strError = CSettingsStore::StoreError();
    if (strError.empty())
        return;
    m_bStoreErrorShown = true;
    CMessageBox::Show(
        strError + "\n" +
            FromUiText(tr("Velmora keeps running, but it cannot keep your settings while this file cannot be used.")),
        this);
}

bool CCheckerDlg::OnCommand(unsigned nId)
{
    switch (nId)
    {
    case IDC_CHECK_NOW:
    case ID_TRAY_CHECK_NOW:
        OnCheckNow();
        return true;
    case IDC_OK_BUTTON:
        OnOkButton();
        return true;
    case IDC_CHOOSE_SOUND:
        OnChooseSound();
        return true;
    case IDC_CHOOSE_MAIL_CLIENT:
        OnChooseMailClient();
        return true;
    case IDC_CHOOSE_CA_FILE:
        OnChooseCaFile();
        return true;
    case IDC_EXIT_BUTTON:
        OnExitButton();
        return true;
    case IDC_USE_DEFAULT_SOUND:
        OnUseDefaultSound();
        return true;
    case ID_TRAY_EXIT:
        OnExit();
        return true;
    case ID_TRAY_OPTIONS:
        OnOptions();
        return true;
    case ID_TRAY_OPEN_MAIL:
        OnOpenMail();
        return true;
    case ID_TRAY_SHOW_AGAIN:
        OnShowAgain();
        return true;
    default:
        return CDialog::OnCommand(nId);
    }
}

bool CCheckerDlg::OnWindowMessage(unsigned nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage)
    {
    case WM_TRAY_NOTIFY:
        OnTrayNotify(wParam, lParam);
        return true;
    case WM_NOTIFIER_CLICKED:
        OnNotifierClicked(wParam, lParam);
        return true;
    default:
        return false;
    }
}

void CCheckerDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    if (m_sysMenu.isEmpty())
        return;
    m_sysMenu.exec(pEvent->globalPos());
}

void CCheckerDlg::PointTipAt(int nId, const std::string& strText)
{
    CBalloonTip::PointAt(GetDlgItem(nId), strText, 3, true);
}
