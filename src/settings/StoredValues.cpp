/*
 * Builds the key paths of the settings, seals and unseals texts with the program's key, and reads
 * and writes single values. CValueWrite groups writes to one key: the constructor opens it, Text
 * and Number add values, and Finish has to end the sequence because it alone commits and reports.
 */
#include "settings/StoredValues.h"

#include "DeploymentSettings.h"
#include "core/CTranslation.h"
#include "res/CStringTable.h"
#include "sealing/Sealing.h"

namespace StoredValues
{
namespace
{
const std::string& SealKey()
{
    static const std::string s_strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    return s_strKey;
}
}  // namespace

std::string ProductKeyPath()
{
    return "Software\\" + LoadString(IDS_PRODUCT_NAME);
}

std::string SettingsKeyPath()
{
    return ProductKeyPath() + "\\Defaults";
}

// The sealed server name serves as the key's name, so an entry is found again only if the server
// is spelled the same.
std::string ServerKeyPath(const std::string& strServer)
{
    return ProductKeyPath() + "\\" + Seal(strServer);
}

std::string RegisterKeyPath(const std::string& strServer, const std::string& strAccount)
{
    return ServerKeyPath(strServer) + "\\" + strAccount + "\\mc\\";
}

std::string Seal(const std::string& strText)
{
    return SealTextWithKey(SealKey(), strText);
}

// Skipping empty input lets a missing value, which ReadText returns as empty, read as an empty
// text.
std::string Unseal(const std::string& strSealed)
{
    return strSealed.empty() ? std::string() : UnsealTextWithKey(SealKey(), strSealed);
}

std::string ReadText(CRegKey& key, const char* pszName)
{
    std::string strText;
    if (key.QueryString(pszName, strText) != ERROR_SUCCESS)
        strText.clear();
    return strText;
}

std::int32_t ReadNumber(CRegKey& key, const char* pszName, std::int32_t nPreset)
{
    std::uint32_t nValue = 0;
    if (key.QueryDword(pszName, nValue) != ERROR_SUCCESS)
        return nPreset;
    return static_cast<std::int32_t>(nValue);
}

CValueWrite::CValueWrite(const std::string& strKeyPath)
{
    Keep(m_key.Create(strKeyPath));
}

void CValueWrite::Text(const char* pszName, const std::string& strText)
{
    if (m_nResult == ERROR_SUCCESS)
        Keep(m_key.SetString(pszName, strText));
}

void CValueWrite::Number(const char* pszName, std::int32_t nValue)
{
    if (m_nResult == ERROR_SUCCESS)
        Keep(m_key.SetDword(pszName, static_cast<std::uint32_t>(nValue)));
}

long CValueWrite::Finish(const char* pszWhat)
{
    m_key.Close();
    if (m_nResult == ERROR_SUCCESS)
        m_nResult = m_transaction.Commit();
    // Reports a failed write or commit. The text arrives untranslated, so callers must mark it
    // under the same "CSettings" context.
    if (m_nResult != ERROR_SUCCESS)
        CRegistryStore::Get().ReportWriteFailure(CTranslation::Translate("CSettings", pszWhat));
    return m_nResult;
}

// The first error sticks: later writes are skipped and Finish does not commit.
void CValueWrite::Keep(long nResult)
{
    if (m_nResult == ERROR_SUCCESS)
        m_nResult = nResult;
}
}  // namespace StoredValues
