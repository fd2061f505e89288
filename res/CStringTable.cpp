#include "res/CStringTable.h"

#include "SealedDefaultServer.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{
struct CStringEntry
{
    unsigned nId;
    std::string_view strText;
};

// In ascending order of id. Texts are UTF-8.
constexpr CStringEntry s_entries[] = {
    {IDS_ABOUTBOX, "&About Velmora"},
    {IDS_VERSION, "1.0.0.5"},
    {IDS_SOCKETS_INIT_FAILED, "Error al inicializar z\xC3\xB3" "calos de Windows."},
    {IDS_TRAY_TIP, "Velmora"},
    {IDS_PRODUCT_NAME, "Velmora"},
    {IDS_DEFAULT_SERVER, VELMORA_SEALED_DEFAULT_SERVER},
    {IDS_SOUND_FAILED, "It is not possible to reproduce the sound"},
    {IDS_NEW_MESSAGE_FROM, "You got a new message from %s"},
    {IDS_NEW_MESSAGES, "You got %d new messages."},
    {IDS_MESSAGE_COUNT, "You have %d messages."},
    {IDS_NEED_SERVER, "Introduce your server name."},
    {IDS_NEED_ACCOUNT, "Introduce your account name."},
    {IDS_NEED_PASSWORD, "Introduce your email password."},
    {IDS_NEED_INTERVAL, "The interval must be greater than 0."},
    {IDS_NEED_SOUND_FILE, "You must choose the sound file to reproduce."},
    {IDS_NEED_MAIL_PROGRAM, "You must choose the email client."},
    {IDS_ACCOUNT_SUFFIX, " "},
    {IDS_AND_MORE, "and %d more"},
};

static_assert(std::is_sorted(std::begin(s_entries), std::end(s_entries),
                             [](const CStringEntry& a, const CStringEntry& b) { return a.nId < b.nId; }));

const CStringEntry* FindEntry(unsigned nId)
{
    const auto it = std::lower_bound(std::begin(s_entries), std::end(s_entries), nId,
                                     [](const CStringEntry& e, unsigned n) { return e.nId < n; });
    return (it != std::end(s_entries) && it->nId == nId) ? it : nullptr;
}
}  // namespace

std::string LoadString(unsigned nId)
{
    const CStringEntry* pEntry = FindEntry(nId);
    return pEntry != nullptr ? std::string(pEntry->strText) : std::string();
}

bool HasString(unsigned nId)
{
    return FindEntry(nId) != nullptr;
}
