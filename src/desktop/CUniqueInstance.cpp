/*
 * Keeps one running copy per bus name, which may include a hash of the store's path. Claim puts an
 * object on the session bus and asks for the name: the first copy becomes the owner, a later one
 * passes its command line to the owner through HandOver. In the owner, CBusObject checks each
 * call, makes sure that the caller is still on the bus, answers, and then emits ActivateReceived
 * or CommandLineReceived. Claim blocks its caller up to a time limit, while the serving side works
 * only when the owner's event loop runs.
 */
#include "desktop/CUniqueInstance.h"

#include "core/CTrace.h"
#include "uitext/UiText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
const QString BUS_SERVICE = QStringLiteral("org.freedesktop.DBus");
const QString BUS_PATH = QStringLiteral("/org/freedesktop/DBus");
const QString APPLICATION_INTERFACE = QStringLiteral("org.freedesktop.Application");

// RequestName's flag and the answers the bus daemon gives to it.
constexpr uint NAME_FLAG_DO_NOT_QUEUE = 4;
// Answer 2, "in queue", is left out because the flag above rules it out; Claim would treat it as a
// refusal.
constexpr uint NAME_PRIMARY_OWNER = 1;
constexpr uint NAME_EXISTS = 3;
constexpr uint NAME_ALREADY_OWNER = 4;

// How often a later copy asks for the name again when its owner left
// between the answer "taken" and the hand-over.
constexpr int MAX_CLAIM_TRIES = 3;

// The longest an owner waits for the bus to take its name back.
constexpr int RELEASE_TIMEOUT_MS = 1000;

// The hexadecimal digits of the store's hash in the name's last element.
constexpr int STORE_HASH_DIGITS = 16;

// The context has to be the one that the QT_TRANSLATE_NOOP marks in Claim and HandOver give, or
// the translation is not found.
QString Text(const char* pszText)
{
    return QCoreApplication::translate("CUniqueInstance", pszText);
}

// The absolute path with every part that exists resolved (symbolic links,
// "." and ".."), and the parts not made yet as written, so that a store's
// path names the same file before and after the file is made.
QString CanonicalPath(const QString& strPath)
{
    // Walks up from the full path until a part exists, collecting the missing parts in strRest.
    // With /home/link pointing to /data and no folder "new" in it, /home/link/new/s.db first gives
    // "s.db", then "new/s.db" as the rest, and the result is /data/new/s.db.
    const QString strAbsolute = QDir::cleanPath(QFileInfo(strPath).absoluteFilePath());
    QString strExisting = strAbsolute;
    QString strRest;
    for (;;)
    {
        // Empty for a path that does not exist, which is what drives the loop upwards.
        const QString strCanonical = QFileInfo(strExisting).canonicalFilePath();
        if (!strCanonical.isEmpty())
            return strRest.isEmpty() ? strCanonical : QDir::cleanPath(strCanonical + QLatin1Char('/') + strRest);
        const qsizetype nSlash = strExisting.lastIndexOf(QLatin1Char('/'));
        // Ends the walk at the root, which has no parent to try.
        if (nSlash < 0 || strExisting == QLatin1String("/"))
            return strAbsolute;
        const QString strLast = strExisting.mid(nSlash + 1);
        strRest = strRest.isEmpty() ? strLast : strLast + QLatin1Char('/') + strRest;
        // For "/new" the part left of the slash is empty, so the root is written out.
        strExisting = nSlash == 0 ? QStringLiteral("/") : strExisting.left(nSlash);
    }
}

// The kinds of error that mean "no answer in time", as against an answer that says no; HandOver
// words its message by this.
bool IsTimeout(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

// An error may come without a text; its name is then the only thing to show.
std::string ErrorText(const QDBusError& error)
{
    return FromUiText(error.message().isEmpty() ? error.name() : error.message());
}
}

