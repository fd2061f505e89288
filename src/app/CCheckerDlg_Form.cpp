// The options form of the main window: data exchange, validation with balloon
// tips, the two chooser buttons and storing the form into the settings.
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "res/CStringTable.h"
#include "core/CTrace.h"
#include "store/RegTypes.h"
#include "net/CServerText.h"
#include "text/AsciiText.h"
#include "platform/CFileChooser.h"
#include "platform/CMessageBox.h"
#include "res/resource.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The interval's number as the settings take it: leading white space, an
// optional sign, then decimal digits up to the first other character; no
// digits give 0. Values beyond the range of int saturate.
int IntervalNumber(const std::string& strText)
{
    std::size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])) != 0)
        ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
    {
        bNegative = strText[i] == '-';
        ++i;
    }
    long long nValue = 0;
    for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])) != 0; ++i)
    {
        nValue = nValue * 10 + (strText[i] - '0');
        if (nValue > INT_MAX)
            return bNegative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(bNegative ? -nValue : nValue);
}

// The list's items and the stored kinds run in opposite orders.
int SecurityOfItem(int nItem)
{
    switch (nItem)
    {
    case SECURITY_ITEM_NONE: return SEC_NONE;
    case SECURITY_ITEM_STARTTLS: return SEC_STARTTLS;
    default: return SEC_TLS;  // nothing chosen never means clear text
    }
}

// True when the host of a server text is this machine: "localhost" or a
// loopback address, where nothing crosses a network. Addresses are read as
// the socket's resolver reads them (IPv4 also in its short, octal and
// hexadecimal forms; IPv6 with a zone, or mapping an IPv4 address), blanks
// around them aside.
bool IsLoopbackServer(const std::string& strServer)
{
    const CServerText server = CServerText::Parse(strServer, POP3_PORT);
    if (!server.IsValid())
        return false;
    const std::string& strHost = server.strHost;
    if (EqualsNoCase(strHost, "localhost"))
        return true;
    const std::string strAddress(TrimLeft(TrimRight(strHost)));
    if (strAddress.empty() || strAddress.find_first_of(ASCII_BLANKS) != std::string::npos)
        return false;
    in_addr v4{};
    if (::inet_aton(strAddress.c_str(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    const std::size_t nZone = strAddress.find('%');
    if (nZone != std::string::npos && strAddress.find('%', nZone + 1) != std::string::npos)
        return false;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, strAddress.substr(0, nZone).c_str(), &v6) != 1)
        return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

// A path that names a file this user may read.
bool IsReadableFile(const std::string& strPath)
{
    struct stat info{};
    return ::stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(strPath.c_str(), R_OK) == 0;
}

// A server text whose ":port" part is not a port (a missing port is 110).
bool HasInvalidPort(const std::string& strServer)
{
    return CServerText::Parse(strServer, POP3_PORT).eError == CServerText::EError::InvalidPort;
}

}  // namespace

void CCheckerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_PLAY_SOUND, m_form.bPlaySound);
    DDX_Check(pDX, IDC_START_WITH_WINDOWS, m_form.bStartWithWindows);
    DDX_Check(pDX, IDC_START_MAIL_CLIENT, m_form.bStartMailClient);
    DDX_Check(pDX, IDC_REMEMBER_PASSWORD, m_form.bRememberPassword);
    DDX_Text(pDX, IDC_INTERVAL, m_form.strInterval);
    DDX_Text(pDX, IDC_PASSWORD, m_form.strPassword);
    DDX_Text(pDX, IDC_ACCOUNT, m_form.strAccount);
    DDX_Text(pDX, IDC_SERVER, m_form.strServer);
    DDX_Check(pDX, IDC_USE_DEFAULT_SOUND, m_form.bUseDefaultSound);
    DDX_CBIndex(pDX, IDC_SECURITY, m_form.nSecurityItem);
    DDX_Text(pDX, IDC_CA_FILE, m_form.strCaFile);
}

