// Test helper: every value of one store key, as the registry would list it.
#pragma once

#include "registry/CRegKey.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

using StoreValueMap = std::map<std::string, std::pair<std::uint32_t, std::string>>;

// Name -> (type, raw data) of every value of strPath; empty when the key is absent.
inline StoreValueMap ReadKeyValues(const std::string& strPath)
{
    StoreValueMap mapValues;
    CRegKey key;
    if (key.Open(strPath) != ERROR_SUCCESS)
        return mapValues;
    std::string strName;
    for (std::uint32_t n = 0; key.EnumValue(n, strName) == ERROR_SUCCESS; ++n)
    {
        std::uint32_t nType = 0;
        std::string strData;
        if (key.QueryValue(strName, nType, strData) == ERROR_SUCCESS)
            mapValues[strName] = {nType, strData};
    }
    return mapValues;
}

inline std::pair<std::uint32_t, std::string> Sz(const std::string& strText)
{
    return {REG_SZ, strText + std::string(1, '\0')};
}

inline std::pair<std::uint32_t, std::string> Dword(std::uint32_t nValue)
{
    return {REG_DWORD, CRegKey::DwordData(nValue)};
}
