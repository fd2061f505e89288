/*
 * Serves each key operation from one of two backends, picked when the key is opened: the Run key
 * path goes to the autostart entry, any other path to a key id in the registry store. Until an
 * open succeeds, value operations return ERROR_INVALID_HANDLE. The typed getters and setters
 * convert between text or numbers and raw bytes, then go through QueryValue and SetValue.
 * EnumValue leaves a cursor behind, which SetValue, DeleteValue and DeleteStrings must adjust or
 * drop so that a walk can continue across changes.
 */
#include "registry/CRegKey.h"

#include "registry/CAutostartEntry.h"
#include "store/CRegistryStore.h"
#include "text/AsciiText.h"

long CRegKey::Open(const std::string& strPath)
{
    return OpenKey(strPath, false);
}

long CRegKey::Create(const std::string& strPath)
{
    return OpenKey(strPath, true);
}

long CRegKey::OpenKey(const std::string& strPath, bool bCreate)
{
    // Closing first means that a failed open leaves the object closed, with no cursor from the
    // previous key.
    Close();
    std::string strNormal;
    if (!CRegistryStore::NormalizePath(strPath, strNormal))
        return ERROR_INVALID_PARAMETER;
    // Tested before the store is looked at, so the Run key opens even when the store is not open,
    // and Create adds nothing for it.
    if (EqualsNoCase(strNormal, RUN_KEY_PATH))
    {
        m_nKind = KIND_AUTOSTART;
        return ERROR_SUCCESS;
    }
    CRegistryStore& store = CRegistryStore::Get();
    if (!store.IsOpen())
        return ERROR_BADDB;
    const long nError = bCreate ? store.CreateKey(strNormal, m_nKeyId) : store.FindKey(strNormal, m_nKeyId);
    if (nError == ERROR_SUCCESS)
        m_nKind = KIND_STORE;
    return nError;
}

void CRegKey::Close()
{
    m_nKind = KIND_NONE;
    m_nKeyId = 0;
    // Resets the index only; a leftover name is harmless because it is used only while the index
    // is 0 or more.
    ForgetCursor();
    m_strCursorName.clear();
}

long CRegKey::ForEachValue(const std::function<void(std::string_view, std::uint32_t, std::string_view)>& fnValue)
{
    if (m_nKind == KIND_AUTOSTART)
    {
        std::string strData;
        // A failed read counts as a key without values: no call, yet ERROR_SUCCESS. The added zero
        // byte gives the data the form SetString stores.
        if (CAutostartEntry::Read(strData) == ERROR_SUCCESS)
            fnValue(CAutostartEntry::ValueName(), REG_SZ, strData + '\0');
        return ERROR_SUCCESS;
    }
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    return CRegistryStore::Get().ForEachValue(m_nKeyId, fnValue);
}

long CRegKey::EnumValue(std::uint32_t nIndex, std::string& strName)
{
    if (m_nKind == KIND_AUTOSTART)
    {
        std::string strData;
        // The Run key has at most one value, so any index above 0 ends the walk.
        if (nIndex == 0 && CAutostartEntry::Read(strData) == ERROR_SUCCESS)
        {
            strName = CAutostartEntry::ValueName();
            return ERROR_SUCCESS;
        }
        return ERROR_NO_MORE_ITEMS;
    }
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    CRegistryStore& store = CRegistryStore::Get();
    long nError;
    // With index 4 returned last, a request for 5 continues from the remembered name instead of
    // counting from the start. The 64-bit cursor keeps the + 1 from wrapping at the largest index.
    if (m_nCursorIndex >= 0 && nIndex == m_nCursorIndex + 1)
        nError = store.NextValueName(m_nKeyId, m_strCursorName, strName);
    else if (nIndex == 0)
        nError = store.FirstValueName(m_nKeyId, strName);
    else
        nError = store.ValueNameAt(m_nKeyId, nIndex, strName);
    // Only a successful call leaves a position to continue from; after a failure the next call
    // finds its value by index.
    if (nError == ERROR_SUCCESS)
    {
        m_nCursorIndex = nIndex;
        m_strCursorName = strName;
    }
    else
        ForgetCursor();
    return nError;
}

long CRegKey::QueryValue(const std::string& strName, std::uint32_t& nType, std::string& strData)
{
    if (m_nKind == KIND_AUTOSTART)
    {
        if (!CAutostartEntry::IsValueName(strName))
            return ERROR_FILE_NOT_FOUND;
        const long nError = CAutostartEntry::Read(strData);
        if (nError == ERROR_SUCCESS)
        {
            nType = REG_SZ;
            strData.push_back('\0');
        }
        return nError;
    }
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    return CRegistryStore::Get().QueryValue(m_nKeyId, strName, nType, strData);
}

long CRegKey::CompareValue(const std::string& strName, std::uint32_t nType, std::string_view strData, bool& bSame)
{
    if (m_nKind == KIND_STORE)
        return CRegistryStore::Get().CompareValue(m_nKeyId, strName, nType, strData, bSame);
    // Reached for the Run key or a closed key; the latter yields ERROR_INVALID_HANDLE with bSame
    // false. The final zero byte takes part in the comparison, so strData must include it.
    std::uint32_t nOldType = REG_NONE;
    std::string strOldData;
    const long nError = QueryValue(strName, nOldType, strOldData);
    bSame = nError == ERROR_SUCCESS && nOldType == nType && strOldData == strData;
    return nError;
}