bool CCheckerDlg::ValidateForm(bool bShowTips)
{
    UpdateData(true);

    struct CRule
    {
        bool bFails;
        unsigned nString;
        int nControl;
    };
    const CRule rules[] = {
        {m_form.strServer.empty(), IDS_NEED_SERVER, IDC_SERVER},
        {HasInvalidPort(m_form.strServer), IDS_NEED_VALID_PORT, IDC_SERVER},
        {m_form.strAccount.empty(), IDS_NEED_ACCOUNT, IDC_ACCOUNT},
        {m_form.strPassword.empty() && m_form.bRememberPassword != FALSE, IDS_NEED_PASSWORD, IDC_PASSWORD},
        {m_form.strInterval.empty() || IntervalNumber(m_form.strInterval) <= 0, IDS_NEED_INTERVAL, IDC_INTERVAL},
        {m_record.strSoundFile.empty() && m_form.bUseDefaultSound == FALSE, IDS_NEED_SOUND_FILE, IDC_CHOOSE_SOUND},
        {m_record.strMailProgram.empty() && m_form.bStartMailClient != FALSE, IDS_NEED_MAIL_PROGRAM,
         IDC_CHOOSE_MAIL_CLIENT},
        // Told where the user confirms the form: a stored file that went
        // missing later does not stop the periodic checks, which then trust
        // the system's authorities alone.
        {bShowTips && !m_form.strCaFile.empty() && !IsReadableFile(m_form.strCaFile), IDS_NEED_READABLE_CA_FILE,
         IDC_CA_FILE},
    };

    // Every rule is tried; only one balloon exists at a time, so the first
    // failing rule's tip is the one that shows.
    bool bValid = true;
    for (const CRule& rule : rules)
    {
        if (!rule.bFails)
            continue;
        bValid = false;
        if (bShowTips)
            PointTipAt(rule.nControl, LoadString(rule.nString));
    }
    return bValid;
}

void CCheckerDlg::WarnOfClearText()
{
    if (m_bClearTextWarned || SecurityOfItem(m_form.nSecurityItem) != SEC_NONE || IsLoopbackServer(m_form.strServer))
        return;
    m_bClearTextWarned = true;
    // Where the user still looks: at the list while the form is on screen,
    // else in a notice.
    const std::string strWarning = FromUiText(tr("The password will be sent unencrypted."));
    if (IsInBackground())
        m_notices.ShowProgramNotice(strWarning, PROGRAM_NOTICE_STAY_MS);
    else
        PointTipAt(IDC_SECURITY, strWarning);
}

void CCheckerDlg::OnUseDefaultSound()
{
    EnableDlgItem(IDC_CHOOSE_SOUND, IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND) == BST_UNCHECKED);
}

void CCheckerDlg::OnChooseSound()
{
    const std::string strFilter = FromUiText(tr("Sound file (*.wav)")) + "|*.wav||";
    CFileChooser chooser("wav", m_record.strSoundFile, strFilter);
    if (chooser.DoModal())
        m_record.strSoundFile = chooser.GetPathName();
}

void CCheckerDlg::OnChooseMailClient()
{
    // A program on this system has no ".exe": the chooser lists the files
    // that may be started, and the setting takes the one chosen.
    const std::string strFilter = FromUiText(tr("Email client")) + "|*||";
    CFileChooser chooser("", m_record.strMailProgram, strFilter, CFileChooser::EKind::Executable);
    if (!chooser.DoModal())
        return;
    m_record.strMailProgram = chooser.GetPathName();
    ShowMailProgram();
}

void CCheckerDlg::OnChooseCaFile()
{
    // The form holds the path until it is stored; the chooser starts at it.
    UpdateData(TRUE);
    const std::string strFilter =
        FromUiText(tr("Certificates (*.pem *.crt)")) + "|*.pem;*.crt|" + FromUiText(tr("All files")) + "|*||";
    CFileChooser chooser("", m_form.strCaFile, strFilter);
    if (!chooser.DoModal())
        return;
    m_form.strCaFile = chooser.GetPathName();
    SetDlgItemText(IDC_CA_FILE, m_form.strCaFile);
}