// Only the bus name tells stores apart; path and interface are the same for each store of a
// program. "org.example.My-App" with a store gives the service "org.example.My-App.store_" and 16
// digits, the path "/org/example/My_App" and the interface "org.example.My_App.Instance". Without
// a store path the service is the plain id.
SInstanceNames SInstanceNames::For(const QString& strId, const QString& strStorePath)
{
    SInstanceNames names;
    names.strService = strId;
    if (!strStorePath.isEmpty())
    {
        // The canonical path is hashed, so two spellings of one file lead to one name. Changing
        // the hash, its input or its length would let an older and a newer copy run side by side
        // on one store.
        const QByteArray hash =
            QCryptographicHash::hash(QFile::encodeName(CanonicalPath(strStorePath)), QCryptographicHash::Sha256);
        // The prefix also keeps the element from starting with a digit, which a bus name does not
        // allow.
        names.strService += QStringLiteral(".store_") + QString::fromLatin1(hash.toHex().left(STORE_HASH_DIGITS));
    }
    // Path and interface elements allow no '-'; a bus name's elements do.
    QString strPlain = strId;
    strPlain.replace(QLatin1Char('-'), QLatin1Char('_'));
    names.strPath = QLatin1Char('/') + QString(strPlain).replace(QLatin1Char('.'), QLatin1Char('/'));
    names.strInterface = strPlain + QStringLiteral(".Instance");
    return names;
}

// The object under the name: every call is checked here, on the event loop,
// and answered without waiting for anyone but the bus itself.
class CUniqueInstance::CBusObject : public QDBusVirtualObject
{
public:
    // A child of its owner, so the plain pointer back stays valid as long as the object is used.
    explicit CBusObject(CUniqueInstance* pOwner) : QDBusVirtualObject(pOwner), m_pOwner(pOwner) {}

    QString introspect(const QString& strPath) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool HasSignature(const QDBusMessage& message, const QDBusConnection& connection, const QString& strSignature);
    void Refuse(const QDBusMessage& message, const QDBusConnection& connection, QDBusError::ErrorType nType,
                const QString& strText);
    void ActWhileSenderIsThere(const QDBusMessage& message, const QDBusConnection& connection,
                               std::function<void()> fnAct);

    CUniqueInstance* m_pOwner;
    // Requests whose sender is being looked for at the moment; ActWhileSenderIsThere keeps it at
    // MAX_WAITING or below.
    int m_nWaiting = 0;
};

// Describes the methods to callers that ask. The text is not tied to handleMessage, so a change to
// a method or its signature has to be made in both.
QString CUniqueInstance::CBusObject::introspect(const QString& strPath) const
{
    if (strPath != m_pOwner->m_names.strPath)
        return {};
    return QStringLiteral(
               "  <interface name=\"org.freedesktop.Application\">\n"
               "    <method name=\"Activate\">\n"
               "      <arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>\n"
               "    </method>\n"
               "    <method name=\"Open\">\n"
               "      <arg type=\"as\" name=\"uris\" direction=\"in\"/>\n"
               "      <arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>\n"
               "    </method>\n"
               "    <method name=\"ActivateAction\">\n"
               "      <arg type=\"s\" name=\"action_name\" direction=\"in\"/>\n"
               "      <arg type=\"av\" name=\"parameter\" direction=\"in\"/>\n"
               "      <arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>\n"
               "    </method>\n"
               "  </interface>\n"
               "  <interface name=\"%1\">\n"
               "    <method name=\"CommandLine\">\n"
               "      <arg type=\"aay\" name=\"arguments\" direction=\"in\"/>\n"
               "      <arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>\n"
               "    </method>\n"
               "  </interface>\n")
        .arg(m_pOwner->m_names.strInterface);
}

