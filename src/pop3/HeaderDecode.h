// Header extraction and decoding for the new-mail notice: finding a label in the
// TOP text, copying a value to its line end, and decoding one RFC 2047 encoded word.
#pragma once

#include "text/AsciiText.h"  // FindNoCase

#include <cstddef>
#include <string>

// The bytes of strText from nStart up to, not including, the next CR (13), or to
// the end of the text when no CR follows. A start beyond the end gives empty text.
std::string CopyToLineEnd(std::size_t nStart, const std::string& strText);

// The display text of one header value: the first encoded word ("=?charset?Q?...?="
// or "=?charset?B?...?=") decoded in place, the text before it kept, the text after
// it copied unchanged. The charset is not looked at; no unfolding. A value without
// an encoded word comes back as it is, leading blanks included.
std::string DecodeHeaderText(std::string strValue);

// Quoted-printable as encoded words use it, without the underscore rule: "=XX"
// (upper-case hex digits only) gives one byte, "=" CR LF gives nothing, any other
// "=" is dropped; a "=" with fewer than two bytes after it ends the text.
// The result may hold zero bytes.
std::string DecodeQuotedPrintable(const std::string& strEncoded);

// Base64 (RFC 2045 alphabet) up to the first "=" or the end; bytes outside the
// alphabet are skipped; a final group of 2 or 3 characters gives 1 or 2 bytes,
// a single final character nothing. The result may hold zero bytes.
std::string DecodeBase64(const std::string& strEncoded);
