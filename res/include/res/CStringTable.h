// The program's string table: the user-visible texts by number, as UTF-8 bytes
// in the user's language. Entry 106 is the default server name sealed under
// the deployment key.
#pragma once

#include <string>

constexpr unsigned IDS_ABOUTBOX = 101;             // "&About Velmora"
constexpr unsigned IDS_VERSION = 102;              // "1.0.0.5"
constexpr unsigned IDS_SOCKETS_INIT_FAILED = 103;  // sockets cannot be initialised
constexpr unsigned IDS_TRAY_TIP = 104;             // "Velmora"
constexpr unsigned IDS_PRODUCT_NAME = 105;         // "Velmora": store paths, autostart name
constexpr unsigned IDS_DEFAULT_SERVER = 106;       // the default server, sealed
constexpr unsigned IDS_SOUND_FAILED = 108;         // the built-in sound failed
constexpr unsigned IDS_NEW_MESSAGE_FROM = 109;     // "You got a new message from %1"
constexpr unsigned IDS_NEW_MESSAGES = 110;         // "You got %n new messages." (with a number)
constexpr unsigned IDS_MESSAGE_COUNT = 111;        // "You have %n messages." (with a number)
constexpr unsigned IDS_NEED_SERVER = 112;
constexpr unsigned IDS_NEED_ACCOUNT = 113;
constexpr unsigned IDS_NEED_PASSWORD = 114;
constexpr unsigned IDS_NEED_INTERVAL = 115;
constexpr unsigned IDS_NEED_SOUND_FILE = 116;
constexpr unsigned IDS_NEED_MAIL_PROGRAM = 117;
constexpr unsigned IDS_ACCOUNT_SUFFIX = 118;       // " ", appended to an account without "@"
constexpr unsigned IDS_NEED_VALID_PORT = 119;      // a server's ":port" outside 1 to 65535
constexpr unsigned IDS_AND_MORE = 120;             // "and %n more": new messages not listed (with a number)
constexpr unsigned IDS_NEED_READABLE_CA_FILE = 121;  // the form's CA file is not a file that can be read

// The text of entry nId, or the empty text when the table has no such entry
// (107 is one of those).
std::string LoadString(unsigned nId);

// The text of entry nId for the number n, with n in place of its "%n": "You
// have 1 message.", "You have 5 messages.", in the user's language with the
// plural forms of that language. An entry without a number gives its text.
std::string LoadString(unsigned nId, int n);

// True when the table has entry nId.
bool HasString(unsigned nId);
