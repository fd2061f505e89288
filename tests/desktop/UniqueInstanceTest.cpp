// One running copy per store on a session bus of the test's own: the names
// for an id and a store, a later copy handing over its command line, two
// stores running side by side, no bus, a stranger holding the name (silent,
// or refusing), a later copy that gave up, and calls the running copy must
// refuse without being held up by them.
#include "fixtures/CSessionBus.h"

#include "desktop/CUniqueInstance.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

extern CSessionBus* g_pSessionBus;

namespace
{
const QString ID = QStringLiteral("org.example.velmora");

// A connection of its own to the test's bus, as another process has.
QDBusConnection OwnConnection(const QString& strName)
{
    return QDBusConnection::connectToBus(g_pSessionBus->Address(), strName);
}

struct SLaterCopy
{
    CUniqueInstance::EClaim nClaim = CUniqueInstance::EClaim::NoBus;
    std::string strError;
    QString strUniqueName;  // its connection's name on the bus, gone once it has left
};

// A later copy: claims on a connection of its own from another thread (its
// claim blocks, while this thread's loop serves the running copy), then
// leaves the bus. bServe false: this thread does not run its loop meanwhile,
// so the running copy reads nothing until the later copy has left.
SLaterCopy ClaimAsLaterCopy(const SInstanceNames& names, const std::vector<std::string>& vecArgs, int nTimeoutMs,
                            bool bServe = true)
{
    static std::atomic<int> s_nCopies = 0;
    const QString strConnection = QStringLiteral("later-%1").arg(++s_nCopies);
    SLaterCopy later;
    std::atomic<bool> bDone = false;
    std::thread thread([&]() {
        {
            QDBusConnection bus = OwnConnection(strConnection);
            later.strUniqueName = bus.baseService();
            CUniqueInstance copy(bus, names);
            later.nClaim = copy.Claim(vecArgs, nTimeoutMs);
            later.strError = copy.Error();
        }
        QDBusConnection::disconnectFromBus(strConnection);
        bDone = true;
    });
    if (bServe)
    {
        EXPECT_TRUE(QTest::qWaitFor([&]() { return bDone.load(); }, nTimeoutMs + 20000));
    }
    thread.join();
    return later;
}

// What a running copy was handed.
struct SReceived
{
    std::vector<std::vector<std::string>> commandLines;
    int nActivations = 0;
};

void Record(CUniqueInstance& instance, SReceived& received)
{
    QObject::connect(&instance, &CUniqueInstance::CommandLineReceived,
                     [&received](const std::vector<std::string>& vecArgs) { received.commandLines.push_back(vecArgs); });
    QObject::connect(&instance, &CUniqueInstance::ActivateReceived, [&received]() { ++received.nActivations; });
}

// A stranger's object that takes every call and never answers.
class CSilentObject : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++m_nCalls;
        return true;
    }
    int m_nCalls = 0;
};

bool NameHasOwner(const QString& strName)
{
    // A blocking call: this thread's loop does not run meanwhile.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(strName).value();
}

QVariant ByteArrays(const QList<QByteArray>& arrays)
{
    QDBusArgument argument;
    argument.beginArray(QMetaType::fromType<QByteArray>());
    for (const QByteArray& array : arrays)
        argument << array;
    argument.endArray();
    return QVariant::fromValue(argument);
}

class UniqueInstance : public ::testing::Test
{
protected:
    // Each case has names of its own: one case's copies never meet another's.
    SInstanceNames Names() const { return SInstanceNames::For(ID, m_dir.filePath(QStringLiteral("store.sqlite3"))); }

    QTemporaryDir m_dir;
};
}  // namespace

