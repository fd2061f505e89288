// Remembered passwords in a real Secret Service (gnome-keyring-daemon on the
// test's own session bus): kept under "<server> <account>" of the service
// "velmora" with "Clave" empty, read back at the next start, removed when
// no longer remembered; a sealed "Clave" of an older store still works; and
// without a keyring the sealed form in the store, as ever.
#include "CKeyringDaemon.h"

#include "fixtures/CTempStore.h"
#include "platform/core/CRegKey.h"
#include "platform/ui/CKeyringVault.h"
#include "settings/CSettings.h"

#include <gtest/gtest.h>

namespace
{
const char SETTINGS_KEY[] = "Software\\Velmora\\Defaults";

std::string StoredClave()
{
    CRegKey key;
    key.Open(SETTINGS_KEY);
    std::string strValue;
    key.QueryString("Clave", strValue);
    return strValue;
}

// A keyring that is not there.
class CNoKeyring : public CPasswordVault
{
public:
    bool IsAvailable() override { return false; }
    bool Read(const std::string&, std::string&) override { return false; }
    bool Write(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string&) override { return false; }
};

class Keyring : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pDaemon = new CKeyringDaemon;
        ASSERT_TRUE(s_pDaemon->Start()) << s_pDaemon->Error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_pDaemon;
        s_pDaemon = nullptr;
    }
    void SetUp() override { CSettings::SetPasswordVault(&m_vault); }
    void TearDown() override
    {
        m_vault.Remove("pop.example.com ann");
        m_vault.Remove("mail.example.org ann");
        CSettings::SetPasswordVault(nullptr);
    }

    // What a user's form would store: server, account, the password remembered or not.
    static void StoreForm(const std::string& strServer, const std::string& strPassword, int bRemember)
    {
        CSettings settings;
        settings.SetServer(strServer);
        settings.SetAccount("ann");
        settings.SetPassword(strPassword, bRemember);
        settings.SaveToRegistry();
        settings.SavePassword();
    }

    static CKeyringDaemon* s_pDaemon;
    CTempStore m_store;
    CKeyringVault m_vault{QStringLiteral("velmora")};
};
CKeyringDaemon* Keyring::s_pDaemon = nullptr;
}  // namespace

TEST_F(Keyring, ARememberedPasswordLivesInTheKeyringAndNotInTheStore)
{
    ASSERT_TRUE(CSettings::IsPasswordVaultAvailable());
    StoreForm("pop.example.com", "s3cret pass", 1);
    std::string strKept;
    ASSERT_TRUE(m_vault.Read("pop.example.com ann", strKept));
    EXPECT_EQ(strKept, "s3cret pass");
    // The store holds the empty text, sealed.
    EXPECT_EQ(StoredClave(), CSettings().SealText(""));
    CTempStore::CloseConnection();

    // The next start reads it from the keyring.
    EXPECT_EQ(CSettings().GetPassword(), "s3cret pass");

    // A changed server moves it under the new key.
    {
        CSettings settings;
        settings.SetServer("mail.example.org");
        settings.SaveToRegistry();
        settings.SavePassword();
    }
    EXPECT_FALSE(m_vault.Read("pop.example.com ann", strKept));
    ASSERT_TRUE(m_vault.Read("mail.example.org ann", strKept));
    EXPECT_EQ(strKept, "s3cret pass");

    // No longer remembered: out of the keyring, and not in the store either.
    {
        CSettings settings;
        settings.SetPassword(settings.GetPassword(), 0);
        settings.SavePassword();
    }
    EXPECT_FALSE(m_vault.Read("mail.example.org ann", strKept));
    EXPECT_EQ(StoredClave(), CSettings().SealText(""));
    EXPECT_EQ(CSettings().GetPassword(), "");
}

TEST_F(Keyring, ASealedClaveOfAnOlderStoreIsReadAndMovedToTheKeyring)
{
    // As an older Velmora or an import leaves it: the password sealed in "Clave".
    CSettings::SetPasswordVault(nullptr);
    StoreForm("pop.example.com", "older secret", 1);
    EXPECT_NE(StoredClave(), CSettings().SealText(""));
    CSettings::SetPasswordVault(&m_vault);

    CSettings settings;
    EXPECT_EQ(settings.GetPassword(), "older secret");
    settings.SavePassword();
    std::string strKept;
    ASSERT_TRUE(m_vault.Read("pop.example.com ann", strKept));
    EXPECT_EQ(strKept, "older secret");
    EXPECT_EQ(StoredClave(), settings.SealText(""));
}

TEST(KeyringAbsent, WithoutAKeyringThePasswordIsSealedInTheStore)
{
    CTempStore store;
    CNoKeyring none;
    CSettings::SetPasswordVault(&none);
    EXPECT_FALSE(CSettings::IsPasswordVaultAvailable());
    {
        CSettings settings;
        settings.SetServer("pop.example.com");
        settings.SetAccount("ann");
        settings.SetPassword("sealed one", 1);
        settings.SaveToRegistry();
        settings.SavePassword();
        EXPECT_EQ(StoredClave(), settings.SealText("sealed one"));
    }
    EXPECT_EQ(CSettings().GetPassword(), "sealed one");
    CSettings::SetPasswordVault(nullptr);
}

TEST(KeyringAbsent, AKeyringThatRefusesIsAskedOnceAndThePasswordSealed)
{
    // Present but refusing: locked with nobody to unlock it, or gone mute.
    class CRefusingKeyring : public CPasswordVault
    {
    public:
        bool IsAvailable() override { return true; }
        bool Read(const std::string&, std::string&) override { return false; }
        bool Write(const std::string&, const std::string&) override
        {
            ++m_nWrites;
            return false;
        }
        bool Remove(const std::string&) override { return true; }
        int m_nWrites = 0;
    };
    CTempStore store;
    CRefusingKeyring refusing;
    CSettings::SetPasswordVault(&refusing);
    {
        CSettings settings;
        settings.SetServer("pop.example.com");
        settings.SetAccount("ann");
        settings.SetPassword("kept sealed", 1);
        // Every check stores the form: the keyring is not waited for each time.
        for (int n = 0; n < 3; ++n)
            settings.SavePassword();
        EXPECT_EQ(refusing.m_nWrites, 1);
        EXPECT_EQ(StoredClave(), settings.SealText("kept sealed"));
    }
    CSettings::SetPasswordVault(nullptr);
    EXPECT_EQ(CSettings().GetPassword(), "kept sealed");
}
