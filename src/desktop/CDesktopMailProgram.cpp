/*
 * Finds the desktop entry of the user's default mail program and starts it without an address.
 * Find walks the association files from the most specific to the most general and takes the first
 * id that LoadEntry accepts; only when none does is xdg-mime asked. LoadEntry reads the entry file
 * and has ExecArguments turn its Exec line into an argument list. Start then uses that list
 * directly, or falls back on a desktop launcher or a terminal. Nothing is cached here: every Find
 * reads the environment and the files again.
 */
#include "desktop/CDesktopMailProgram.h"

#include "core/CTrace.h"
#include "desktop/SessionBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <map>

namespace
{
const QString MAILTO_TYPE = QStringLiteral("x-scheme-handler/mailto");
// Far more than any association or desktop entry file holds.
constexpr qint64 ENTRY_FILE_LIMIT = 1 << 20;
// How long xdg-mime may take to answer.
constexpr int XDG_MIME_WAIT_MS = 3000;

// A folder variable of the XDG base directories: its absolute folders, or
// the fallback when it names none.
QStringList FolderList(const char* pszVariable, const QStringList& fallback)
{
    QStringList folders;
    // Relative and empty parts are passed over: "/a:rel::/b" gives "/a" and "/b".
    for (const QString& strFolder : qEnvironmentVariable(pszVariable).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(strFolder))
            folders << strFolder;
    return folders.isEmpty() ? fallback : folders;
}

// One folder, not a list: the variable counts only when it holds an absolute path, else
// strBelowHome is taken below the home folder.
QString HomeFolder(const char* pszVariable, const QString& strBelowHome)
{
    const QString strSet = qEnvironmentVariable(pszVariable);
    if (QDir::isAbsolutePath(strSet))
        return strSet;
    return QDir::homePath() + u'/' + strBelowHome;
}

QStringList DataFolders()
{
    // The user's own data folder comes first, so an entry there wins over a system one with the
    // same id.
    return QStringList{HomeFolder("XDG_DATA_HOME", QStringLiteral(".local/share"))} +
           FolderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

// The lines of a small text file; none for a missing or oversized one.
QStringList ReadLines(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ENTRY_FILE_LIMIT)
        return {};
    // The read is bounded as well, since size() need not tell how much a special file delivers.
    return QString::fromUtf8(file.read(ENTRY_FILE_LIMIT)).split(u'\n');
}

// The keys of one group of a file in the desktop-entry format ("[Group]",
// "Key=Value", comments with "#"); the first of a repeated key holds.
std::map<QString, QString> ReadGroup(const QString& strPath, const QString& strGroup)
{
    std::map<QString, QString> keys;
    bool bInGroup = false;
    for (const QString& strRaw : ReadLines(strPath))
    {
        const QString strLine = strRaw.trimmed();
        if (strLine.isEmpty() || strLine.startsWith(u'#'))
            continue;
        if (strLine.startsWith(u'[') && strLine.endsWith(u']'))
        {
            // A group that appears twice is read as one, because its header simply switches the
            // flag on again.
            bInGroup = strLine.mid(1, strLine.size() - 2) == strGroup;
            continue;
        }
        // A line without "=" or with nothing before it holds no key. Only the first "=" divides,
        // so a value may contain more of them.
        const qsizetype nEquals = strLine.indexOf(u'=');
        if (!bInGroup || nEquals <= 0)
            continue;
        // emplace leaves an existing key alone, which is what makes the first one hold.
        keys.emplace(strLine.left(nEquals).trimmed(), strLine.mid(nEquals + 1).trimmed());
    }
    return keys;
}

// A missing key and an empty value look the same to the caller: both give an empty string.
QString KeyOf(const std::map<QString, QString>& keys, const QString& strKey)
{
    const auto it = keys.find(strKey);
    return it != keys.end() ? it->second : QString();
}

// A string value with the format's escapes (\s \n \t \r \\) resolved.
QString Unescape(const QString& strValue)
{
    QString strOut;
    strOut.reserve(strValue.size());
    for (qsizetype i = 0; i < strValue.size(); ++i)
    {
        const QChar ch = strValue.at(i);
        // A backslash at the very end has nothing to escape and stays.
        if (ch != u'\\' || i + 1 == strValue.size())
        {
            strOut += ch;
            continue;
        }
        switch (strValue.at(++i).unicode())
        {
        case 's': strOut += u' '; break;
        case 'n': strOut += u'\n'; break;
        case 't': strOut += u'\t'; break;
        case 'r': strOut += u'\r'; break;
        case '\\': strOut += u'\\'; break;
        // An unknown escape keeps its backslash, because Exec has a second layer of quoting that
        // ExecArguments resolves later. In a file, "a\\$b" in double quotes becomes "a\$b" here
        // and a$b there.
        default: strOut += u'\\'; strOut += strValue.at(i); break;
        }
    }
    return strOut;
}

// The name in the user's language where the entry has one.
QString LocalizedName(const std::map<QString, QString>& keys)
{
    const QString strLocale = QLocale().name();  // "es_ES"
    // From the most exact to the plainest: for es_ES the keys are Name[es_ES], Name[es] and then
    // Name. An empty translation counts as none.
    for (const QString& strKey : {QStringLiteral("Name[%1]").arg(strLocale),
                                  QStringLiteral("Name[%1]").arg(strLocale.section(u'_', 0, 0))})
    {
        const QString strName = KeyOf(keys, strKey);
        if (!strName.isEmpty())
            return Unescape(strName);
    }
    return Unescape(KeyOf(keys, QStringLiteral("Name")));
}

// A program as a desktop entry names it: an absolute path, or a name on PATH.
QString FindProgram(const QString& strProgram)
{
    if (QDir::isAbsolutePath(strProgram))
    {
        const QFileInfo info(strProgram);
        return info.isFile() && info.isExecutable() ? strProgram : QString();
    }
    // A relative path with a slash is refused, as it would depend on the current folder.
    return strProgram.contains(u'/') ? QString() : QStandardPaths::findExecutable(strProgram);
}

// The files that may hold desktop id strId in folder strApplications: the id
// itself, then with its leading dashes read as subfolders ("kde4-kmail.desktop"
// is also "kde4/kmail.desktop").
QStringList EntryFileCandidates(const QString& strApplications, const QString& strId)
{
    QStringList candidates{strApplications + u'/' + strId};
    QString strPath = strId;
    // The dashes become slashes one after another and stay so: "a-b-c.desktop" also gives
    // "a/b-c.desktop" and "a/b/c.desktop". A dash in first place ends the loop at once, since it
    // would leave an empty folder name.
    for (qsizetype nDash = strPath.indexOf(u'-'); nDash > 0; nDash = strPath.indexOf(u'-', nDash + 1))
    {
        strPath[nDash] = u'/';
        candidates << strApplications + u'/' + strPath;
    }
    return candidates;
}

// True means only that the launcher process was started, not that the mail program came up.
// gtk-launch is tried only where gio is not installed, not when gio fails.
bool StartLauncher(const CDesktopMailProgram::CEntry& entry)
{
    const QString strGio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!strGio.isEmpty())
        return QProcess::startDetached(strGio, {QStringLiteral("launch"), entry.strPath}, QDir::homePath());
    const QString strGtkLaunch = QStandardPaths::findExecutable(QStringLiteral("gtk-launch"));
    if (!strGtkLaunch.isEmpty())
    {
        QString strId = entry.strId;
        // gtk-launch gets the id without its ending. The chop relies on LoadEntry, which accepts
        // only ids that end in ".desktop".
        strId.chop(QStringLiteral(".desktop").size());
        return QProcess::startDetached(strGtkLaunch, {strId}, QDir::homePath());
    }
    return false;
}
}  // namespace

