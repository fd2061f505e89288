/*
 * Loads the settings record from the registry-style store and saves it back without overwriting
 * what another writer changed meanwhile. Load keeps three things for later: the raw values in
 * m_mapStored, the record in m_loaded and the Run value in m_strStoredRun. Save compares these
 * with what the store holds now and with the new record, decides value by value what to write, and
 * moves them forward once the commit succeeds. The remaining functions handle pinned certificate
 * fingerprints, sealing for callers outside, the store's error state and the location of its file.
 */
#include "settings/CSettingsStore.h"

#include "settings/CPasswordStore.h"
#include "settings/StoredValues.h"

#include "registry/CAutostartEntry.h"
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "core/CTranslation.h"
#include "core/UserPaths.h"
#include "res/CStringTable.h"
#include "text/AsciiText.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

using namespace StoredValues;

namespace
{
// "Seguridad": a settings key without it predates secure connections, and
// keeps its clear-text session; a first run starts with TLS.
constexpr std::int32_t SECURITY_ABSENT = 0;
constexpr std::int32_t SECURITY_DEFAULT = 2;

std::string ProductName()
{
    return LoadString(IDS_PRODUCT_NAME);
}

// The quotes keep a program path with spaces together as one argument. The path is taken at the
// time of the call, so a program that has moved gives different data here than the store holds,
// and Save notices that.
std::string RunValueData()
{
    return "\"" + CAutostartEntry::ProgramPath() + "\" -m";
}

// The Run value's data: any value that is not empty counts; an empty one is
// removed (std::nullopt).
std::optional<std::string> ReadRunValue()
{
    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return std::nullopt;
    const std::string strData = ReadText(run, ProductName().c_str());
    if (!strData.empty())
        return strData;
    run.DeleteValue(ProductName());
    return std::nullopt;
}

// The same without removing an empty one.
std::optional<std::string> PeekRunValue()
{
    // Save calls this to compare before it decides, so looking must not change anything: the key
    // is opened, not created, and an empty value stays where it is and merely reads as none.
    CRegKey run;
    if (run.Open(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return std::nullopt;
    const std::string strData = ReadText(run, ProductName().c_str());
    return strData.empty() ? std::nullopt : std::optional<std::string>(strData);
}

void WriteRunValue(const std::optional<std::string>& strData)
{
    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return;
    if (strData)
        run.SetString(ProductName(), *strData);
    else
        run.DeleteValue(ProductName());
}
}  // namespace

CSettingsRecord CSettingsStore::Load()
{
    const std::string strPath = SettingsKeyPath();
    CRegKey key;
    // A settings key that cannot be opened is taken as a first run. The defaults are written
    // through a key object of their own, so this one still has to be opened afterwards, which the
    // Create below does in both cases.
    if (key.Open(strPath) != ERROR_SUCCESS)
        WriteDefaultValues();
    key.Create(strPath);

    CSettingsRecord record;
    CAccountSettings& account = record.account;
    account.strServer = Unseal(ReadText(key, VAL_SERVER));
    account.strAccount = ReadText(key, VAL_ACCOUNT);
    account.nSecurity = ReadNumber(key, VAL_SECURITY, SECURITY_ABSENT);
    // The number comes from the store unchecked. A stored 7 becomes 2, and so does a stored
    // 0xFFFFFFFF, which ReadNumber returns as -1.
    if (account.nSecurity < 0 || account.nSecurity > 2)
        account.nSecurity = SECURITY_DEFAULT;  // an unknown kind never means clear text
    account.strCaFile = ReadText(key, VAL_CA_FILE);
    record.nIntervalMinutes = ReadNumber(key, VAL_INTERVAL, 5);
    record.strMailProgram = ReadText(key, VAL_MAIL_PROGRAM);
    record.strSoundFile = ReadText(key, VAL_SOUND_FILE);
    record.bPlaySound = ReadNumber(key, VAL_PLAY_SOUND, 1) != 0;
    record.bStartMailClient = ReadNumber(key, VAL_START_MAIL, 0) != 0;
    record.bUseDefaultSound = ReadNumber(key, VAL_DEFAULT_SOUND, 1) != 0;
    record.nDesktopNotify = ReadNumber(key, VAL_DESKTOP_NOTIFY, CSettingsRecord::DESKTOP_NOTIFY_AUTO);
    record.bCloseNoticeShown = ReadNumber(key, VAL_CLOSE_NOTICE_SHOWN, 0) != 0;
    m_mapStored.clear();
    // Remembers type and bytes of the values as they are stored, not as they were read above. Save
    // can then tell a value that was missing, of another type or out of range from one that
    // another writer has touched since.
    key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
        m_mapStored.emplace(std::string(strName), CStored{nType, std::string(strData)});
    });
    key.Close();
    // Needs the server already unsealed above, because the pin lies under a key of its own that is
    // derived from the server's name.
    account.strPinnedSha256 = PinnedCertificate(account.strServer);
    m_strStoredRun = ReadRunValue();
    record.bStartAtLogin = m_strStoredRun.has_value();
    m_bStoredKnown = true;
    // Save measures each field against this copy to learn what the caller changed, so it has to be
    // the record exactly as it is handed out, with replaced and preset values included.
    m_loaded = record;
    return record;
}