long CRegKey::QueryString(const std::string& strName, std::string& strText)
{
    std::uint32_t nType = REG_NONE;
    std::string strData;
    // On any failure strText keeps its former content.
    const long nError = QueryValue(strName, nType, strData);
    if (nError != ERROR_SUCCESS)
        return nError;
    if (nType != REG_SZ)
        return ERROR_FILE_NOT_FOUND;
    const std::size_t nZero = strData.find('\0');
    strText = nZero == std::string::npos ? strData : strData.substr(0, nZero);
    return ERROR_SUCCESS;
}

long CRegKey::QueryDword(const std::string& strName, std::uint32_t& nValue)
{
    std::uint32_t nType = REG_NONE;
    std::string strData;
    const long nError = QueryValue(strName, nType, strData);
    if (nError != ERROR_SUCCESS)
        return nError;
    if (nType != REG_DWORD || strData.size() != 4)
        return ERROR_FILE_NOT_FOUND;
    // Starts at the highest byte: 2C 01 00 00 gives 0, 0, 1, then 256 + 44 = 300. The unsigned
    // cast keeps bytes from 80 up from spreading their sign bit over the result.
    nValue = 0;
    for (int n = 3; n >= 0; --n)
        nValue = (nValue << 8) | static_cast<unsigned char>(strData[static_cast<std::size_t>(n)]);
    return ERROR_SUCCESS;
}

long CRegKey::SetValue(const std::string& strName, std::uint32_t nType, std::string_view strData)
{
    if (m_nKind == KIND_AUTOSTART)
    {
        if (!CAutostartEntry::IsValueName(strName) || nType != REG_SZ)
            return ERROR_INVALID_PARAMETER;
        // The entry takes the bare command, so the data is cut at its first zero byte; without
        // one, it is taken whole.
        return CAutostartEntry::Write(std::string(strData.substr(0, strData.find('\0'))));
    }
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    CRegistryStore& store = CRegistryStore::Get();
    // Only a new name before the cursor moves the later indexes.
    const bool bBeforeCursor = m_nCursorIndex >= 0 && strName < m_strCursorName;
    // With the cursor at index 2 on "m", a new "c" moves "m" to 3. The cursor must follow, or a
    // request for 3 would continue after "m" as if nothing had moved.
    bool bCreated = false;
    const long nError = store.SetValue(m_nKeyId, strName, nType, strData, bBeforeCursor ? &bCreated : nullptr);
    if (nError == ERROR_SUCCESS && bCreated)
        ++m_nCursorIndex;
    return nError;
}

long CRegKey::SetString(const std::string& strName, const std::string& strText)
{
    std::string strData = strText;
    strData.push_back('\0');
    return SetValue(strName, REG_SZ, strData);
}

std::string CRegKey::DwordData(std::uint32_t nValue)
{
    // Shifting fixes the byte order whatever the host's own; QueryDword reverses it.
    std::string strData(4, '\0');
    for (std::size_t n = 0; n < 4; ++n)
        strData[n] = static_cast<char>((nValue >> (8 * n)) & 0xFF);
    return strData;
}

long CRegKey::SetDword(const std::string& strName, std::uint32_t nValue)
{
    return SetValue(strName, REG_DWORD, DwordData(nValue));
}

long CRegKey::DeleteValue(const std::string& strName)
{
    if (m_nKind == KIND_AUTOSTART)
        return CAutostartEntry::IsValueName(strName) ? CAutostartEntry::Remove() : ERROR_FILE_NOT_FOUND;
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    // After index 3 returned "d", deleting "d" sets the cursor to 2 but keeps the name, so asking
    // for 3 again continues after "d". Deleting at index 0 gives -1, and the next request for 0
    // takes the first value.
    const long nError = CRegistryStore::Get().DeleteValue(m_nKeyId, strName);
    // The values after a deleted one move down by one index.
    if (nError == ERROR_SUCCESS && m_nCursorIndex >= 0 && strName <= m_strCursorName)
        --m_nCursorIndex;
    return nError;
}

long CRegKey::SetAllStrings(const std::string& strText)
{
    if (m_nKind == KIND_AUTOSTART)
        return ERROR_INVALID_PARAMETER;
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    // The store takes raw data here, hence the zero byte; DeleteStrings passes its text without
    // one.
    std::string strData = strText;
    strData.push_back('\0');
    return CRegistryStore::Get().SetAllValues(m_nKeyId, REG_SZ, strData);
}

long CRegKey::DeleteStrings(const std::string& strText)
{
    if (m_nKind == KIND_AUTOSTART)
        return ERROR_INVALID_PARAMETER;
    if (m_nKind != KIND_STORE)
        return ERROR_INVALID_HANDLE;
    const long nError = CRegistryStore::Get().DeleteStringValues(m_nKeyId, strText);
    // The indexes after any deleted value have moved.
    ForgetCursor();
    return nError;
}
