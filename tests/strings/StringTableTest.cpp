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
        {108, "It is not possible to reproduce the sound"},
        {109, "You got a new message from %s"},
        {110, "You got %d new messages."},
        {111, "You have %d messages."},
        {112, "Introduce your server name."},
        {113, "Introduce your account name."},
        {114, "Introduce your email password."},
        {115, "The interval must be greater than 0."},
        {116, "You must choose the sound file to reproduce."},
        {117, "You must choose the email client."},
        {118, " "},
        {120, "and %d more"},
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

TEST(StringTable, AbsentIdsGiveTheEmptyText)
{
    for (unsigned nId : {0u, 100u, 107u, 119u, 128u, 65535u, 4294967295u})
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
