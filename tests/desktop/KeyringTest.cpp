// Remembered passwords in a real Secret Service (gnome-keyring-daemon on the
// test's own session bus): kept under "<server> <account>" of the service
// "velmora" with "Clave" empty, read back at the next start, removed when
// no longer remembered; a sealed "Clave" of an older store still works;
// without a keyring the sealed form in the store, as ever; and a read that
// does not wait keeps the event loop running while no keyring answers.
#include "CKeyringDaemon.h"

#include "fixtures/CTempStore.h"
#include "fixtures/CTraceRecorder.h"
#include "registry/CRegKey.h"
#include "desktop/CKeyringVault.h"
#include "settings/CSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QTimer>
#include <utility>
#include <vector>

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

    // The next start reads it from the keyring: waiting for it, or as the
    // window does, without waiting.
    EXPECT_EQ(CSettings().GetPassword(), "s3cret pass");
    {
        CSettings later(CSettings::KEPT_PASSWORD_LATER);
        EXPECT_TRUE(later.IsKeptPasswordUnread());
        EXPECT_EQ(later.GetPassword(), "");
        bool bDone = false;
        later.ReadKeptPassword([&] { bDone = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return bDone; }, 10000));
        EXPECT_FALSE(later.IsKeptPasswordUnread());
        EXPECT_EQ(later.GetPassword(), "s3cret pass");
    }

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

namespace
{
// A Secret Service that takes every call and never answers: a keyring hung,
// or locked behind a prompt that nobody sees.
class CMuteSecretService : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++m_nCalls;
        return true;  // taken, and no reply ever
    }
    QString introspect(const QString&) const override { return {}; }
    int m_nCalls = 0;
};

struct CWaitCase
{
    const char* pszName;
    bool bMuteService;  // else no Secret Service on the bus at all
};

class KeyringWait : public ::testing::TestWithParam<CWaitCase>
{
};
}  // namespace

TEST_P(KeyringWait, AReadThatFindsNoAnswerNeverStopsTheEventLoop)
{
    const CWaitCase& c = GetParam();
    CTraceRecorder trace;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    CMuteSecretService mute;
    if (c.bMuteService)
    {
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &mute, QDBusConnection::SubPath));
    }

    CKeyringVault vault(QStringLiteral("velmora"), 1000);
    bool bAnswered = false;
    bool bFound = true;
    vault.ReadLater("pop.example.com ann", [&](bool bKept, const std::string&) {
        bAnswered = true;
        bFound = bKept;
    });
    EXPECT_FALSE(bAnswered) << "the read waited for the keyring";

    // The loop turns while the keyring is asked.
    int nTicks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++nTicks; });
    tick.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bAnswered; }, 10000));
    tick.stop();
    EXPECT_FALSE(bFound);
    if (c.bMuteService)
    {
        EXPECT_GT(mute.m_nCalls, 0) << "the keyring was never asked";
        EXPECT_GE(nTicks, 10) << "the event loop stood still while the keyring was silent";
        EXPECT_TRUE(trace.Has("keyring read gave no answer")) << trace.Text();
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    }
}

INSTANTIATE_TEST_SUITE_P(Keyrings, KeyringWait,
                         ::testing::Values(CWaitCase{"NoSecretService", false}, CWaitCase{"SilentSecretService", true}),
                         [](const ::testing::TestParamInfo<CWaitCase>& info) { return std::string(info.param.pszName); });

namespace
{
// A Secret Service that holds every call until the test lets it answer, then
// refuses each held call and every later one: a keyring whose prompt the
// user answers after the program stopped waiting.
class CLateSecretService : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++m_nCalls;
        if (m_bAnswering)
            Refuse(message, connection);
        else
            m_held.push_back({message, connection});
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void Answer()
    {
        m_bAnswering = true;
        for (auto& [message, connection] : std::exchange(m_held, {}))
            Refuse(message, connection);
    }

    std::size_t Held() const { return m_held.size(); }
    int m_nCalls = 0;

private:
    static void Refuse(const QDBusMessage& message, QDBusConnection connection)
    {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("the user cancelled the prompt")));
    }

    bool m_bAnswering = false;
    std::vector<std::pair<QDBusMessage, QDBusConnection>> m_held;
};
}  // namespace

TEST(KeyringLate, AnAnswerAfterTheWaitEndsTheJobItsCallerGaveUp)
{
    CTraceRecorder trace;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    CLateSecretService late;
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &late, QDBusConnection::SubPath));

    CKeyringVault vault(QStringLiteral("velmora"), 500);
    EXPECT_FALSE(vault.Write("pop.example.com ann", "s3cret"));
    EXPECT_TRUE(trace.Has("keyring write gave no answer")) << trace.Text();
    ASSERT_GT(late.Held(), 0u) << "the keyring was never asked";

    // Meanwhile the keyring is not asked again: the job left behind comes first.
    const std::size_t nHeld = late.Held();
    std::string strKept;
    EXPECT_FALSE(vault.Read("pop.example.com ann", strKept));
    EXPECT_TRUE(trace.Has("keyring read not asked: an earlier question is unanswered")) << trace.Text();
    EXPECT_EQ(late.Held(), nHeld);

    // The user answers the prompt now: the job the write left behind ends
    // then, without a caller, and says so.
    late.Answer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return trace.HasPrefix("keyring write answered late: failed: "); }, 10000))
        << trace.Text();

    // Its end lets the next question reach the keyring.
    const int nCallsBefore = late.m_nCalls;
    EXPECT_FALSE(vault.Read("pop.example.com ann", strKept));
    EXPECT_GT(late.m_nCalls, nCallsBefore) << trace.Text();

    bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
}
