// Value types and result codes of the per-user store, numbered as the
// registry numbers them so that exported files and traces read the same.
#pragma once

#include <cstdint>

enum : std::uint32_t
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum : long
{
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,      // no such key or value
    ERROR_ACCESS_DENIED = 5,       // the store cannot be written
    ERROR_INVALID_HANDLE = 6,      // the key is not open
    ERROR_LOCK_VIOLATION = 33,     // another holder has the lock
    ERROR_INVALID_PARAMETER = 87,  // a path or name the store cannot hold
    ERROR_NO_MORE_ITEMS = 259,     // enumeration past the last value
    ERROR_BADDB = 1009,            // the store cannot be opened or used
};
