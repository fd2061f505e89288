// Where the program's texts meet Qt's: the core keeps texts and file paths as
// 8-bit byte strings in the locale's encoding (UTF-8 on a current Linux), Qt
// wants QString. Every conversion between the two, at the user interface and
// at the sockets, goes through here.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// The bytes as a QString, every byte kept (a zero byte too).
QString ToUiText(std::string_view strText);
// A null pointer reads as the empty text.
QString ToUiText(const char* pszText);

// The QString in the locale's encoding.
std::string FromUiText(const QString& strText);
