// One running copy of a program per store, through the session bus. The
// first copy owns a well-known name (DBUS_NAME_FLAG_DO_NOT_QUEUE: it owns it
// now or not at all) and serves one object under it; a later copy finds the
// name taken, hands its command line to the owner and leaves. The bus frees
// the name when its owner ends, however it ends.
//
// The names, from the program's id (a D-Bus name such as org.example.velmora):
//   well-known name  the id, for the program's default store; for a store of
//                    its own, the id with one more element, "store_" and the
//                    first 16 hexadecimal digits of the SHA-256 of the
//                    store's canonical path (org.example.velmora.store_3f…),
//                    so that copies on two stores both run
//   object path      the id's elements as path elements, '-' as '_'
//                    (/org/example/velmora), the same for every store
//   interface        the id ('-' as '_') and ".Instance"
//
// The object's methods:
//   org.freedesktop.Application.Activate(a{sv} platform_data)
//       what a plain start does (a desktop's launcher may call it);
//       Open and ActivateAction answer NotSupported: no files, no actions
//   ID.Instance.CommandLine(aay arguments, a{sv} platform_data)
//       a later copy's command line, the program's name first, each
//       argument as its bytes (one zero byte at its end, as GLib's byte
//       strings have, is dropped): at most MAX_ARGUMENTS arguments, of at
//       most MAX_COMMAND_LINE bytes together, no zero byte inside one;
//       anything else is answered InvalidArgs and dropped
// platform_data is taken and not read. A request is acted on and answered
// only while its sender is still on the bus: what a later copy that gave up
// waiting asked is not done afterwards.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

// The names a copy owns and serves, for an id and a store.
struct SInstanceNames
{
    QString strService;
    QString strPath;
    QString strInterface;

    // strId: a valid D-Bus name of two elements or more (the build checks
    // the program's). strStorePath: empty for the program's default store,
    // else the store's file (its canonical path is taken, also for a file or
    // folders not made yet).
    static SInstanceNames For(const QString& strId, const QString& strStorePath);
};

class CUniqueInstance : public QObject
{
    Q_OBJECT

public:
    enum class EClaim
    {
        Owner,       // this copy runs; later ones reach it
        HandedOver,  // another copy runs and has taken the command line
        NoAnswer,    // the name is held, but nobody took the command line: Error() says what
                     // happened, in the user's language (for the terminal)
        NoBus,       // no session bus, or it refused the name: run alone; Error() says why (for
                     // the trace, in English)
    };

    static constexpr int MAX_ARGUMENTS = 256;
    static constexpr int MAX_COMMAND_LINE = 64 * 1024;
    // Requests whose sender is being looked for on the bus; more at once are
    // answered LimitsExceeded.
    static constexpr int MAX_WAITING = 8;

    // bus: the session bus (a test's own connection in tests).
    CUniqueInstance(const QDBusConnection& bus, SInstanceNames names, QObject* pParent = nullptr);
    // An owner gives its name back.
    ~CUniqueInstance() override;
    CUniqueInstance(const CUniqueInstance&) = delete;
    CUniqueInstance& operator=(const CUniqueInstance&) = delete;

    // Becomes the running copy, or hands vecArgs to the copy that runs and
    // waits at most nTimeoutMs in all for the bus and for that copy. Blocks
    // (no events are handled meanwhile); requests reach an owner through the
    // event loop.
    EClaim Claim(const std::vector<std::string>& vecArgs, int nTimeoutMs = 5000);

    const std::string& Error() const { return m_strError; }
    const SInstanceNames& Names() const { return m_names; }

signals:
    // A later copy's command line, as it handed it over (already answered).
    void CommandLineReceived(const std::vector<std::string>& vecArgs);
    // org.freedesktop.Application.Activate (already answered).
    void ActivateReceived();

private:
    class CBusObject;
    friend class CBusObject;

    EClaim HandOver(const std::vector<std::string>& vecArgs, int nTimeoutMs, bool& bOwnerGone);
    void Unregister();

    QDBusConnection m_bus;
    SInstanceNames m_names;
    std::string m_strError;
    CBusObject* m_pObject = nullptr;  // a child of this object
    bool m_bRegistered = false;
    bool m_bOwner = false;
};
