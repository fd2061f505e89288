// Header extraction and decoding for the new-mail notice: finding a field in a
// message header and turning its value into the UTF-8 text a mail program shows.
#pragma once

#include "text/AsciiText.h"  // FindNoCase

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The raw value of the first field named strName (matched without regard to
// case, at the start of a line, optional blanks before its colon) in a message
// header: everything after the colon, with its continuation lines and their
// line breaks as they stand. Lines end at LF (normally CR LF); the header ends
// at its first empty line. None when no such field comes before that.
std::optional<std::string> HeaderField(std::string_view strHeader, std::string_view strName);

// The display text of one header value, in UTF-8, as RFC 2047 and a mail
// program read it:
// - a folded value (a line break followed by a blank) is unfolded;
// - every encoded word ("=?charset?B?...?=" or "=?charset?Q?...?=", either case,
//   a charset with an RFC 2231 language suffix such as "utf-8*en" too) is decoded
//   and converted from its charset; white space between two adjacent encoded
//   words is dropped; a malformed word is kept as it stands, and so is one whose
//   charset holds a character RFC 2047 forbids in a token ("/", ".", ":", "=",
//   the other especials, a blank) or whose encoded text is empty;
// - a word in an unknown charset or with bytes invalid in it keeps its bytes
//   where they are valid UTF-8 and is read as windows-1252 otherwise; text
//   outside encoded words that is not valid UTF-8 is read as windows-1252;
//   ISO-8859-1 is read as windows-1252, as mail programs do;
// - control characters (C0, DEL, C1), the line and paragraph separators and the
//   bidirectional controls U+202A-U+202E and U+2066-U+2069 become a space;
//   blanks at both ends are removed.
// The result is valid UTF-8 and never longer than three bytes for each byte of
// the value (the widest case: one windows-1252 byte read as a three-byte
// character).
std::string DecodeHeaderText(std::string strValue);

// The part of a raw From value a person reads, decoded as DecodeHeaderText
// does: the display name when the mailbox has one (a phrase before "<address>",
// quotes removed, or a comment after a bare address), else the address.
std::string SenderDisplayName(const std::string& strFromValue);
