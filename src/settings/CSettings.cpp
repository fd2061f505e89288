#include "settings/CSettings.h"

#include "settings/CPasswordVault.h"

#include "DeploymentSettings.h"
#include "registry/CAutostartEntry.h"
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "core/CTranslation.h"
#include "core/UserPaths.h"
#include "res/CStringTable.h"
#include "sealing/Sealing.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <cctype>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const char* const VAL_SERVER = "Servidor";
const char* const VAL_ACCOUNT = "Usuario";
const char* const VAL_PASSWORD = "Clave";
const char* const VAL_REMEMBER = "GuardarClave";
const char* const VAL_INTERVAL = "BuscarCada";
const char* const VAL_MAIL_PROGRAM = "MailProgramFN";
const char* const VAL_SOUND_FILE = "SoundFN";
const char* const VAL_PLAY_SOUND = "bPlaySound";
const char* const VAL_START_MAIL = "bIniciarMailPrg";
const char* const VAL_DEFAULT_SOUND = "bUseDefSound";
const char* const VAL_SECURITY = "Seguridad";
const char* const VAL_CA_FILE = "CAFile";
const char* const VAL_CERT_SHA256 = "CertSHA256";

// "Seguridad": a settings key without it predates secure connections, and
// keeps its clear-text session; a first run starts with TLS.
constexpr std::int32_t SECURITY_ABSENT = 0;
constexpr std::int32_t SECURITY_DEFAULT = 2;
const char* const VAL_DESKTOP_NOTIFY = "bDesktopNotify";
const char* const VAL_CLOSE_NOTICE_SHOWN = "bCloseNoticeShown";

// The register's data: "1" seen in the current check (or the last one before
// the marks were reset), "0" not seen since the reset.
const char* const MARK_SEEN = "1";
const char* const MARK_UNSEEN = "0";

// What the check's working set knows of an id.
// From this many entries a check gives its memory back when it ends.
constexpr std::size_t LARGE_REGISTER_ENTRIES = 10000;

constexpr std::uint8_t ENTRY_HELD = 0x01;      // in the register at the reset
constexpr std::uint8_t ENTRY_KNOWN = 0x02;     // ... with a text that is not empty
constexpr std::uint8_t ENTRY_MARKED = 0x04;    // reported in this check
constexpr std::uint8_t ENTRY_SEEN_NOW = 0x08;  // holds exactly "1" at the commit

// A text value, or the empty text when it is missing or not text.
std::string ReadText(CRegKey& key, const char* pszName)
{
    std::string strText;
    if (key.QueryString(pszName, strText) != ERROR_SUCCESS)
        strText.clear();
    return strText;
}

// A number value, or nPreset when it is missing or not a number.
std::int32_t ReadNumber(CRegKey& key, const char* pszName, std::int32_t nPreset)
{
    std::uint32_t nValue = 0;
    if (key.QueryDword(pszName, nValue) != ERROR_SUCCESS)
        return nPreset;
    return static_cast<std::int32_t>(nValue);
}

// The writes of one save, in one transaction: all of them reach the store or
// none does, and a save that fails is reported as the store's failures are.
class CSettingsWrite
{
public:
    explicit CSettingsWrite(const std::string& strKeyPath) { Keep(m_key.Create(strKeyPath)); }

    void Text(const char* pszName, const std::string& strText)
    {
        if (m_nResult == ERROR_SUCCESS)
            Keep(m_key.SetString(pszName, strText));
    }
    void Number(const char* pszName, std::int32_t nValue)
    {
        if (m_nResult == ERROR_SUCCESS)
            Keep(m_key.SetDword(pszName, static_cast<std::uint32_t>(nValue)));
    }

    // Commits when every write succeeded; otherwise rolls back. On failure the
    // store's error names strWhat.
    void Finish(const char* pszWhat)
    {
        m_key.Close();
        if (m_nResult == ERROR_SUCCESS)
            m_nResult = m_transaction.Commit();
        if (m_nResult != ERROR_SUCCESS)
            CRegistryStore::Get().ReportWriteFailure(CTranslation::Translate("CSettings", pszWhat));
    }

private:
    void Keep(long nResult)
    {
        if (m_nResult == ERROR_SUCCESS)
            m_nResult = nResult;
    }