// False leaves the message to Qt D-Bus, true says that it is dealt with here, even when the answer
// is sent later. A path that returns true without an answer or a refusal would leave the sender
// waiting until its timeout.
bool CUniqueInstance::CBusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString strInterface = message.interface();
    const QString strMember = message.member();
    // Introspection, properties and ping are Qt D-Bus's own to answer.
    if (strInterface.startsWith(QStringLiteral("org.freedesktop.DBus.")) ||
        (strInterface.isEmpty() && (strMember == QLatin1String("Introspect") || strMember == QLatin1String("Ping") ||
                                    strMember == QLatin1String("GetMachineId") || strMember == QLatin1String("Get") ||
                                    strMember == QLatin1String("GetAll") || strMember == QLatin1String("Set"))))
        return false;

    // D-Bus lets a caller leave the interface out; the method's name alone then decides, so both
    // are true.
    const bool bApplication = strInterface.isEmpty() || strInterface == APPLICATION_INTERFACE;
    const bool bInstance = strInterface.isEmpty() || strInterface == m_pOwner->m_names.strInterface;
    CUniqueInstance* pOwner = m_pOwner;
    if (bApplication && strMember == QLatin1String("Activate"))
    {
        // A wrong signature has already been answered by HasSignature, so the message counts as
        // handled either way.
        if (HasSignature(message, connection, QStringLiteral("a{sv}")))
            ActWhileSenderIsThere(message, connection, [pOwner]() { emit pOwner->ActivateReceived(); });
        return true;
    }
    if (bApplication && (strMember == QLatin1String("Open") || strMember == QLatin1String("ActivateAction")))
    {
        // Both methods belong to org.freedesktop.Application, so they get a reason of their own
        // instead of "no method", whatever arguments they carry.
        Refuse(message, connection, QDBusError::NotSupported,
               strMember == QLatin1String("Open") ? QStringLiteral("this program opens no files")
                                                  : QStringLiteral("this program has no actions"));
        return true;
    }
    if (bInstance && strMember == QLatin1String("CommandLine"))
    {
        if (!HasSignature(message, connection, QStringLiteral("aaya{sv}")))
            return true;
        std::vector<std::string> vecArgs;
        std::size_t nBytes = 0;
        QString strWrong;
        // The array is still in its wire form here and is read element by element, so the limits
        // apply while it is unpacked. The signature check above makes sure that it is an array of
        // byte strings.
        const QDBusArgument arguments = message.arguments().at(0).value<QDBusArgument>();
        // Every beginArray has its endArray, also when the arguments are refused.
        arguments.beginArray();
        while (!arguments.atEnd() && strWrong.isEmpty())
        {
            QByteArray argument;
            arguments >> argument;
            // GLib's byte strings carry their C string's end.
            if (argument.endsWith('\0'))
                argument.chop(1);
            // Counted without the end zero: "--show" sent with one is seven bytes and adds six.
            nBytes += static_cast<std::size_t>(argument.size());
            // Checked before the argument is stored: number MAX_ARGUMENTS is still taken and the
            // next one refused, and a total of exactly MAX_COMMAND_LINE bytes passes. The first
            // fault ends the loop, so nothing of a refused command line is acted on.
            if (vecArgs.size() >= static_cast<std::size_t>(MAX_ARGUMENTS))
                strWrong = QStringLiteral("at most %1 arguments").arg(MAX_ARGUMENTS);
            else if (nBytes > static_cast<std::size_t>(MAX_COMMAND_LINE))
                strWrong = QStringLiteral("at most %1 bytes of arguments").arg(MAX_COMMAND_LINE);
            else if (argument.contains('\0'))
                strWrong = QStringLiteral("no zero byte inside an argument");
            else
                vecArgs.emplace_back(argument.constData(), static_cast<std::size_t>(argument.size()));
        }
        arguments.endArray();
        if (!strWrong.isEmpty())
        {
            Refuse(message, connection, QDBusError::InvalidArgs, QStringLiteral("CommandLine takes ") + strWrong);
            return true;
        }
        // The signal is emitted only after the bus has answered, when this function has long
        // returned, so the arguments move into the closure.
        ActWhileSenderIsThere(message, connection,
                              [pOwner, vecArgs = std::move(vecArgs)]() { emit pOwner->CommandLineReceived(vecArgs); });
        return true;
    }
    // Also reached by a known method under the wrong interface, such as Activate under the
    // program's own one.
    Refuse(message, connection, QDBusError::UnknownMethod,
           QStringLiteral("no method %1 in interface %2 at %3")
               .arg(strMember, strInterface.isEmpty() ? QStringLiteral("(any)") : strInterface, message.path()));
    return true;
}

// Compares the whole signature as text, with the arguments run together: CommandLine's two are
// "aaya{sv}". On a mismatch it sends the refusal itself, so a caller only has to stop.
bool CUniqueInstance::CBusObject::HasSignature(const QDBusMessage& message, const QDBusConnection& connection,
                                               const QString& strSignature)
{
    if (message.signature() == strSignature)
        return true;
    Refuse(message, connection, QDBusError::InvalidArgs,
           QStringLiteral("%1 takes (%2), not (%3)").arg(message.member(), strSignature, message.signature()));
    return false;
}

// Each refusal is traced, but an error goes back only when the sender wants a reply.
void CUniqueInstance::CBusObject::Refuse(const QDBusMessage& message, const QDBusConnection& connection,
                                         QDBusError::ErrorType nType, const QString& strText)
{
    CTrace::Write("instance", FromUiText(QStringLiteral("refused %1 from %2: %3")
                                             .arg(message.member(), message.service(), strText)));
    if (message.isReplyRequired())
        connection.send(message.createErrorReply(nType, strText));
}