void CSettingsStore::WriteDefaultValues()
{
    // Creating the settings key creates "Software\<product>" on its way.
    CValueWrite write(SettingsKeyPath());
    write.Text(VAL_PASSWORD, Seal(std::string()));
    write.Text(VAL_ACCOUNT, std::string());
    write.Number(VAL_REMEMBER, 0);
    write.Text(VAL_SERVER, LoadString(IDS_DEFAULT_SERVER));
    write.Number(VAL_INTERVAL, 5);
    write.Text(VAL_MAIL_PROGRAM, std::string());
    write.Text(VAL_SOUND_FILE, std::string());
    write.Number(VAL_PLAY_SOUND, 1);
    write.Number(VAL_START_MAIL, 0);
    write.Number(VAL_DEFAULT_SOUND, 1);
    // Written out although it is a default: Load reads a missing number as SECURITY_ABSENT, which
    // is 0, and not as this 2.
    write.Number(VAL_SECURITY, SECURITY_DEFAULT);
    write.Text(VAL_CA_FILE, std::string());
    write.Finish(QT_TRANSLATE_NOOP("CSettings", "the first run's settings could not be saved"));
}

// Writes the record, the Run value and, when pPasswords is given, the password in one transaction,
// so that they are kept or lost together. Returns ERROR_SUCCESS or ERROR_BADDB; after a failure
// m_mapStored and m_loaded are unchanged, so the next Save still sees the same fields as changed.
long CSettingsStore::Save(const CSettingsRecord& record, CPasswordStore* pPasswords)
{
    // Finish, WriteRunValue and pPasswords->Save are called below without looking at a result.
    // Comparing this count again after the commit is how a failure among them is noticed.
    const std::uint64_t nFailures = WriteFailures();
    CStoreTransaction transaction;
    if (!transaction.IsActive())
        return ERROR_BADDB;
    // What the store holds now, read inside the transaction: a value that
    // another writer changed since the last Load or Save is written only when
    // the record changed it too. One that nobody changed takes the record's
    // form (a value missing from an older store, a number read as another).
    std::map<std::string, CStored> mapNow;
    {
        CRegKey key;
        if (key.Open(SettingsKeyPath()) == ERROR_SUCCESS)
            key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
                mapNow.emplace(std::string(strName), CStored{nType, std::string(strData)});
            });
    }
    // An absent value gives std::nullopt, so "missing then and missing now" compares equal, and a
    // value that was deleted or added since counts as a change by another writer.
    const auto fnFind = [](const std::map<std::string, CStored>& map, const char* pszName) {
        const auto it = map.find(pszName);
        return it == map.end() ? std::nullopt : std::optional<CStored>(it->second);
    };
    std::map<std::string, CStored> mapWritten;
    {
        CValueWrite write(SettingsKeyPath());
        // bChanged: the record changed the value since the last Load or Save.
        const auto fnToWrite = [&](const char* pszName, const CStored& value, bool bChanged) {
            const std::optional<CStored> now = fnFind(mapNow, pszName);
            if (now == value)
            {
                mapWritten[pszName] = value;  // in agreement already
                return false;
            }
            if (m_bStoredKnown && !bChanged && now != fnFind(m_mapStored, pszName))
                return false;  // another writer's
            mapWritten[pszName] = value;
            return true;
        };
        // The terminating zero belongs to the stored bytes of a REG_SZ value: "abc" is compared as
        // four bytes. Without it no text would match what ForEachValue delivered, and unchanged
        // texts would look different.
        const auto fnText = [&](const char* pszName, const std::string& strText, bool bChanged) {
            if (fnToWrite(pszName, CStored{REG_SZ, strText + std::string(1, '\0')}, bChanged))
                write.Text(pszName, strText);
        };
        const auto fnNumber = [&](const char* pszName, std::int32_t nValue, bool bChanged) {
            if (fnToWrite(pszName, CStored{REG_DWORD, CRegKey::DwordData(static_cast<std::uint32_t>(nValue))}, bChanged))
                write.Number(pszName, nValue);
        };
        const CAccountSettings& account = record.account;
        const CSettingsRecord& was = m_loaded;
        fnText(VAL_ACCOUNT, account.strAccount, account.strAccount != was.account.strAccount);
        // The sealed form is what gets compared with the store, while the change is judged on the
        // plain server names.
        fnText(VAL_SERVER, Seal(account.strServer), account.strServer != was.account.strServer);
        fnNumber(VAL_INTERVAL, record.nIntervalMinutes, record.nIntervalMinutes != was.nIntervalMinutes);
        fnText(VAL_MAIL_PROGRAM, record.strMailProgram, record.strMailProgram != was.strMailProgram);
        fnText(VAL_SOUND_FILE, record.strSoundFile, record.strSoundFile != was.strSoundFile);
        fnNumber(VAL_PLAY_SOUND, record.bPlaySound ? 1 : 0, record.bPlaySound != was.bPlaySound);
        fnNumber(VAL_START_MAIL, record.bStartMailClient ? 1 : 0, record.bStartMailClient != was.bStartMailClient);
        fnNumber(VAL_DEFAULT_SOUND, record.bUseDefaultSound ? 1 : 0, record.bUseDefaultSound != was.bUseDefaultSound);
        fnNumber(VAL_SECURITY, account.nSecurity, account.nSecurity != was.account.nSecurity);
        fnText(VAL_CA_FILE, account.strCaFile, account.strCaFile != was.account.strCaFile);
        // Absent until the user chooses: the program then decides by itself.
        if (record.nDesktopNotify != CSettingsRecord::DESKTOP_NOTIFY_AUTO)
            fnNumber(VAL_DESKTOP_NOTIFY, record.nDesktopNotify, record.nDesktopNotify != was.nDesktopNotify);
        // Absent until the notice has been shown.
        if (record.bCloseNoticeShown)
            fnNumber(VAL_CLOSE_NOTICE_SHOWN, 1, !was.bCloseNoticeShown);
        write.Finish(QT_TRANSLATE_NOOP("CSettings", "the settings could not be saved"));
    }
    // The Run value names the program as it runs now; the same rule.
    const std::optional<std::string> strRun =
        record.bStartAtLogin ? std::optional<std::string>(RunValueData()) : std::nullopt;
    const std::optional<std::string> strRunNow = PeekRunValue();
    const bool bRunChanged = record.bStartAtLogin != m_loaded.bStartAtLogin;
    // An entry that still reads as remembered may be replaced, for instance when the program's
    // path is now another. One that was edited or removed by someone else since then is left alone
    // unless the user switched the start at login.
    if (strRunNow != strRun && (!m_bStoredKnown || bRunChanged || strRunNow == m_strStoredRun))
    {
        WriteRunValue(strRun);
        m_strStoredRun = strRun;
    }
    // Has to come before the commit, since the password store joins the transaction that is open
    // here.
    if (pPasswords != nullptr)
        pPasswords->Save(record.account);
    const long nResult = transaction.Commit();
    if (nResult != ERROR_SUCCESS || WriteFailures() != nFailures)
    {
        // The password store already took its values as written, but the transaction did not hold
        // them. Forgetting makes its next Save write both again.
        if (pPasswords != nullptr)
            pPasswords->ForgetStored();
        return ERROR_BADDB;
    }
    // Values another writer changed stay theirs in what is remembered: the
    // record's form of them is still not written while the record keeps them.
    for (auto& [strName, value] : mapWritten)
        m_mapStored[strName] = std::move(value);
    m_loaded = record;
    m_bStoredKnown = true;
    return ERROR_SUCCESS;
}