QStringList CDesktopMailProgram::AssociationFiles()
{
    QStringList desktops;
    // Desktop names are written in lower case in the file names: "KDE" leads to
    // "kde-mimeapps.list".
    for (const QString& strDesktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << strDesktop.toLower();
    QStringList folders{HomeFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))};
    folders += FolderList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    for (const QString& strData : DataFolders())
        folders << strData + QStringLiteral("/applications");
    QStringList files;
    for (const QString& strFolder : folders)
    {
        // Within one folder the lists of the current desktop come before the general one, but a
        // general list in an earlier folder still beats a desktop's list in a later one.
        for (const QString& strDesktop : desktops)
            files << strFolder + u'/' + strDesktop + QStringLiteral("-mimeapps.list");
        files << strFolder + QStringLiteral("/mimeapps.list");
    }
    return files;
}

std::optional<CDesktopMailProgram::CEntry> CDesktopMailProgram::LoadEntry(const QString& strId)
{
    // The id becomes part of a path, so one that could lead out of the applications folders is
    // refused.
    if (!strId.endsWith(QStringLiteral(".desktop")) || strId.contains(QStringLiteral("..")) || strId.startsWith(u'/'))
        return std::nullopt;
    for (const QString& strData : DataFolders())
    {
        for (const QString& strPath : EntryFileCandidates(strData + QStringLiteral("/applications"), strId))
        {
            if (!QFileInfo(strPath).isFile())
                continue;
            // The first file of the id decides, installed or not.
            const auto keys = ReadGroup(strPath, QStringLiteral("Desktop Entry"));
            const auto isTrue = [&](const char* pszKey) { return KeyOf(keys, QString::fromLatin1(pszKey)) == u"true"; };
            // Returning here instead of searching on lets a user's entry with Hidden=true switch
            // off the system entry of the same id.
            if (KeyOf(keys, QStringLiteral("Type")) != u"Application" || isTrue("Hidden"))
                return std::nullopt;
            // TryExec names a program whose absence means that the entry's program is not
            // installed.
            const QString strTryExec = Unescape(KeyOf(keys, QStringLiteral("TryExec")));
            if (!strTryExec.isEmpty() && FindProgram(strTryExec).isEmpty())
                return std::nullopt;
            CEntry entry;
            entry.strId = strId;
            entry.strPath = strPath;
            entry.strName = LocalizedName(keys);
            entry.strWorkingDir = Unescape(KeyOf(keys, QStringLiteral("Path")));
            entry.bTerminal = isTrue("Terminal");
            const QString strExec = Unescape(KeyOf(keys, QStringLiteral("Exec")));
            // When the line cannot be read, argv stays empty; Start takes that as the sign to use
            // a launcher.
            if (const auto argv = ExecArguments(strExec, entry.strName, Unescape(KeyOf(keys, QStringLiteral("Icon"))),
                                                strPath))
                entry.argv = *argv;
            // Without an Exec that can be read only a launcher can start it
            // (D-Bus activation).
            if (entry.argv.isEmpty() && !isTrue("DBusActivatable"))
                return std::nullopt;
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<CDesktopMailProgram::CEntry> CDesktopMailProgram::Find()
{
    for (const QString& strFile : AssociationFiles())
    {
        const auto defaults = ReadGroup(strFile, QStringLiteral("Default Applications"));
        // The value is a list in order of preference, such as "a.desktop;b.desktop;". An id that
        // does not load is passed over, and the search goes on with the next id and then the next
        // file.
        for (const QString& strId : KeyOf(defaults, MAILTO_TYPE).split(u';', Qt::SkipEmptyParts))
            if (auto entry = LoadEntry(strId.trimmed()))
                return entry;
    }
    const QString strXdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (strXdgMime.isEmpty())
        return std::nullopt;
    QProcess query;
    query.setProcessEnvironment(QuestionEnvironment());
    query.start(strXdgMime, {QStringLiteral("query"), QStringLiteral("default"), MAILTO_TYPE});
    // This blocks the caller for up to 3000 ms. It is also false when the process could not be
    // started.
    if (!query.waitForFinished(XDG_MIME_WAIT_MS))
    {
        CTrace::Write("open", "xdg-mime gave no answer");
        query.kill();
        // Gives the killed process time to end before query is destroyed.
        query.waitForFinished(XDG_MIME_WAIT_MS);
        return std::nullopt;
    }
    // Only the first line of the answer is taken as the id, and it must pass the same checks in
    // LoadEntry as any other.
    const QString strId = QString::fromUtf8(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    return strId.isEmpty() ? std::nullopt : LoadEntry(strId);
}

// Splitting comes before the field codes are filled in, so an inserted name with blanks stays one
// argument: "mail --name %c %u" with the name "My Mail" gives mail, --name and My Mail. The result
// is nullopt when the line is malformed or names no program.
std::optional<QStringList> CDesktopMailProgram::ExecArguments(const QString& strExec, const QString& strName,
                                                              const QString& strIcon, const QString& strEntryPath)
{
    // The words first: blanks separate them outside double quotes; inside,
    // a backslash escapes " ` $ and itself.
    QStringList words;
    QString strWord;
    // Tells an empty quoted word from no word at all: "" in the line yields an empty argument,
    // while a run of blanks yields nothing.
    bool bInWord = false;
    bool bQuoted = false;
    for (qsizetype i = 0; i < strExec.size(); ++i)
    {
        const QChar ch = strExec.at(i);
        if (bQuoted)
        {
            // A closing quote does not end the word; only a blank outside quotes does. So a"b c"d
            // is the one word ab cd.
            if (ch == u'"')
                bQuoted = false;
            else if (ch == u'\\' && i + 1 < strExec.size() && QStringView(u"\"`$\\").contains(strExec.at(i + 1)))
                strWord += strExec.at(++i);
            else
                strWord += ch;
        }
        else if (ch == u' ' || ch == u'\t' || ch == u'\n')
        {
            if (bInWord)
                words << strWord;
            strWord.clear();
            bInWord = false;
        }
        else
        {
            bInWord = true;
            if (ch == u'"')
                bQuoted = true;
            else
                strWord += ch;
        }
    }
    // A quote that is never closed makes the whole line unreadable.
    if (bQuoted)
        return std::nullopt;
    if (bInWord)
        words << strWord;

    // Then the field codes of each word.
    QStringList argv;
    for (const QString& strRaw : words)
    {
        // Standing alone, %i becomes two arguments, or none without an icon. Inside a longer word
        // it adds nothing, as one word cannot become two.
        if (strRaw == u"%i")
        {
            if (!strIcon.isEmpty())
                argv << QStringLiteral("--icon") << strIcon;
            continue;
        }
        QString strArg;
        bool bDrop = false;
        for (qsizetype i = 0; i < strRaw.size(); ++i)
        {
            if (strRaw.at(i) != u'%')
            {
                strArg += strRaw.at(i);
                continue;
            }
            // A single "%" at the end of a word is an error; a literal one is written "%%".
            if (++i == strRaw.size())
                return std::nullopt;
            switch (strRaw.at(i).unicode())
            {
            case '%': strArg += u'%'; break;
            case 'c': strArg += strName; break;
            case 'k': strArg += strEntryPath; break;
            case 'i': break;
            // Files and addresses: there are none, and an argument made to
            // carry one goes with it.
            case 'f': case 'F': case 'u': case 'U':
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                // The whole word goes, not just the code: "--to=%u" would otherwise leave a bare
                // "--to=" behind.
                bDrop = true;
                break;
            default:
                return std::nullopt;
            }
        }
        if (!bDrop)
            argv << strArg;
    }
    // The first argument is the program to run, so it must be there and not be empty.
    if (argv.isEmpty() || argv.constFirst().isEmpty())
        return std::nullopt;
    return argv;
}

bool CDesktopMailProgram::Start(const CEntry& entry)
{
    // The direct way needs an argument list and no terminal; everything else goes to a launcher
    // first.
    if (!entry.bTerminal && !entry.argv.isEmpty())
    {
        // Looked up again at this point, since the program may have been removed after the entry
        // was loaded.
        const QString strProgram = FindProgram(entry.argv.constFirst());
        if (strProgram.isEmpty())
            return false;
        // An empty or vanished Path falls back on the home folder.
        const QString strDir = QFileInfo(entry.strWorkingDir).isDir() ? entry.strWorkingDir : QDir::homePath();
        return QProcess::startDetached(strProgram, entry.argv.mid(1), strDir);
    }
    if (StartLauncher(entry))
        return true;
    const QString strTerminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    // The last resort is for terminal programs only: an entry without arguments gives the terminal
    // nothing to run.
    if (!entry.bTerminal || entry.argv.isEmpty() || strTerminal.isEmpty())
        return false;
    // The arguments follow -e one by one and not as a joined string, so blanks inside them need no
    // quoting here.
    return QProcess::startDetached(strTerminal, QStringList{QStringLiteral("-e")} + entry.argv, QDir::homePath());
}
