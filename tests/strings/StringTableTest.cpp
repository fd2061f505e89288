// The string table: every entry's exact bytes, the absent ids, and entry 106
// made at build time from the deployment settings.
#include "DeploymentSettings.h"
#include "res/CStringTable.h"
#include "sealing/Sealing.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(StringTable, EntriesHoldTheirTexts)
{
    struct CCase
    {
        unsigned nId;
        const char* pszText;
    };
    // Written out as UTF-8 source text; 103 holds the two bytes C3 B3 for "ó".
    const CCase cases[] = {
        {101, "&About Velmora"},
        {102, "1.0.0.5"},
        {103, "Error al inicializar zócalos de Windows."},
        {104, "Velmora"},
        {105, "Velmora"},
        {108, "The sound could not be played"},
        {109, "You got a new message from %1"},
        {110, "You got 1 new message."},
        {111, "You have 1 message."},
        {112, "Enter your server name."},
        {113, "Enter your account name."},
        {114, "Enter your email password."},
        {115, "The interval must be greater than 0."},
        {116, "You must choose the sound file to play."},
        {117, "You must choose the email client."},
        {118, " "},
        {119, "The port must be a number from 1 to 65535."},
        {120, "and 1 more"},
        {121, "The CA file cannot be read."},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.nId);
        EXPECT_TRUE(HasString(c.nId));
        EXPECT_EQ(LoadString(c.nId), c.pszText);
    }
    EXPECT_EQ(LoadString(103).size(), 41u);
    EXPECT_NE(LoadString(103).find("z\xC3\xB3" "calos"), std::string::npos);
}

TEST(StringTable, EntriesWithANumberTakeTheFormForIt)
{
    struct CCase
    {
        unsigned nId;
        int n;
        const char* pszText;
    };
    const CCase cases[] = {
        {110, 1, "You got 1 new message."},
        {110, 2, "You got 2 new messages."},
        {120, 1, "and 1 more"},
        {120, 4, "and 4 more"},
        {111, 1, "You have 1 message."},
        {111, 0, "You have 0 messages."},
        {111, 21, "You have 21 messages."},
        {111, 100000, "You have 100000 messages."},
        // An entry without a number is its text.
        {112, 3, "Enter your server name."},
        {107, 3, ""},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nId) + " " + std::to_string(c.n));
        EXPECT_EQ(LoadString(c.nId, c.n), c.pszText);
    }
}

TEST(StringTable, AbsentIdsGiveTheEmptyText)
{
    for (unsigned nId : {0u, 100u, 107u, 122u, 128u, 65535u, 4294967295u})
    {
        SCOPED_TRACE(nId);
        EXPECT_FALSE(HasString(nId));
        EXPECT_EQ(LoadString(nId), "");
    }
}

TEST(StringTable, DefaultServerIsSealedUnderTheDeploymentKey)
{
    const std::string strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    const std::string strSealed = LoadString(IDS_DEFAULT_SERVER);
    ASSERT_TRUE(HasString(IDS_DEFAULT_SERVER));
    EXPECT_EQ(strSealed.size(), 160u);
    EXPECT_EQ(strSealed.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(strSealed, SealTextWithKey(strKey, VELMORA_DEFAULT_SERVER));
    EXPECT_EQ(UnsealTextWithKey(strKey, strSealed), VELMORA_DEFAULT_SERVER);
}
}  // namespace