// The sender is looked for on the bus (an asynchronous call, answered by the
// bus itself) before anything is done: a later copy that gave up waiting has
// left the bus by the time its request is read, and what it asked is dropped.
void CUniqueInstance::CBusObject::ActWhileSenderIsThere(const QDBusMessage& message, const QDBusConnection& connection,
                                                        std::function<void()> fnAct)
{
    // Each waiting request keeps its message and arguments in memory, so their number is bounded.
    // The test comes before the count goes up, so MAX_WAITING itself can be reached but not
    // passed.
    if (m_nWaiting >= MAX_WAITING)
    {
        Refuse(message, connection, QDBusError::LimitsExceeded, QStringLiteral("too many requests at once"));
        return;
    }
    QDBusMessage query =
        QDBusMessage::createMethodCall(BUS_SERVICE, BUS_PATH, BUS_SERVICE, QStringLiteral("NameHasOwner"));
    // On a received message this is the sender's unique name, such as ":1.42". The bus does not
    // give such a name out twice, so a "yes" means this very sender.
    query << message.service();
    // A child of this object: if the object goes first, the watcher goes with it and the action
    // does not run.
    auto* pWatcher = new QDBusPendingCallWatcher(connection.asyncCall(query), this);
    ++m_nWaiting;
    // Message and connection are captured by value, because the references end with this call and
    // the answer comes later.
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, message, connection, fnAct = std::move(fnAct)](QDBusPendingCallWatcher* pDone) {
                // Comes before the early return below, so failed and dropped requests free their
                // place too; otherwise the limit would fill up for good.
                --m_nWaiting;
                pDone->deleteLater();
                const QDBusPendingReply<bool> there = *pDone;
                // A query that failed counts like a sender that left: in doubt nothing is done.
                if (!there.isValid() || !there.value())
                {
                    CTrace::Write("instance", FromUiText(QStringLiteral("dropped %1 from %2: it has left the bus")
                                                             .arg(message.member(), message.service())));
                    return;
                }
                // Answered before it is acted on: what it asks may take a
                // while (a window to show), and the sender waits for the answer.
                if (message.isReplyRequired())
                    connection.send(message.createReply());
                fnAct();
            });
}

// Only builds the object; nothing is on the bus until Claim registers it.
CUniqueInstance::CUniqueInstance(const QDBusConnection& bus, SInstanceNames names, QObject* pParent)
    : QObject(pParent), m_bus(bus), m_names(std::move(names)), m_pObject(new CBusObject(this))
{
}

CUniqueInstance::~CUniqueInstance()
{
    // The bus frees the name with the connection anyway; given back here, it
    // is free at once for a copy in the same process (tests), and a bus that
    // does not answer holds the end up for a moment only.
    if (m_bOwner)
    {
        QDBusMessage release =
            QDBusMessage::createMethodCall(BUS_SERVICE, BUS_PATH, BUS_SERVICE, QStringLiteral("ReleaseName"));
        release << m_names.strService;
        m_bus.call(release, QDBus::Block, RELEASE_TIMEOUT_MS);
    }
    // After the name is given back, the reverse of the order in Claim: while the name is held,
    // there is an object to answer under it.
    Unregister();
}

// May be called more than once, as after a failed Claim and again in the destructor; the flag
// makes the second call do nothing.
void CUniqueInstance::Unregister()
{
    if (m_bRegistered)
        m_bus.unregisterObject(m_names.strPath);
    m_bRegistered = false;
}