    CStoreTransaction m_transaction;  // begun first, so every write is inside it
    CRegKey m_key;
    long m_nResult = ERROR_SUCCESS;
};
}

CSettings::CSettings(EKeptPassword eKept) : m_eKept(eKept)
{
    char szKey[VELMORA_SEAL_KEY_BYTES + 1] = {};
    std::memcpy(szKey, VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    m_strSealKey = szKey;
    LoadFromRegistry();
}

CSettings::~CSettings() = default;

std::string CSettings::ProductName()
{
    return LoadString(IDS_PRODUCT_NAME);
}

std::string CSettings::SettingsKeyPath()
{
    return "Software\\" + ProductName() + "\\Defaults";
}

bool CSettings::IsSealedValue(const std::string& strKeyPath, const std::string& strName)
{
    if (strName != VAL_SERVER && strName != VAL_PASSWORD)
        return false;
    return EqualsNoCase(strKeyPath, SettingsKeyPath());
}

const std::string& CSettings::RegisterKeyPath()
{
    // Sealing is deterministic, so the path depends on the server and the
    // account alone; comparing them catches every way they change.
    if (m_strRegisterPath.empty() || m_strRegisterServer != m_strServerHost || m_strRegisterAccount != m_strUserName)
    {
        m_strRegisterPath =
            "Software\\" + ProductName() + "\\" + SealText(m_strServerHost) + "\\" + m_strUserName + "\\mc\\";
        m_strRegisterServer = m_strServerHost;
        m_strRegisterAccount = m_strUserName;
    }
    return m_strRegisterPath;
}

std::string CSettings::ServerKeyPath() const
{
    return "Software\\" + ProductName() + "\\" + SealText(m_strServerHost);
}

std::string CSettings::NormalizeFingerprint(const std::string& strText)
{
    std::string strDigits;
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        if (c == ':')
        {
            // Only between two pairs.
            if (i == 0 || i + 1 == strText.size() || strDigits.size() % 2 != 0 || strText[i + 1] == ':')
                return {};
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        strDigits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return strDigits.size() == 64 ? strDigits : std::string();
}

std::string CSettings::GetPinnedCertificate() const
{
    CRegKey key;
    if (key.Open(ServerKeyPath()) != ERROR_SUCCESS)
        return {};
    return NormalizeFingerprint(ReadText(key, VAL_CERT_SHA256));
}

void CSettings::SetPinnedCertificate(const std::string& strSha256)
{
    CRegKey key;
    if (key.Create(ServerKeyPath()) != ERROR_SUCCESS)
        return;
    key.SetString(VAL_CERT_SHA256, NormalizeFingerprint(strSha256));
}

std::string CSettings::RunValueData()
{
    return "\"" + CAutostartEntry::ProgramPath() + "\" -m";
}

std::string CSettings::SealText(const std::string& strText) const
{
    return SealTextWithKey(m_strSealKey, strText);
}

std::string CSettings::UnsealText(const std::string& strSealed) const
{
    return UnsealTextWithKey(m_strSealKey, strSealed);
}

void CSettings::LoadFromRegistry()
{
    const std::string strPath = SettingsKeyPath();
    CRegKey key;
    if (key.Open(strPath) != ERROR_SUCCESS)
        WriteDefaultValues();
    key.Create(strPath);

    // A missing or empty sealed text stands for the empty text (unsealing
    // nothing would decipher zero bytes into noise).
    const std::string strServer = ReadText(key, VAL_SERVER);
    m_strServerHost = strServer.empty() ? std::string() : UnsealText(strServer);
    m_strUserName = ReadText(key, VAL_ACCOUNT);
    m_bRememberPwd = ReadNumber(key, VAL_REMEMBER, 0);
    if (m_bRememberPwd != 0)
    {
        const std::string strPassword = ReadText(key, VAL_PASSWORD);
        m_strUserPassword = strPassword.empty() ? std::string() : UnsealText(strPassword);
        // An empty "Clave" with the password remembered: it is in the keyring.
        std::string strKept;
        if (m_strUserPassword.empty() && s_pVault != nullptr)
        {
            if (m_eKept == KEPT_PASSWORD_LATER)
                m_bKeptUnread = true;
            else if (s_pVault->Read(VaultKey(), strKept))
            {
                m_strUserPassword = strKept;
                m_strVaultKept = VaultKey() + '\0' + strKept;
            }
        }
    }
    m_nCheckMinutes = ReadNumber(key, VAL_INTERVAL, 5);
    m_strMailProgramFN = ReadText(key, VAL_MAIL_PROGRAM);
    m_strSoundFN = ReadText(key, VAL_SOUND_FILE);
    m_bPlaySoundOnMail = ReadNumber(key, VAL_PLAY_SOUND, 1);
    m_bStartMailPrg = ReadNumber(key, VAL_START_MAIL, 0);
    m_bUseDefSound = ReadNumber(key, VAL_DEFAULT_SOUND, 1);
    m_nSecurity = ReadNumber(key, VAL_SECURITY, SECURITY_ABSENT);
    if (m_nSecurity < 0 || m_nSecurity > 2)
        m_nSecurity = SECURITY_DEFAULT;  // an unknown kind never means clear text
    m_strCaFile = ReadText(key, VAL_CA_FILE);
    m_nDesktopNotify = ReadNumber(key, VAL_DESKTOP_NOTIFY, DESKTOP_NOTIFY_AUTO);
    key.Close();

    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
    {
        m_bRunAtStartup = 0;
        return;
    }
    // Any non-empty value counts; an empty one is removed.
    if (ReadText(run, ProductName().c_str()).empty())
    {
        run.DeleteValue(ProductName());
        m_bRunAtStartup = 0;
    }
    else
        m_bRunAtStartup = 1;
}

void CSettings::WriteDefaultValues()
{
    // Creating the settings key creates "Software\<product>" on its way.
    CSettingsWrite write(SettingsKeyPath());
    write.Text(VAL_PASSWORD, SealText(std::string()));
    write.Text(VAL_ACCOUNT, std::string());
    write.Number(VAL_REMEMBER, 0);
    write.Text(VAL_SERVER, LoadString(IDS_DEFAULT_SERVER));
    write.Number(VAL_INTERVAL, 5);
    write.Text(VAL_MAIL_PROGRAM, std::string());
    write.Text(VAL_SOUND_FILE, std::string());
    write.Number(VAL_PLAY_SOUND, 1);
    write.Number(VAL_START_MAIL, 0);
    write.Number(VAL_DEFAULT_SOUND, 1);
    write.Number(VAL_SECURITY, SECURITY_DEFAULT);
    write.Text(VAL_CA_FILE, std::string());
    write.Finish(QT_TRANSLATE_NOOP("CSettings", "the first run's settings could not be saved"));
}

int CSettings::SaveToRegistry()
{
    {
        CSettingsWrite write(SettingsKeyPath());
        write.Text(VAL_ACCOUNT, m_strUserName);
        write.Text(VAL_SERVER, SealText(m_strServerHost));
        write.Number(VAL_INTERVAL, m_nCheckMinutes);
        write.Text(VAL_MAIL_PROGRAM, m_strMailProgramFN);
        write.Text(VAL_SOUND_FILE, m_strSoundFN);
        write.Number(VAL_PLAY_SOUND, m_bPlaySoundOnMail);
        write.Number(VAL_START_MAIL, m_bStartMailPrg);
        write.Number(VAL_DEFAULT_SOUND, m_bUseDefSound);
        write.Number(VAL_SECURITY, m_nSecurity);
        write.Text(VAL_CA_FILE, m_strCaFile);
        // Absent until the user chooses: the program then decides by itself.
        if (m_nDesktopNotify != DESKTOP_NOTIFY_AUTO)
            write.Number(VAL_DESKTOP_NOTIFY, m_nDesktopNotify);
        write.Finish(QT_TRANSLATE_NOOP("CSettings", "the settings could not be saved"));
    }
    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return 0;
    if (m_bRunAtStartup != 0)
        run.SetString(ProductName(), RunValueData());
    else
        run.DeleteValue(ProductName());
    return 0;
}

long CSettings::SaveRecord()
{
    const std::uint64_t nFailures = GetStoreWriteFailures();
    CStoreTransaction transaction;
    if (!transaction.IsActive())
        return ERROR_BADDB;
    SaveToRegistry();
    SavePassword();
    const long nResult = transaction.Commit();
    return nResult == ERROR_SUCCESS && GetStoreWriteFailures() == nFailures ? ERROR_SUCCESS : ERROR_BADDB;
}

int CSettings::SavePassword()
{
    // A remembered password goes to the keyring where there is one; the store
    // then holds the empty text sealed, which every Velmora reads as "none".
    // Without a keyring, or when it refuses, the password is sealed as ever.
    std::string strStored = m_bRememberPwd == 1 ? m_strUserPassword : std::string();
    if (s_pVault != nullptr)
    {
        const std::string strKey = VaultKey();
        const std::string strKept = strKey + '\0' + strStored;
        const std::string strOldKey = m_strVaultKept.substr(0, m_strVaultKept.find('\0'));
        if (m_bRememberPwd == 1 && !strStored.empty())
        {
            // Each check stores the form: the keyring is written only when
            // the password or its key changed.
            // A keyring that refused (or did not answer: locked, with nobody
            // to unlock it) is not asked again in this run; the password is
            // sealed in the store meanwhile.
            bool bWritten = strKept == m_strVaultKept;
            if (!bWritten && !s_bVaultRefused && s_pVault->IsAvailable())
            {
                bWritten = s_pVault->Write(strKey, strStored);
                s_bVaultRefused = !bWritten;
            }
            if (bWritten)
            {
                if (!m_strVaultKept.empty() && strOldKey != strKey)
                    s_pVault->Remove(strOldKey);  // the server or the account changed
                m_strVaultKept = strKept;
                strStored.clear();
            }
        }
        else if (!m_strVaultKept.empty())
        {
            // No longer remembered: out of the keyring.
            s_pVault->Remove(strOldKey);
            m_strVaultKept.clear();
        }
    }
    CSettingsWrite write(SettingsKeyPath());
    write.Text(VAL_PASSWORD, SealText(strStored));
    write.Number(VAL_REMEMBER, m_bRememberPwd);
    write.Finish(QT_TRANSLATE_NOOP("CSettings", "the password could not be saved"));
    return 0;
}

CPasswordVault* CSettings::s_pVault = nullptr;
bool CSettings::s_bVaultRefused = false;

void CSettings::SetPasswordVault(CPasswordVault* pVault)
{
    s_pVault = pVault;
    s_bVaultRefused = false;
}

bool CSettings::IsPasswordVaultAvailable()
{
    return s_pVault != nullptr && s_pVault->IsAvailable();
}

void CSettings::QueryPasswordVault(std::function<void(bool)> fnAnswer)
{
    if (s_pVault == nullptr)
        fnAnswer(false);
    else
        s_pVault->QueryAvailable(std::move(fnAnswer));
}

void CSettings::ReadKeptPassword(std::function<void()> fnDone)
{
    if (!m_bKeptUnread || s_pVault == nullptr)
    {
        m_bKeptUnread = false;
        fnDone();
        return;
    }
    const std::string strKey = VaultKey();
    const std::weak_ptr<int> pAlive = m_pAlive;
    s_pVault->ReadLater(strKey, [this, pAlive, strKey, fnDone = std::move(fnDone)](bool bFound, const std::string& strKept) {
        if (pAlive.expired())
            return;
        m_bKeptUnread = false;
        // A password typed meanwhile, or another server or account, wins.
        if (bFound && m_strUserPassword.empty() && strKey == VaultKey())
        {
            m_strUserPassword = strKept;
            m_strVaultKept = strKey + '\0' + strKept;
        }
        fnDone();
    });
}

std::string CSettings::VaultKey() const
{
    return m_strServerHost + " " + m_strUserName;
}

void CSettings::ResetSeenMarks()
{
    DiscardSeenMarks();
    m_bMarksOpen = true;
    CRegKey key;
    m_bRegisterNew = key.Open(RegisterKeyPath()) != ERROR_SUCCESS;
    if (m_bRegisterNew)
        return;
    // Taken before the read: a commit of another copy between the two makes
    // the commit below read again.
    m_nReadVersion = CRegistryStore::Get().DataVersion();
    m_mapMarks.reserve(m_nLastRegisterSize);
    const std::string_view strSeen(MARK_SEEN, 2);
    key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
        // Only a text that is not empty makes an id known.
        std::uint8_t nFlags = ENTRY_HELD;
        if (nType == REG_SZ && !strData.empty() && strData[0] != '\0')
            nFlags |= ENTRY_KNOWN;
        if (nType == REG_SZ && strData == strSeen)
            nFlags |= ENTRY_SEEN_NOW;
        m_mapMarks.emplace(strName, nFlags);
    });
}