TEST(UniqueInstanceNames, FromTheIdAndTheStoresCanonicalPath)
{
    struct SCase
    {
        const char* pszId;
        const char* pszService;
        const char* pszPath;
        const char* pszInterface;
    };
    const SCase cases[] = {
        {"org.example.velmora", "org.example.velmora", "/org/example/velmora", "org.example.velmora.Instance"},
        {"io.github.mail-watch.Velmora", "io.github.mail-watch.Velmora", "/io/github/mail_watch/Velmora",
         "io.github.mail_watch.Velmora.Instance"},
        {"_7zip.tools", "_7zip.tools", "/_7zip/tools", "_7zip.tools.Instance"},
    };
    for (const SCase& c : cases)
    {
        const SInstanceNames names = SInstanceNames::For(QString::fromLatin1(c.pszId), {});
        EXPECT_EQ(names.strService, QString::fromLatin1(c.pszService)) << c.pszId;
        EXPECT_EQ(names.strPath, QString::fromLatin1(c.pszPath)) << c.pszId;
        EXPECT_EQ(names.strInterface, QString::fromLatin1(c.pszInterface)) << c.pszId;
    }

    // A store of its own: one more element, a valid one, the same path.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real/velmora")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("link"))));
    const QString strStore = dir.filePath(QStringLiteral("real/velmora/store.sqlite3"));
    const SInstanceNames own = SInstanceNames::For(ID, strStore);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^org\\.example\\.velmora\\.store_[0-9a-f]{16}$"))
                    .match(own.strService)
                    .hasMatch())
        << own.strService.toStdString();
    EXPECT_EQ(own.strPath, QStringLiteral("/org/example/velmora"));
    // Every spelling of the one file is the one name, before the file is
    // made and after, and so is a folder not made yet before and after.
    const QString strSpellings[] = {
        dir.filePath(QStringLiteral("real/velmora/../velmora/store.sqlite3")),
        dir.filePath(QStringLiteral("link/velmora/store.sqlite3")),
        dir.filePath(QStringLiteral("real/./velmora//store.sqlite3")),
    };
    for (const QString& strSpelling : strSpellings)
        EXPECT_EQ(SInstanceNames::For(ID, strSpelling).strService, own.strService) << strSpelling.toStdString();
    QFile file(strStore);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(SInstanceNames::For(ID, dir.filePath(QStringLiteral("link/velmora/store.sqlite3"))).strService,
              own.strService);
    const QString strLater = dir.filePath(QStringLiteral("link/new/store.sqlite3"));
    const QString strNameBefore = SInstanceNames::For(ID, strLater).strService;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real/new")));
    EXPECT_EQ(SInstanceNames::For(ID, dir.filePath(QStringLiteral("real/new/store.sqlite3"))).strService, strNameBefore);
    // Another file, another name; the default store, the id itself.
    EXPECT_NE(SInstanceNames::For(ID, dir.filePath(QStringLiteral("real/velmora/other.sqlite3"))).strService,
              own.strService);
    EXPECT_NE(strNameBefore, own.strService);
}