void CCheckerDlg::SaveSettings()
{
    CAccountSettings& account = m_record.account;
    account.strServer = m_form.strServer;
    if (m_form.strAccount.find('@') == std::string::npos)
    {
        const std::string strAccount = m_form.strAccount + std::string(TrimRight(LoadString(IDS_ACCOUNT_SUFFIX)));
        if (strAccount != m_form.strAccount)
        {
            m_form.strAccount = strAccount;
            SetDlgItemText(IDC_ACCOUNT, m_form.strAccount);
        }
    }
    account.strAccount = m_form.strAccount;
    account.strPassword = m_form.strPassword;
    account.bRememberPassword = m_form.bRememberPassword != FALSE;
    account.nSecurity = SecurityOfItem(m_form.nSecurityItem);
    account.strCaFile = m_form.strCaFile;
    m_record.bStartAtLogin = m_form.bStartWithWindows != FALSE;
    m_record.bStartMailClient = m_form.bStartMailClient != FALSE;
    m_record.bPlaySound = m_form.bPlaySound != FALSE;
    m_record.nIntervalMinutes = IntervalNumber(m_form.strInterval);
    m_record.bUseDefaultSound = m_form.bUseDefaultSound != FALSE;
    OnFormStored(StoreSettingsRecord());
    ShowPasswordPlace();
    ReportStoreError();
}

bool CCheckerDlg::StoreSettingsRecord()
{
    return m_settingsStore.Save(m_record, &m_passwords) == ERROR_SUCCESS;
}

void CCheckerDlg::OnFormStored(bool bStored)
{
    if (bStored)
    {
        if (m_bStoreRetryPending)
            CTrace::Write("store", "form stored");
        m_bStoreRetryPending = false;
        KillTimer(TIMER_STORE_RETRY);
        return;
    }
    // Any other failure is the store's own and told as such (ReportStoreError).
    if (!CSettingsStore::LastWriteWasBusy())
        return;
    if (!m_bStoreRetryPending)
    {
        m_bStoreRetryPending = true;
        m_nStoreRetrySinceMs = BootClockMs();
    }
    SetTimer(TIMER_STORE_RETRY, STORE_RETRY_MS);
}

void CCheckerDlg::OnStoreRetry()
{
    KillTimer(TIMER_STORE_RETRY);
    if (!m_bStoreRetryPending)
        return;
    // The record holds the form as it was last stored, or newer.
    const bool bStored = StoreSettingsRecord();
    if (bStored || !CSettingsStore::LastWriteWasBusy() || BootClockMs() - m_nStoreRetrySinceMs < STORE_RETRY_FOR_MS)
    {
        OnFormStored(bStored);
        ReportStoreError();
        return;
    }
    m_bStoreRetryPending = false;
    if (m_bStoreErrorShown)
        return;
    m_bStoreErrorShown = true;
    CMessageBox::Show(FromUiText(tr("The settings store \"%1\" cannot be written: %2.")
                                     .arg(ToUiText(CSettingsStore::StorePath()), ToUiText(CSettingsStore::LastWriteFailure()))),
                      this);
}

void CCheckerDlg::FinishStoreRetries()
{
    while (m_bStoreRetryPending && BootClockMs() - m_nStoreRetrySinceMs < STORE_RETRY_FOR_MS)
    {
        ::usleep(STORE_RETRY_MS * 1000 / 5);
        const bool bStored = StoreSettingsRecord();
        if (bStored || !CSettingsStore::LastWriteWasBusy())
            m_bStoreRetryPending = false;
    }
    KillTimer(TIMER_STORE_RETRY);
}
