// A key and a value as a registry-editor file holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CRegFileValue
{
    std::string strName;  // empty: the key's unnamed value ("@")
    std::uint32_t nType = 0;
    std::string strData;  // raw, as the store holds it

    bool operator==(const CRegFileValue&) const = default;
};

// A value as the parser hands it over: its name and data lie in the parser's
// buffers or in the text, and are valid during the call only.
struct CRegFileValueView
{
    std::string_view strName;
    std::uint32_t nType = 0;
    std::string_view strData;
};

struct CRegFileKey
{
    std::string strPath;  // relative to HKEY_CURRENT_USER
    std::vector<CRegFileValue> vecValues;

    bool operator==(const CRegFileKey&) const = default;
};