bool CSettings::MarkSeen(const std::string& strUid)
{
    const auto [it, bInserted] = m_mapMarks.try_emplace(strUid, std::uint8_t{0});
    const std::uint8_t nFlags = it->second;
    it->second = static_cast<std::uint8_t>(nFlags | ENTRY_MARKED);
    return (nFlags & (ENTRY_KNOWN | ENTRY_MARKED)) == 0 && !m_bRegisterNew;
}

void CSettings::PurgeUnseen()
{
    m_bPurge = true;
}

long CSettings::CommitSeenMarks()
{
    if (!m_bMarksOpen)
        return ERROR_SUCCESS;
    long nError = ERROR_SUCCESS;
    {
        CStoreTransaction transaction;
        CRegKey key;
        // Not a single write outside the transaction: all or nothing.
        nError = transaction.IsActive() ? key.Create(RegisterKeyPath()) : ERROR_BADDB;
        if (nError == ERROR_SUCCESS && !m_bPurge)
        {
            // Every entry "0" in one statement, then the marks.
            nError = key.SetAllStrings(MARK_UNSEEN);
            for (auto it = m_mapMarks.begin(); nError == ERROR_SUCCESS && it != m_mapMarks.end(); ++it)
                if ((it->second & ENTRY_MARKED) != 0)
                    nError = key.SetString(it->first, MARK_SEEN);
        }
        else if (nError == ERROR_SUCCESS)
        {
            // The register becomes the marked ids, all "1": the entries held
            // at the reset and not marked go, and only values that change are
            // written. When another copy of the program has written since the
            // read, the key is read again inside the transaction: what it
            // added stays, a mark it removed is written again.
            if (m_bRegisterNew || CRegistryStore::Get().DataVersion() != m_nReadVersion)
            {
                for (auto& entry : m_mapMarks)
                    entry.second = static_cast<std::uint8_t>(entry.second & ~ENTRY_SEEN_NOW);
                const std::string_view strSeen(MARK_SEEN, 2);
                nError = key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
                    if (nType != REG_SZ || strData != strSeen)
                        return;
                    if (auto it = m_mapMarks.find(std::string(strName)); it != m_mapMarks.end())
                        it->second = static_cast<std::uint8_t>(it->second | ENTRY_SEEN_NOW);
                });
            }
            // In the names' order, which is the store's: the writes then
            // walk its pages once.
            std::vector<const std::pair<const std::string, std::uint8_t>*> vecWrites;
            for (const auto& entry : m_mapMarks)
            {
                const std::uint8_t nFlags = entry.second;
                if ((nFlags & ENTRY_MARKED) != 0 ? (nFlags & ENTRY_SEEN_NOW) == 0 : (nFlags & ENTRY_HELD) != 0)
                    vecWrites.push_back(&entry);
            }
            std::sort(vecWrites.begin(), vecWrites.end(),
                      [](const auto* pA, const auto* pB) { return pA->first < pB->first; });
            for (auto it = vecWrites.begin(); nError == ERROR_SUCCESS && it != vecWrites.end(); ++it)
            {
                if (((*it)->second & ENTRY_MARKED) != 0)
                {
                    nError = key.SetString((*it)->first, MARK_SEEN);
                    continue;
                }
                const long nDeleted = key.DeleteValue((*it)->first);
                if (nDeleted != ERROR_FILE_NOT_FOUND)
                    nError = nDeleted;
            }
        }
        if (nError == ERROR_SUCCESS)
            nError = transaction.Commit();
    }
    m_nLastRegisterSize = m_mapMarks.size();
    DiscardSeenMarks();
    return nError;
}

