// Remembered passwords in a real Secret Service (gnome-keyring-daemon on the
// test's own session bus): kept under "<server> <account>" of the service
// "velmora" with "Clave" empty, read back at the next start, removed when
// no longer remembered; a sealed "Clave" of an older store still works;
// without a keyring the sealed form in the store, as ever; and a read that
// does not wait keeps the event loop running while no keyring answers.
#include "CKeyringDaemon.h"

#include "app/CKeyringVault.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTraceRecorder.h"
#include "registry/CRegKey.h"
#include "settings/CPasswordStore.h"
#include "settings/CSettingsStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QTimer>

#include <optional>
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

// The settings and the password as a start of the program loads them
// (ERead::Now, or as the window does), stored as the form stores them.
struct CForm
{
    explicit CForm(CPasswordVault* pVault, CPasswordStore::ERead eRead = CPasswordStore::ERead::Now)
        : passwords(pVault)
    {
        record = store.Load();
        passwords.Load(record.account, eRead);
    }
    // Stores and waits for the keyring's answer.
    void Save()
    {
        store.Save(record, &passwords);
        EXPECT_TRUE(QTest::qWaitFor([&] { return passwords.Place() != CPasswordStore::EPlace::Waiting; }, 15000));
    }

    CSettingsStore store;
    CPasswordStore passwords;
    CSettingsRecord record;
};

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
    void TearDown() override
    {
        m_vault.Remove("pop.example.com ann");
        m_vault.Remove("mail.example.org ann");
    }

    // What a user's form would store: server, account, the password
    // remembered or not, in the keyring pVault or none.
    static void StoreForm(CPasswordVault* pVault, const std::string& strServer, const std::string& strPassword,
                          bool bRemember)
    {
        CForm form(pVault);
        form.record.account.strServer = strServer;
        form.record.account.strAccount = "ann";
        form.record.account.strPassword = strPassword;
        form.record.account.bRememberPassword = bRemember;
        form.Save();
    }

    static CKeyringDaemon* s_pDaemon;
    CTempStore m_store;
    CKeyringVault m_vault{QStringLiteral("velmora")};
};
CKeyringDaemon* Keyring::s_pDaemon = nullptr;
}  // namespace

TEST_F(Keyring, ARememberedPasswordLivesInTheKeyringAndNotInTheStore)
{
    ASSERT_TRUE(m_vault.IsAvailable());
    StoreForm(&m_vault, "pop.example.com", "s3cret pass", true);
    std::string strKept;
    ASSERT_TRUE(m_vault.Read("pop.example.com ann", strKept));
    EXPECT_EQ(strKept, "s3cret pass");
    // The store holds the empty text, sealed.
    EXPECT_EQ(StoredClave(), CSettingsStore::SealText(""));
    CTempStore::CloseConnection();

    // The next start reads it from the keyring: waiting for it, or as the
    // window does, without waiting.
    EXPECT_EQ(CForm(&m_vault).record.account.strPassword, "s3cret pass");
    {
        CForm later(&m_vault, CPasswordStore::ERead::Later);
        EXPECT_TRUE(later.passwords.IsKeptUnread());
        EXPECT_EQ(later.record.account.strPassword, "");
        std::optional<std::string> strRead;
        later.passwords.ReadKept([&](const std::string& strPassword) { strRead = strPassword; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return strRead.has_value(); }, 10000));
        EXPECT_FALSE(later.passwords.IsKeptUnread());
        EXPECT_EQ(*strRead, "s3cret pass");
    }

    // A changed server moves it under the new key.
    {
        CForm form(&m_vault);
        form.record.account.strServer = "mail.example.org";
        form.Save();
    }
    // The old entry goes without waiting for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_vault.Read("pop.example.com ann", strKept); }, 10000));
    ASSERT_TRUE(m_vault.Read("mail.example.org ann", strKept));
    EXPECT_EQ(strKept, "s3cret pass");

    // No longer remembered: out of the keyring, and not in the store either.
    {
        CForm form(&m_vault);
        form.record.account.bRememberPassword = false;
        form.Save();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_vault.Read("mail.example.org ann", strKept); }, 10000));
    EXPECT_EQ(StoredClave(), CSettingsStore::SealText(""));
    EXPECT_EQ(CForm(&m_vault).record.account.strPassword, "");
}

TEST_F(Keyring, ASealedClaveOfAnOlderStoreIsReadAndMovedToTheKeyring)
{
    // As an older Velmora or an import leaves it: the password sealed in "Clave".
    StoreForm(nullptr, "pop.example.com", "older secret", true);
    EXPECT_NE(StoredClave(), CSettingsStore::SealText(""));

    CForm form(&m_vault);
    EXPECT_EQ(form.record.account.strPassword, "older secret");
    form.Save();
    std::string strKept;
    ASSERT_TRUE(m_vault.Read("pop.example.com ann", strKept));
    EXPECT_EQ(strKept, "older secret");
    EXPECT_EQ(StoredClave(), CSettingsStore::SealText(""));
}

TEST(KeyringAbsent, WithoutAKeyringThePasswordIsSealedInTheStore)
{
    CTempStore store;
    CNoKeyring none;
    EXPECT_FALSE(none.IsAvailable());
    {
        CForm form(&none);
        form.record.account.strServer = "pop.example.com";
        form.record.account.strAccount = "ann";
        form.record.account.strPassword = "sealed one";
        form.record.account.bRememberPassword = true;
        form.Save();
        EXPECT_EQ(StoredClave(), CSettingsStore::SealText("sealed one"));
    }
    EXPECT_EQ(CForm(&none).record.account.strPassword, "sealed one");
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
    {
        CForm form(&refusing);
        form.record.account.strServer = "pop.example.com";
        form.record.account.strAccount = "ann";
        form.record.account.strPassword = "kept sealed";
        form.record.account.bRememberPassword = true;
        // Every check stores the form: the keyring is not waited for each time.
        for (int n = 0; n < 3; ++n)
            form.Save();
        EXPECT_EQ(refusing.m_nWrites, 1);
        EXPECT_EQ(StoredClave(), CSettingsStore::SealText("kept sealed"));
    }
    EXPECT_EQ(CForm(nullptr).record.account.strPassword, "kept sealed");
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
