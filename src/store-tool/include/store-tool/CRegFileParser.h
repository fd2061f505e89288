// One pass over the registry editor's text: each key and value goes to a
// sink as soon as it is read, and the limits bound what one line can make.
#pragma once

#include "store-tool/CRegFileValue.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

class CRegFileSink
{
public:
    virtual ~CRegFileSink() = default;
    // strPath is normalised, relative to HKEY_CURRENT_USER and inside the
    // product's subtree. Returning false (with strError) ends the parse.
    virtual bool OnKey(const std::string& strPath, std::string& strError) = 0;
    // A value of the key last given to OnKey.
    virtual bool OnValue(const CRegFileValueView& value, std::string& strError) = 0;
};

class CRegFileParser
{
public:
    static constexpr std::size_t MAX_FILE_BYTES = std::size_t(256) << 20;
    static constexpr std::size_t MAX_KEY_LEVELS = 512;
    static constexpr std::size_t MAX_KEY_BYTES = std::size_t(16) << 10;
    static constexpr std::size_t MAX_NAME_BYTES = std::size_t(16) << 10;
    static constexpr std::size_t MAX_DATA_BYTES = std::size_t(16) << 20;

    // text: the file as 8-bit text (REGEDIT4) or UTF-8, with or without a
    // UTF-8 byte-order mark (UTF-16 files are decoded to that first). Time is
    // linear in the text's length. Each value's data is decoded over its own
    // characters in the text (a byte of data never takes more room than its
    // characters), so that no value is copied: the text is spent, it no
    // longer reads as the file. Only the data of a version 5.00 text value
    // given in hex, which grows from UTF-16 to UTF-8, goes to a buffer.
    // On bad input: false, strError names the line's number and text.
    static bool Parse(std::span<char> text, CRegFileSink& sink, std::string& strError);
    // Reads the text as Parse does, and keeps nothing of it: true when Parse
    // would read it whole, else false with the error Parse would give. The
    // text is left as it is.
    static bool Check(std::string_view strText, std::string& strError);
};
