// One open key of the per-user store, with the operations of the registry:
// open, create-or-open, enumerate values by index, query, set, delete.
#pragma once

#include "store/RegTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CRegKey
{
public:
    // The shell's Run key, backed by the XDG autostart folder (CAutostartEntry).
    static constexpr const char* RUN_KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens an existing key of HKEY_CURRENT_USER; ERROR_FILE_NOT_FOUND when
    // it is absent. The Run key always exists.
    long Open(const std::string& strPath);
    // Opens the key, first creating every missing key along its path.
    long Create(const std::string& strPath);
    void Close();
    bool IsOpen() const { return m_nKind != KIND_NONE; }

    // The name of the value at nIndex in byte order of the names, or
    // ERROR_NO_MORE_ITEMS. Walking 0, 1, 2, ... is linear: the key remembers
    // where the last call stopped, and deleting the value just returned (or
    // any before it) through this key shifts the later ones down by one, as
    // the registry does, so a walk that deletes as it goes asks for the same
    // index again.
    long EnumValue(std::uint32_t nIndex, std::string& strName);

    // Every value of the key in one read, handed to fnValue (name, type,
    // data; valid during the call only) in byte order of the names. fnValue
    // must not use the store.
    long ForEachValue(const std::function<void(std::string_view, std::uint32_t, std::string_view)>& fnValue);

    // Type and raw data of a value.
    long QueryValue(const std::string& strName, std::uint32_t& nType, std::string& strData);
    // Whether the value holds exactly nType and strData (bSame), compared
    // where the store holds it, without a copy of its data;
    // ERROR_FILE_NOT_FOUND when it is absent.
    long CompareValue(const std::string& strName, std::uint32_t nType, std::string_view strData, bool& bSame);
    // A REG_SZ value's text, whole (up to its first zero byte); a value of
    // another type counts as missing (ERROR_FILE_NOT_FOUND).
    long QueryString(const std::string& strName, std::string& strText);
    // A REG_DWORD value of 4 bytes; any other counts as missing.
    long QueryDword(const std::string& strName, std::uint32_t& nValue);

    long SetValue(const std::string& strName, std::uint32_t nType, std::string_view strData);
    // REG_SZ: the text's bytes and one zero byte.
    long SetString(const std::string& strName, const std::string& strText);
    // REG_DWORD: 4 bytes, little-endian.
    long SetDword(const std::string& strName, std::uint32_t nValue);
    // Deleting a missing value returns ERROR_FILE_NOT_FOUND and does nothing.
    long DeleteValue(const std::string& strName);
    // Every value of the key, whatever it held, becomes the REG_SZ text
    // strText, at once; the names stay, so an enumeration may go on.
    long SetAllStrings(const std::string& strText);
    // Deletes at once every REG_SZ value whose text is strText (which holds
    // no zero byte); values of other types or texts stay.
    long DeleteStrings(const std::string& strText);

    static std::string DwordData(std::uint32_t nValue);

private:
    enum EKind
    {
        KIND_NONE,
        KIND_STORE,
        KIND_AUTOSTART,
    };
    long OpenKey(const std::string& strPath, bool bCreate);
    void ForgetCursor() { m_nCursorIndex = -1; }

    EKind m_nKind = KIND_NONE;
    std::int64_t m_nKeyId = 0;
    // Enumeration cursor: the name returned for index m_nCursorIndex.
    std::int64_t m_nCursorIndex = -1;
    std::string m_strCursorName;
};