// Owner means that this copy should run on and serve; HandedOver that another copy took the
// command line. NoBus and NoAnswer leave the reason in m_strError. The object stays registered
// only for Owner. nTimeoutMs covers all tries together, not each one.
CUniqueInstance::EClaim CUniqueInstance::Claim(const std::vector<std::string>& vecArgs, int nTimeoutMs)
{
    m_strError.clear();
    if (!m_bus.isConnected())
    {
        m_strError = "no session bus: " + FromUiText(m_bus.lastError().message());
        return EClaim::NoBus;
    }
    // The object is there before the name: a later copy that finds the name
    // taken finds what it calls.
    if (!m_bRegistered)
        m_bRegistered = m_bus.registerVirtualObject(m_names.strPath, m_pObject, QDBusConnection::SingleNode);
    if (!m_bRegistered)
    {
        m_strError = "cannot serve " + FromUiText(m_names.strPath) + " on the session bus";
        return EClaim::NoBus;
    }

    // One clock for all tries: with 5000 ms given and 1200 ms used by the first round, the second
    // starts with 3800.
    QElapsedTimer clock;
    clock.start();
    for (int nTry = 0; nTry < MAX_CLAIM_TRIES; ++nTry)
    {
        const int nLeft = nTimeoutMs - static_cast<int>(clock.elapsed());
        QDBusMessage request =
            QDBusMessage::createMethodCall(BUS_SERVICE, BUS_PATH, BUS_SERVICE, QStringLiteral("RequestName"));
        request << m_names.strService << NAME_FLAG_DO_NOT_QUEUE;
        // At least 1 ms, because D-Bus takes a timeout of -1 as its own much longer default, so
        // time used up could turn into a long wait.
        const QDBusMessage reply = m_bus.call(request, QDBus::Block, std::max(nLeft, 1));
        // An empty reply gives 0 here, which is none of the accepted answers and so ends as a
        // refusal below.
        const uint nAnswer = reply.arguments().value(0).toUInt();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u") ||
            (nAnswer != NAME_PRIMARY_OWNER && nAnswer != NAME_ALREADY_OWNER && nAnswer != NAME_EXISTS))
        {
            const QString strWhy = reply.type() == QDBusMessage::ErrorMessage
                                       ? reply.errorMessage()
                                       : QStringLiteral("answer %1").arg(nAnswer);
            m_strError = FromUiText(QStringLiteral("the session bus refused the name %1: %2").arg(m_names.strService, strWhy));
            Unregister();
            return EClaim::NoBus;
        }
        // "Already owner" comes when this connection claims the name a second time, and counts as
        // success.
        if (nAnswer != NAME_EXISTS)
        {
            m_bOwner = true;
            return EClaim::Owner;
        }
        bool bOwnerGone = false;
        // HandOver gets what is left of the time. Only an owner that has gone leads to another
        // try, since the name may now be free; any other outcome is final.
        const EClaim nClaim = HandOver(vecArgs, nTimeoutMs - static_cast<int>(clock.elapsed()), bOwnerGone);
        if (!bOwnerGone)
        {
            Unregister();
            return nClaim;
        }
    }
    // Each of the tries found the name taken and then its owner gone.
    m_strError = FromUiText(
        Text(QT_TRANSLATE_NOOP("CUniqueInstance", "the name %1 keeps changing hands on the session bus"))
            .arg(m_names.strService));
    Unregister();
    return EClaim::NoAnswer;
}

// Sends CommandLine to the name's owner and blocks for the reply. bOwnerGone is set only when
// nobody holds the name any more; the value returned then is not used by Claim, and m_strError is
// left alone.
CUniqueInstance::EClaim CUniqueInstance::HandOver(const std::vector<std::string>& vecArgs, int nTimeoutMs,
                                                  bool& bOwnerGone)
{
    bOwnerGone = false;
    const auto fnNoAnswer = [this]() {
        m_strError =
            FromUiText(Text(QT_TRANSLATE_NOOP("CUniqueInstance", "another copy runs for this store but did not answer")));
        return EClaim::NoAnswer;
    };
    // Without time left no call is made, for the outcome of one could not be awaited.
    if (nTimeoutMs <= 0)
        return fnNoAnswer();
    // Built by hand as an array of byte arrays, so arguments need not be valid UTF-8. The element
    // type is given up front, so an empty command line still has the signature "aay".
    QDBusArgument arguments;
    arguments.beginArray(QMetaType::fromType<QByteArray>());
    for (const std::string& strArg : vecArgs)
        arguments << QByteArray(strArg.data(), static_cast<qsizetype>(strArg.size()));
    arguments.endArray();
    QDBusMessage call = QDBusMessage::createMethodCall(m_names.strService, m_names.strPath, m_names.strInterface,
                                                       QStringLiteral("CommandLine"));
    // The empty map stands for platform_data and cannot be left out: the receiver insists on
    // "aaya{sv}".
    call << QVariant::fromValue(arguments) << QVariantMap();
    // Only a copy that runs is asked: the bus starts nothing for the name.
    call.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, nTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return EClaim::HandedOver;
    const QDBusError error(reply);
    // The owner left after RequestName had said "taken"; this is the case that Claim tries again.
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
    {
        bOwnerGone = true;
        return EClaim::NoAnswer;
    }
    if (IsTimeout(error) || reply.type() != QDBusMessage::ErrorMessage)
        return fnNoAnswer();
    // Somebody holds the name and answered with an error, for example another program without a
    // CommandLine method, or a copy that refused the arguments; its text goes into the message.
    m_strError = FromUiText(Text(QT_TRANSLATE_NOOP("CUniqueInstance", "the name %1 on the session bus belongs to a "
                                                                    "program that did not take the command line: %2"))
                                .arg(m_names.strService, ToUiText(ErrorText(error))));
    return EClaim::NoAnswer;
}
