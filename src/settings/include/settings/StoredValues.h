// What the settings classes share of the store: the keys and value names of
// the settings, the sealing of the server name and the password, and the
// writes of one save in one transaction. Inside the settings library only.
#pragma once

#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"

#include <cstdint>
#include <string>

namespace StoredValues
{
inline constexpr const char* VAL_SERVER = "Servidor";
inline constexpr const char* VAL_ACCOUNT = "Usuario";
inline constexpr const char* VAL_PASSWORD = "Clave";
inline constexpr const char* VAL_REMEMBER = "GuardarClave";
inline constexpr const char* VAL_INTERVAL = "BuscarCada";
inline constexpr const char* VAL_MAIL_PROGRAM = "MailProgramFN";
inline constexpr const char* VAL_SOUND_FILE = "SoundFN";
inline constexpr const char* VAL_PLAY_SOUND = "bPlaySound";
inline constexpr const char* VAL_START_MAIL = "bIniciarMailPrg";
inline constexpr const char* VAL_DEFAULT_SOUND = "bUseDefSound";
inline constexpr const char* VAL_SECURITY = "Seguridad";
inline constexpr const char* VAL_CA_FILE = "CAFile";
inline constexpr const char* VAL_CERT_SHA256 = "CertSHA256";
inline constexpr const char* VAL_DESKTOP_NOTIFY = "bDesktopNotify";
inline constexpr const char* VAL_CLOSE_NOTICE_SHOWN = "bCloseNoticeShown";

// "Software\<product>".
std::string ProductKeyPath();
// The settings key: "Software\<product>\Defaults".
std::string SettingsKeyPath();
// A server's own key (Software\<product>\<sealed server>), and its register
// of seen ids for one account.
std::string ServerKeyPath(const std::string& strServer);
std::string RegisterKeyPath(const std::string& strServer, const std::string& strAccount);

// Sealing under the deployment's key: 160 uppercase hexadecimal characters.
std::string Seal(const std::string& strText);
// A missing or empty sealed text stands for the empty text (unsealing
// nothing would decipher zero bytes into noise).
std::string Unseal(const std::string& strSealed);

// A text value, or the empty text when it is missing or not text.
std::string ReadText(CRegKey& key, const char* pszName);
// A number value, or nPreset when it is missing or not a number.
std::int32_t ReadNumber(CRegKey& key, const char* pszName, std::int32_t nPreset);

// The writes of one save, in one transaction (or in the caller's, when one
// is open): all of them reach the store or none does, and a save that fails
// is reported as the store's failures are.
class CValueWrite
{
public:
    explicit CValueWrite(const std::string& strKeyPath);
    CValueWrite(const CValueWrite&) = delete;
    CValueWrite& operator=(const CValueWrite&) = delete;

    void Text(const char* pszName, const std::string& strText);
    void Number(const char* pszName, std::int32_t nValue);

    // Commits when every write succeeded; otherwise rolls back. On failure the
    // store's error names pszWhat (a text of the "CSettings" context).
    // ERROR_SUCCESS or the first error.
    long Finish(const char* pszWhat);

private:
    void Keep(long nResult);

    CStoreTransaction m_transaction;  // begun first, so every write is inside it
    CRegKey m_key;
    long m_nResult = ERROR_SUCCESS;
};
}  // namespace StoredValues