void CSettings::DiscardSeenMarks()
{
    // Swapped out, not cleared: the table's memory goes back with it.
    const bool bLarge = m_mapMarks.size() >= LARGE_REGISTER_ENTRIES;
    std::unordered_map<std::string, std::uint8_t>().swap(m_mapMarks);
    m_bMarksOpen = false;
    m_bPurge = false;
    if (bLarge)
    {
        // A large register leaves the program as small as it was before the
        // check: the store's page cache and the heap's freed pages go back.
        CRegistryStore::Get().ReleaseMemory();
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    }
}

long CSettings::LockRegister()
{
    if (m_registerLock.IsLocked())
        return ERROR_SUCCESS;
    const std::string strStore = CRegistryStore::Get().GetPath();
    if (strStore.empty())
        return ERROR_SUCCESS;
    const long nResult = m_registerLock.TryLock(strStore + ".lock", RegisterKeyPath());
    // A folder where no lock file can be made holds no store another check
    // could share either.
    return nResult == ERROR_ACCESS_DENIED ? ERROR_SUCCESS : nResult;
}

ISeenRegister::ELock CSettings::Lock()
{
    return LockRegister() == ERROR_LOCK_VIOLATION ? ELock::Busy : ELock::Taken;
}

bool CSettings::Commit(std::string& strError)
{
    if (CommitSeenMarks() == ERROR_SUCCESS)
        return true;
    strError = GetLastWriteFailure();
    if (strError.empty())
        strError = GetStoreError();
    return false;
}