// Brings a SHA-256 fingerprint to 64 upper-case hex digits without colons; anything else gives an
// empty text. "ab:cd" passes the colon rule and adds "ABCD", whereas "a:bcd" fails because one
// digit stands before the colon. Colons are optional between pairs, so "abcd:ef" passes that rule
// too.
std::string CSettingsStore::NormalizeFingerprint(const std::string& strText)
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
        // The cast matters: std::isxdigit and std::toupper are undefined for negative values,
        // which a plain char outside ASCII can have.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        strDigits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return strDigits.size() == 64 ? strDigits : std::string();
}

// Returns an empty text when nothing is pinned. The stored text is normalized again on reading, so
// one written in lower case or with colons still compares equal to a normalized one, and a
// malformed one counts as no pin. The key is opened, not created, so asking about a server leaves
// no trace.
std::string CSettingsStore::PinnedCertificate(const std::string& strServer)
{
    CRegKey key;
    if (key.Open(ServerKeyPath(strServer)) != ERROR_SUCCESS)
        return {};
    return NormalizeFingerprint(ReadText(key, VAL_CERT_SHA256));
}

// An empty strSha256 is stored as an empty value, which PinnedCertificate reads as no pin.
void CSettingsStore::SetPinnedCertificate(const std::string& strServer, const std::string& strSha256)
{
    CRegKey key;
    if (key.Create(ServerKeyPath(strServer)) != ERROR_SUCCESS)
        return;
    key.SetString(VAL_CERT_SHA256, NormalizeFingerprint(strSha256));
}