TEST_F(UniqueInstance, ALaterCopyHandsOverItsCommandLineAndTheFirstActs)
{
    CUniqueInstance first(QDBusConnection::sessionBus(), Names());
    SReceived received;
    Record(first, received);
    ASSERT_EQ(first.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << first.Error();
    EXPECT_TRUE(NameHasOwner(Names().strService));

    const std::vector<std::vector<std::string>> commandLines = {
        {"velmora", "-m"},
        // Every byte as it was: empty, spaces, UTF-8 and bytes that are not.
        {"velmora", "", "two words", "\xC3\xA9", "\xFF\xFE-platform", "-style=fusion"},
        {},
    };
    for (const std::vector<std::string>& vecArgs : commandLines)
    {
        const SLaterCopy later = ClaimAsLaterCopy(Names(), vecArgs, 5000);
        EXPECT_EQ(later.nClaim, CUniqueInstance::EClaim::HandedOver) << later.strError;
    }
    // Answered before it is acted on: what was handed over is in by now or
    // at the loop's next turn.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return received.commandLines.size() == commandLines.size(); }, 5000));
    EXPECT_EQ(received.commandLines, commandLines);
    EXPECT_EQ(received.nActivations, 0);
}

TEST_F(UniqueInstance, TwoStoresHaveTwoNamesAndBothRun)
{
    const SInstanceNames other = SInstanceNames::For(ID, m_dir.filePath(QStringLiteral("other.sqlite3")));
    ASSERT_NE(other.strService, Names().strService);
    CUniqueInstance first(QDBusConnection::sessionBus(), Names());
    ASSERT_EQ(first.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << first.Error();
    // The other store's copy runs in a process of its own: a connection of its own.
    QDBusConnection beside = OwnConnection(QStringLiteral("beside"));
    {
        CUniqueInstance second(beside, other);
        EXPECT_EQ(second.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << second.Error();
        EXPECT_TRUE(NameHasOwner(other.strService));
    }
    // An owner that ends gives its name back; the next copy owns it.
    EXPECT_FALSE(NameHasOwner(other.strService));
    {
        CUniqueInstance next(beside, other);
        EXPECT_EQ(next.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << next.Error();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("beside"));
}

TEST_F(UniqueInstance, WithoutABusTheCopyRunsAlone)
{
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velmora-test-bus"),
                                                            QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    CUniqueInstance alone(nowhere, Names());
    EXPECT_EQ(alone.Claim({"velmora"}), CUniqueInstance::EClaim::NoBus);
    EXPECT_NE(alone.Error().find("no session bus"), std::string::npos) << alone.Error();
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

TEST_F(UniqueInstance, AStrangerHoldingTheNameDelaysALaterCopyOnlySoLong)
{
    struct SCase
    {
        const char* pszName;
        bool bSilent;          // takes calls and never answers; else answers that it has no such object
        const char* pszSaid;   // in what the later copy says
    };
    const SCase cases[] = {
        {"Silent", true, "did not answer"},
        {"Refusing", false, "belongs to a program that did not take the command line"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const QString strConnection = QStringLiteral("stranger-") + QString::fromLatin1(c.pszName);
        QDBusConnection stranger = OwnConnection(strConnection);
        CSilentObject silent;
        if (c.bSilent)
        {
            ASSERT_TRUE(stranger.registerVirtualObject(Names().strPath, &silent, QDBusConnection::SingleNode));
        }
        ASSERT_TRUE(stranger.registerService(Names().strService));

        const SLaterCopy later = ClaimAsLaterCopy(Names(), {"velmora"}, 1000);
        EXPECT_EQ(later.nClaim, CUniqueInstance::EClaim::NoAnswer);
        EXPECT_NE(later.strError.find(c.pszSaid), std::string::npos) << later.strError;
        if (c.bSilent)
        {
            EXPECT_EQ(silent.m_nCalls, 1);
        }
        stranger.unregisterObject(Names().strPath);
        stranger.unregisterService(Names().strService);
        QDBusConnection::disconnectFromBus(strConnection);
    }
}

TEST_F(UniqueInstance, WhatALaterCopyThatGaveUpAskedIsNotDone)
{
    CUniqueInstance first(QDBusConnection::sessionBus(), Names());
    SReceived received;
    Record(first, received);
    ASSERT_EQ(first.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << first.Error();

    // The running copy is busy (this thread's loop does not run) while a
    // later copy waits, gives up and leaves.
    const SLaterCopy gaveUp = ClaimAsLaterCopy(Names(), {"velmora", "--gave-up"}, 300, false);
    EXPECT_EQ(gaveUp.nClaim, CUniqueInstance::EClaim::NoAnswer) << gaveUp.strError;
    ASSERT_FALSE(gaveUp.strUniqueName.isEmpty());
    for (int n = 0; n < 1000 && NameHasOwner(gaveUp.strUniqueName); ++n)
        QThread::msleep(10);
    ASSERT_FALSE(NameHasOwner(gaveUp.strUniqueName));

    // Requests are read in order: by the time the next copy's command line
    // is in, the one before has been dropped.
    const SLaterCopy next = ClaimAsLaterCopy(Names(), {"velmora", "--next"}, 5000);
    EXPECT_EQ(next.nClaim, CUniqueInstance::EClaim::HandedOver) << next.strError;
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !received.commandLines.empty(); }, 5000));
    EXPECT_EQ(received.commandLines, (std::vector<std::vector<std::string>>{{"velmora", "--next"}}));
}

TEST_F(UniqueInstance, CallsOutOfShapeAreRefusedAndTheCopyStillServes)
{
    CUniqueInstance first(QDBusConnection::sessionBus(), Names());
    SReceived received;
    Record(first, received);
    ASSERT_EQ(first.Claim({"velmora"}), CUniqueInstance::EClaim::Owner) << first.Error();
    const SInstanceNames names = Names();
    QDBusConnection peer = OwnConnection(QStringLiteral("peer"));

    const QByteArray strMost(CUniqueInstance::MAX_COMMAND_LINE - 7, 'a');  // with "velmora": the most there may be
    QList<QByteArray> tooMany(CUniqueInstance::MAX_ARGUMENTS + 1, QByteArrayLiteral("-m"));
    struct SCase
    {
        const char* pszName;
        QString strInterface;
        QString strMember;
        QVariantList arguments;
        const char* pszError;  // nullptr: taken
        std::vector<std::string> vecTaken;
        int nActivations;
    };
    const QString strApplication = QStringLiteral("org.freedesktop.Application");
    const SCase cases[] = {
        {"Strings", names.strInterface, QStringLiteral("CommandLine"),
         {QStringList{QStringLiteral("velmora")}, QVariantMap()}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        {"NoPlatformData", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays({"velmora"})}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        {"TooManyArguments", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays(tooMany), QVariantMap()}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        {"TooManyBytes", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays({"velmora", strMost + 'a'}), QVariantMap()}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        {"ZeroByteInside", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays({"velmora", QByteArray("-m\0-x", 5)}), QVariantMap()}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        {"UnknownMethod", names.strInterface, QStringLiteral("Quit"), {}, "org.freedesktop.DBus.Error.UnknownMethod", {}, 0},
        {"Open", strApplication, QStringLiteral("Open"),
         {QStringList{QStringLiteral("file:///etc/passwd")}, QVariantMap()}, "org.freedesktop.DBus.Error.NotSupported", {}, 0},
        {"ActivateWithoutData", strApplication, QStringLiteral("Activate"), {}, "org.freedesktop.DBus.Error.InvalidArgs", {}, 0},
        // What is taken: the most bytes there may be, GLib's byte strings
        // (each with its zero byte), Activate.
        {"TheMostBytes", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays({"velmora", strMost}), QVariantMap()}, nullptr, {"velmora", strMost.toStdString()}, 0},
        {"GLibByteStrings", names.strInterface, QStringLiteral("CommandLine"),
         {ByteArrays({QByteArray("velmora", 8), QByteArray("-m", 3)}), QVariantMap{{QStringLiteral("cwd"), QByteArray("/")}}},
         nullptr, {"velmora", "-m"}, 0},
        {"Activate", strApplication, QStringLiteral("Activate"),
         {QVariantMap{{QStringLiteral("activation-token"), QStringLiteral("x")}}}, nullptr, {}, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        received = {};
        QDBusMessage call = QDBusMessage::createMethodCall(names.strService, names.strPath, c.strInterface, c.strMember);
        call.setArguments(c.arguments);
        QDBusPendingCall pending = peer.asyncCall(call, 5000);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return pending.isFinished(); }, 10000));
        if (c.pszError != nullptr)
        {
            EXPECT_TRUE(pending.isError());
            EXPECT_EQ(pending.error().name().toStdString(), c.pszError) << pending.error().message().toStdString();
        }
        else
        {
            EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
        }
        QCoreApplication::processEvents();
        if (c.vecTaken.empty())
        {
            EXPECT_TRUE(received.commandLines.empty());
        }
        else
        {
            EXPECT_EQ(received.commandLines, std::vector<std::vector<std::string>>{c.vecTaken});
        }
        EXPECT_EQ(received.nActivations, c.nActivations);
    }

    // A burst: every call is answered, none is left waiting, and only what
    // was answered as taken is acted on.
    constexpr int BURST = 3 * CUniqueInstance::MAX_WAITING;
    received = {};
    std::vector<QDBusPendingCall> burst;
    for (int n = 0; n < BURST; ++n)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(names.strService, names.strPath, names.strInterface, QStringLiteral("CommandLine"));
        call << ByteArrays({"velmora", QByteArray::number(n)}) << QVariantMap();
        burst.push_back(peer.asyncCall(call, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() { return std::all_of(burst.begin(), burst.end(), [](const QDBusPendingCall& c) { return c.isFinished(); }); },
        20000));
    std::size_t nTaken = 0;
    for (const QDBusPendingCall& call : burst)
    {
        if (call.isError())
        {
            EXPECT_EQ(call.error().type(), QDBusError::LimitsExceeded) << call.error().message().toStdString();
        }
        else
        {
            ++nTaken;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_GE(nTaken, static_cast<std::size_t>(CUniqueInstance::MAX_WAITING));
    EXPECT_EQ(received.commandLines.size(), nTaken);

    // And a later copy still gets through.
    const SLaterCopy later = ClaimAsLaterCopy(names, {"velmora"}, 5000);
    EXPECT_EQ(later.nClaim, CUniqueInstance::EClaim::HandedOver) << later.strError;
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
}