void CSettings::UnlockRegister()
{
    m_registerLock.Unlock();
}

int CSettings::SetServer(const std::string& strServer)
{
    m_strServerHost = strServer;
    return 0;
}

int CSettings::SetAccount(const std::string& strAccount)
{
    m_strUserName = strAccount;
    return 0;
}

int CSettings::SetPassword(const std::string& strPassword, int bRemember)
{
    m_strUserPassword = strPassword;
    m_bRememberPwd = bRemember;
    return 0;
}

int CSettings::SetInterval(int nMinutes)
{
    m_nCheckMinutes = nMinutes;
    return 0;
}

int CSettings::SetMailProgram(const std::string& strPath)
{
    m_strMailProgramFN = strPath;
    return 0;
}

int CSettings::SetSoundFile(const std::string& strPath)
{
    m_strSoundFN = strPath;
    return 0;
}

int CSettings::SetStartWithWindows(int bRun)
{
    m_bRunAtStartup = bRun;
    return 0;
}

int CSettings::SetPlaySound(int bPlay)
{
    m_bPlaySoundOnMail = bPlay;
    return 0;
}

int CSettings::SetStartMailClient(int bStart)
{
    m_bStartMailPrg = bStart;
    return 0;
}

int CSettings::SetSecurity(int nSecurity)
{
    m_nSecurity = nSecurity;
    return 0;
}

