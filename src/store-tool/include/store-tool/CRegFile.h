// The registry editor's text format ("REGEDIT4", and "Windows Registry Editor
// Version 5.00" in UTF-16) for the store's subtree HKEY_CURRENT_USER\Software\Velmora.
#pragma once

#include "store-tool/CRegFileValue.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CRegFile
{
public:
    // "Software\" + the product name: the only subtree a file may name.
    static std::string Subtree();

    // REGEDIT4 text of the keys: a header, then each key in brackets with its
    // values, a blank line after each key; CR LF line ends. Text values are
    // quoted with \\ and \" escaped; numbers as dword:; anything a quoted
    // text cannot carry (line breaks, zero bytes, other types) as hex(N):.
    // False when a key or value name holds a line break or zero byte.
    static bool Format(const std::vector<CRegFileKey>& vecKeys, std::string& strText, std::string& strError);

    // Reads a file in either format (REGEDIT4 in 8-bit text, version 5.00 in
    // UTF-16 with a byte-order mark or in UTF-8). On bad input returns false
    // and an error naming the line's number and text; nothing is half-read.
    static bool Parse(const std::string& strBytes, std::vector<CRegFileKey>& vecKeys, std::string& strError);

    // The file's text for CRegFileParser: at most MAX_FILE_BYTES are read,
    // and a UTF-16 file comes back as UTF-8 (with a UTF-8 byte-order mark).
    static bool ReadFile(const std::string& strPath, std::string& strText, std::string& strError);
    // Checks the whole text (a bad line's error begins with strName), then
    // merges it into the store in one transaction: all or nothing. Each value
    // added or changed gets a line on pChanges ("added"/"changed", its key and
    // the value; sealed values as "(sealed)"); values that already hold the
    // same data are not written. The values are decoded over the text and
    // written from there: the text is spent.
    static bool Import(std::string& strText, const std::string& strName, std::FILE* pChanges,
                       std::string& strError);

    // The subtree of the store, parents before children. A store that does
    // not exist yet exports as an empty file (and is not created).
    static bool ReadStore(std::vector<CRegFileKey>& vecKeys, std::string& strError);
};
