#include "res/CStringTable.h"

#include "SealedDefaultServer.h"
#include "core/CTranslation.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{
// The translation context of the table's texts.
constexpr const char* TEXT_CONTEXT = "CStringTable";

struct CStringEntry
{
    unsigned nId;
    const char* pszText;
    // Shown to the user, and so looked up in the user's language; the others
    // (a version, a name in store paths, a sealed value, a suffix) never are.
    bool bTranslated;
    // For a text with a number: pszText is the form for 1, and this one, with
    // "%n" for the number, the form for every other number.
    const char* pszPlural = nullptr;
};

// In ascending order of id. Texts are UTF-8.
constexpr CStringEntry s_entries[] = {
    {IDS_ABOUTBOX, QT_TRANSLATE_NOOP("CStringTable", "&About Velmora"), true},
    {IDS_VERSION, "1.0.0.5", false},
    // Never shown: sockets need no start-up of their own here.
    {IDS_SOCKETS_INIT_FAILED, "Error al inicializar z\xC3\xB3" "calos de Windows.", false},
    {IDS_TRAY_TIP, "Velmora", false},
    {IDS_PRODUCT_NAME, "Velmora", false},
    {IDS_DEFAULT_SERVER, VELMORA_SEALED_DEFAULT_SERVER, false},
    {IDS_SOUND_FAILED, QT_TRANSLATE_NOOP("CStringTable", "The sound could not be played"), true},
    {IDS_NEW_MESSAGE_FROM, QT_TRANSLATE_NOOP("CStringTable", "You got a new message from %1"), true},
    {IDS_NEW_MESSAGES, QT_TRANSLATE_NOOP("CStringTable", "You got 1 new message."), true,
     QT_TRANSLATE_N_NOOP("CStringTable", "You got %n new messages.")},
    {IDS_MESSAGE_COUNT, QT_TRANSLATE_NOOP("CStringTable", "You have 1 message."), true,
     QT_TRANSLATE_N_NOOP("CStringTable", "You have %n messages.")},
    {IDS_NEED_SERVER, QT_TRANSLATE_NOOP("CStringTable", "Enter your server name."), true},
    {IDS_NEED_ACCOUNT, QT_TRANSLATE_NOOP("CStringTable", "Enter your account name."), true},
    {IDS_NEED_PASSWORD, QT_TRANSLATE_NOOP("CStringTable", "Enter your email password."), true},
    {IDS_NEED_INTERVAL, QT_TRANSLATE_NOOP("CStringTable", "The interval must be greater than 0."), true},
    {IDS_NEED_SOUND_FILE, QT_TRANSLATE_NOOP("CStringTable", "You must choose the sound file to play."), true},
    {IDS_NEED_MAIL_PROGRAM, QT_TRANSLATE_NOOP("CStringTable", "You must choose the email client."), true},
    {IDS_ACCOUNT_SUFFIX, " ", false},
    {IDS_NEED_VALID_PORT, QT_TRANSLATE_NOOP("CStringTable", "The port must be a number from 1 to 65535."), true},
    {IDS_AND_MORE, QT_TRANSLATE_NOOP("CStringTable", "and 1 more"), true,
     QT_TRANSLATE_N_NOOP("CStringTable", "and %n more")},
    {IDS_NEED_READABLE_CA_FILE, QT_TRANSLATE_NOOP("CStringTable", "The CA file cannot be read."), true},
};

static_assert(std::is_sorted(std::begin(s_entries), std::end(s_entries),
                             [](const CStringEntry& a, const CStringEntry& b) { return a.nId < b.nId; }));

const CStringEntry* FindEntry(unsigned nId)
{
    const auto it = std::lower_bound(std::begin(s_entries), std::end(s_entries), nId,
                                     [](const CStringEntry& e, unsigned n) { return e.nId < n; });
    return (it != std::end(s_entries) && it->nId == nId) ? it : nullptr;
}

std::string TextOf(const CStringEntry& entry, const char* pszText, int n)
{
    return entry.bTranslated ? CTranslation::Translate(TEXT_CONTEXT, pszText, nullptr, n) : std::string(pszText);
}
}  // namespace

std::string LoadString(unsigned nId)
{
    const CStringEntry* pEntry = FindEntry(nId);
    return pEntry != nullptr ? TextOf(*pEntry, pEntry->pszText, -1) : std::string();
}

std::string LoadString(unsigned nId, int n)
{
    const CStringEntry* pEntry = FindEntry(nId);
    if (pEntry == nullptr)
        return {};
    if (pEntry->pszPlural == nullptr)
        return TextOf(*pEntry, pEntry->pszText, -1);
    return n == 1 ? TextOf(*pEntry, pEntry->pszText, -1) : TextOf(*pEntry, pEntry->pszPlural, n);
}

bool HasString(unsigned nId)
{
    return FindEntry(nId) != nullptr;
}