std::string CSettingsStore::SealText(const std::string& strText)
{
    return Seal(strText);
}

std::string CSettingsStore::UnsealText(const std::string& strSealed)
{
    return Unseal(strSealed);
}

// Tells whether a value is held in sealed form, which depends on the key as well as the name: the
// same name under another key is not meant. The path is compared without regard to case.
bool CSettingsStore::IsSealedValue(const std::string& strKeyPath, const std::string& strName)
{
    if (strName != VAL_SERVER && strName != VAL_PASSWORD)
        return false;
    return EqualsNoCase(strKeyPath, SettingsKeyPath());
}

std::string CSettingsStore::StoreError()
{
    return CRegistryStore::Get().GetError();
}

// Only a difference between two calls is of use to Save, which asks before its writes and after
// the commit.
std::uint64_t CSettingsStore::WriteFailures()
{
    return CRegistryStore::Get().WriteFailures();
}

std::string CSettingsStore::LastWriteFailure()
{
    return CRegistryStore::Get().LastWriteFailure();
}

bool CSettingsStore::LastWriteWasBusy()
{
    return CRegistryStore::Get().LastWriteWasBusy();
}

std::string CSettingsStore::StorePath()
{
    return CRegistryStore::GetLocation();
}

// A set but empty VELMORA_STORE counts as not set. The result is empty when there is no
// configuration folder either, so that no path starting at the root is built.
std::string CSettingsStore::StoreLocation()
{
    const char* pszStore = std::getenv("VELMORA_STORE");
    if (pszStore != nullptr && pszStore[0] != '\0')
        return pszStore;
    const std::string strConfig = ConfigHome();
    return strConfig.empty() ? std::string() : strConfig + "/velmora/store.sqlite3";
}

void CSettingsStore::OpenStore()
{
    // The folder is ours unless VELMORA_STORE named the file.
    const char* pszStore = std::getenv("VELMORA_STORE");
    // This test has to agree with the one in StoreLocation, otherwise the flag would describe a
    // different folder than the path passed beside it.
    CRegistryStore::SetLocation(StoreLocation(), pszStore == nullptr || pszStore[0] == '\0');
}
