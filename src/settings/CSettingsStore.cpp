#include "settings/CSettingsStore.h"

#include "settings/CPasswordStore.h"
#include "settings/StoredValues.h"

#include "platform/core/CAutostartEntry.h"
#include "platform/core/CRegKey.h"
#include "platform/core/CRegistryStore.h"
#include "platform/core/CTranslation.h"
#include "platform/core/UserPaths.h"
#include "res/CStringTable.h"
#include "text/AsciiText.h"

#include <cctype>
#include <cstdlib>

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

std::string RunValueData()
{
    return "\"" + CAutostartEntry::ProgramPath() + "\" -m";
}

// The Run value: any value that is not empty counts; an empty one is removed.
bool ReadStartAtLogin()
{
    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return false;
    if (!ReadText(run, ProductName().c_str()).empty())
        return true;
    run.DeleteValue(ProductName());
    return false;
}

void WriteStartAtLogin(bool bStart)
{
    CRegKey run;
    if (run.Create(CRegKey::RUN_KEY_PATH) != ERROR_SUCCESS)
        return;
    if (bStart)
        run.SetString(ProductName(), RunValueData());
    else
        run.DeleteValue(ProductName());
}
}  // namespace

CSettingsRecord CSettingsStore::Load()
{
    const std::string strPath = SettingsKeyPath();
    CRegKey key;
    if (key.Open(strPath) != ERROR_SUCCESS)
        WriteDefaultValues();
    key.Create(strPath);

    CSettingsRecord record;
    CAccountSettings& account = record.account;
    account.strServer = Unseal(ReadText(key, VAL_SERVER));
    account.strAccount = ReadText(key, VAL_ACCOUNT);
    account.nSecurity = ReadNumber(key, VAL_SECURITY, SECURITY_ABSENT);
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
    key.Close();
    account.strPinnedSha256 = PinnedCertificate(account.strServer);
    record.bStartAtLogin = ReadStartAtLogin();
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
    write.Number(VAL_SECURITY, SECURITY_DEFAULT);
    write.Text(VAL_CA_FILE, std::string());
    write.Finish(QT_TRANSLATE_NOOP("CSettings", "the first run's settings could not be saved"));
}

long CSettingsStore::Save(const CSettingsRecord& record, CPasswordStore* pPasswords)
{
    const std::uint64_t nFailures = WriteFailures();
    CStoreTransaction transaction;
    if (!transaction.IsActive())
        return ERROR_BADDB;
    {
        const CAccountSettings& account = record.account;
        CValueWrite write(SettingsKeyPath());
        write.Text(VAL_ACCOUNT, account.strAccount);
        write.Text(VAL_SERVER, Seal(account.strServer));
        write.Number(VAL_INTERVAL, record.nIntervalMinutes);
        write.Text(VAL_MAIL_PROGRAM, record.strMailProgram);
        write.Text(VAL_SOUND_FILE, record.strSoundFile);
        write.Number(VAL_PLAY_SOUND, record.bPlaySound ? 1 : 0);
        write.Number(VAL_START_MAIL, record.bStartMailClient ? 1 : 0);
        write.Number(VAL_DEFAULT_SOUND, record.bUseDefaultSound ? 1 : 0);
        write.Number(VAL_SECURITY, account.nSecurity);
        write.Text(VAL_CA_FILE, account.strCaFile);
        // Absent until the user chooses: the program then decides by itself.
        if (record.nDesktopNotify != CSettingsRecord::DESKTOP_NOTIFY_AUTO)
            write.Number(VAL_DESKTOP_NOTIFY, record.nDesktopNotify);
        write.Finish(QT_TRANSLATE_NOOP("CSettings", "the settings could not be saved"));
    }
    WriteStartAtLogin(record.bStartAtLogin);
    if (pPasswords != nullptr)
        pPasswords->Save(record.account);
    const long nResult = transaction.Commit();
    return nResult == ERROR_SUCCESS && WriteFailures() == nFailures ? ERROR_SUCCESS : ERROR_BADDB;
}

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
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        strDigits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return strDigits.size() == 64 ? strDigits : std::string();
}

std::string CSettingsStore::PinnedCertificate(const std::string& strServer)
{
    CRegKey key;
    if (key.Open(ServerKeyPath(strServer)) != ERROR_SUCCESS)
        return {};
    return NormalizeFingerprint(ReadText(key, VAL_CERT_SHA256));
}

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
    CRegistryStore::SetLocation(StoreLocation(), pszStore == nullptr || pszStore[0] == '\0');
}