int CSettings::SetCaFile(const std::string& strPath)
{
    m_strCaFile = strPath;
    return 0;
}

int CSettings::SetUseDefaultSound(int bUse)
{
    m_bUseDefSound = bUse;
    return 0;
}

int CSettings::SetDesktopNotify(int nChoice)
{
    m_nDesktopNotify = nChoice;
    return 0;
}

bool CSettings::WasCloseNoticeShown()
{
    CRegKey key;
    if (key.Open(SettingsKeyPath()) != ERROR_SUCCESS)
        return false;
    return ReadNumber(key, VAL_CLOSE_NOTICE_SHOWN, 0) != 0;
}

void CSettings::SetCloseNoticeShown()
{
    CSettingsWrite write(SettingsKeyPath());
    write.Number(VAL_CLOSE_NOTICE_SHOWN, 1);
    write.Finish(QT_TRANSLATE_NOOP("CSettings", "the settings could not be saved"));
}

std::string CSettings::GetStoreError() const
{
    return CRegistryStore::Get().GetError();
}

std::uint64_t CSettings::GetStoreWriteFailures() const
{
    return CRegistryStore::Get().WriteFailures();
}

std::string CSettings::GetLastWriteFailure() const
{
    return CRegistryStore::Get().LastWriteFailure();
}

bool CSettings::LastWriteWasBusy() const
{
    return CRegistryStore::Get().LastWriteWasBusy();
}

std::string CSettings::GetStorePath() const
{
    return CRegistryStore::GetLocation();
}

std::string CSettings::StoreLocation()
{
    const char* pszStore = std::getenv("VELMORA_STORE");
    if (pszStore != nullptr && pszStore[0] != '\0')
        return pszStore;
    const std::string strConfig = ConfigHome();
    return strConfig.empty() ? std::string() : strConfig + "/velmora/store.sqlite3";
}

void CSettings::OpenStore()
{
    // The folder is ours unless VELMORA_STORE named the file.
    const char* pszStore = std::getenv("VELMORA_STORE");
    CRegistryStore::SetLocation(StoreLocation(), pszStore == nullptr || pszStore[0] == '\0');
}
