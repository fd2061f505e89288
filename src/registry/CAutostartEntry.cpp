/*
 * Keeps the program's autostart entry as a .desktop file in the user's configuration folder, while
 * callers deal in a single command string whose program part stands in double quotes. Write splits
 * that string into arguments, turns them into an Exec value and puts the finished file in place;
 * Read takes the same path backwards, and Remove deletes the file. All three locate the file
 * through EntryPath, so they agree only while the configuration folder and the program id stay the
 * same. Results are Windows-style error codes, and nothing is cached between calls.
 */
#include "registry/CAutostartEntry.h"

#include "core/CProgramNames.h"
#include "core/CTrace.h"
#include "core/UserPaths.h"
#include "text/AsciiText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr mode_t ENTRY_MODE = 0644;

// Characters that make an Exec argument need quotes (freedesktop.org desktop
// entry format, section "The Exec key").
bool NeedsQuotes(const std::string& strArg)
{
    // Without quotes an empty argument would vanish between two blanks when the Exec line is split
    // again.
    if (strArg.empty())
        return true;
    return strArg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
}

// The string-type escapes of a desktop entry value, applied on top of the
// Exec quoting.
std::string EscapeValue(const std::string& strText)
{
    std::string strOut;
    for (char ch : strText)
    {
        switch (ch)
        {
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default: strOut += ch; break;
        }
    }
    return strOut;
}

std::string UnescapeValue(const std::string& strText)
{
    std::string strOut;
    for (std::size_t n = 0; n < strText.size(); ++n)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (strText[n] != '\\' || n + 1 == strText.size())
        {
            strOut += strText[n];
            continue;
        }
        switch (strText[++n])
        {
        case 's': strOut += ' '; break;
        case 'n': strOut += '\n'; break;
        case 't': strOut += '\t'; break;
        case 'r': strOut += '\r'; break;
        case '\\': strOut += '\\'; break;
        default:
            // An unknown escape keeps its backslash, so \" or \$ reaches the Exec parsing intact
            // and is resolved there.
            strOut += '\\';
            strOut += strText[n];
            break;
        }
    }
    return strOut;
}
}

bool CAutostartEntry::IsValueName(const std::string& strName)
{
    // An empty program name matches nothing, not even an empty strName.
    return !ValueName().empty() && strName == ValueName();
}

const std::string& CAutostartEntry::ValueName()
{
    return CProgramNames::Get().strName;
}

std::string CAutostartEntry::EntryPath()
{
    const std::string& strId = CProgramNames::Get().strId;
    const std::string strConfig = ConfigHome();
    // An empty result means there is no place for an entry; Write, Read and Remove each turn it
    // into an error code.
    return strConfig.empty() || strId.empty() ? std::string() : strConfig + "/autostart/" + strId + ".desktop";
}

std::string CAutostartEntry::ProgramPath()
{
    char szPath[PATH_MAX + 1] = {};
    // readlink adds no terminator, so the returned length alone bounds the path.
    const ssize_t nLength = ::readlink("/proc/self/exe", szPath, PATH_MAX);
    if (nLength <= 0)
        return std::string();
    std::string strPath(szPath, static_cast<std::size_t>(nLength));
    // A program replaced on disk while it runs (a package upgrade) reads as
    // "<path> (deleted)"; the path itself is where the new one lives.
    const std::string strDeleted = " (deleted)";
    // The suffix is 10 characters long: "/opt/app (deleted)" has 18 and is cut to the 8 of
    // "/opt/app".
    if (strPath.size() > strDeleted.size() &&
        strPath.compare(strPath.size() - strDeleted.size(), strDeleted.size(), strDeleted) == 0)
        strPath.resize(strPath.size() - strDeleted.size());
    return strPath;
}

std::vector<std::string> CAutostartEntry::SplitCommand(const std::string& strCommand)
{
    std::vector<std::string> vecArgs;
    std::string strRest;
    if (!strCommand.empty() && strCommand[0] == '"')
    {
        // The program is everything up to the last double quote, so that a
        // path holding one survives; the arguments after it hold none.
        const std::size_t nClose = strCommand.rfind('"');
        // The last quote is the opening one, so nothing closes it: the whole rest, blanks
        // included, is the program and there are no arguments.
        if (nClose == 0)
        {
            vecArgs.push_back(strCommand.substr(1));
            return vecArgs;
        }
        // For "/opt/a"b" -x this yields the program /opt/a"b, and -x is left for the splitting
        // below.
        vecArgs.push_back(strCommand.substr(1, nClose - 1));
        strRest = strCommand.substr(nClose + 1);
    }
    else
        strRest = strCommand;
    std::istringstream stream(strRest);
    std::string strArg;
    // Runs of whitespace count as one separator, so no empty argument arises here; an unquoted
    // program ends at its first blank.
    while (stream >> strArg)
        vecArgs.push_back(strArg);
    return vecArgs;
}

std::string CAutostartEntry::JoinCommand(const std::vector<std::string>& vecArgs)
{
    std::string strCommand;
    for (std::size_t n = 0; n < vecArgs.size(); ++n)
    {
        // Quotes inside the program are not escaped, because SplitCommand closes at the last one.
        // Arguments go in bare, so they survive the round trip only if they hold no whitespace or
        // double quotes. An empty list gives an empty string.
        if (n == 0)
            strCommand = "\"" + vecArgs[0] + "\"";
        else
            strCommand += " " + vecArgs[n];
    }
    return strCommand;
}

std::string CAutostartEntry::ExecFromArgs(const std::vector<std::string>& vecArgs)
{
    // Two layers of escaping are applied in turn. A program /a\b becomes "/a\\b" by the Exec
    // quoting, and EscapeValue then doubles each backslash again, giving "/a\\\\b" in the file.
    std::string strExec;
    for (std::size_t n = 0; n < vecArgs.size(); ++n)
    {
        const std::string& strArg = vecArgs[n];
        std::string strQuoted;
        // The program is always quoted; the arguments only when they must be.
        const bool bQuote = n == 0 || NeedsQuotes(strArg);
        if (bQuote)
            strQuoted += '"';
        for (char ch : strArg)
        {
            if (bQuote && (ch == '"' || ch == '`' || ch == '$' || ch == '\\'))
                strQuoted += '\\';
            strQuoted += ch;
            // A percent sign is doubled with or without quotes, since a single one would be read
            // back as the start of a field code.
            if (ch == '%')
                strQuoted += '%';
        }
        if (bQuote)
            strQuoted += '"';
        if (n > 0)
            strExec += ' ';
        strExec += strQuoted;
    }
    return EscapeValue(strExec);
}

std::vector<std::string> CAutostartEntry::ArgsFromExec(const std::string& strExecValue)
{
    // The value escapes were put on last, so they must come off first, before quotes and
    // backslashes are interpreted.
    const std::string strExec = UnescapeValue(strExecValue);
    std::vector<std::string> vecArgs;
    std::string strArg;
    // Tells an empty quoted argument from no argument at all: a "" b gives three arguments, the
    // middle one empty.
    bool bInArg = false;
    bool bQuoted = false;
    for (std::size_t n = 0; n < strExec.size(); ++n)
    {
        const char ch = strExec[n];
        if (bQuoted)
        {
            // The closing quote ends the quoting but not the argument, so "a"b is read as the one
            // argument ab.
            if (ch == '"')
                bQuoted = false;
            else if (ch == '\\' && n + 1 < strExec.size())
                strArg += strExec[++n];
            else if (ch == '%' && n + 1 < strExec.size() && strExec[n + 1] == '%')
                strArg += strExec[++n];
            else
                strArg += ch;
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\n')
        {
            if (bInArg)
                vecArgs.push_back(strArg);
            strArg.clear();
            bInArg = false;
            continue;
        }
        if (ch == '"')
        {
            bQuoted = true;
            bInArg = true;
        }
        else if (ch == '%' && n + 1 < strExec.size())
        {
            // "%%" is a percent sign; field codes (%f, %U, ...) expand to
            // nothing here, and an argument of field codes alone vanishes.
            if (strExec[++n] == '%')
            {
                strArg += '%';
                bInArg = true;
            }
        }
        else
        {
            strArg += ch;
            bInArg = true;
        }
    }
    if (bInArg)
        vecArgs.push_back(strArg);
    return vecArgs;
}

long CAutostartEntry::Write(const std::string& strCommand)
{
    const std::string strPath = EntryPath();
    if (strPath.empty())
        return ERROR_INVALID_PARAMETER;
    const std::string strFolder = strPath.substr(0, strPath.rfind('/'));
    std::string strReason;
    if (!MakePrivateFolders(strFolder, strReason))
    {
        CTrace::Write("autostart", strFolder + ": " + strReason);
        return ERROR_ACCESS_DENIED;
    }
    const SProgramNames& names = CProgramNames::Get();
    const std::string strEntry = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=" + EscapeValue(names.strName) + "\n"
                                 "Exec=" + ExecFromArgs(SplitCommand(strCommand)) + "\n"
                                 "Icon=" + EscapeValue(names.strId) + "\n"
                                 "Terminal=false\n";
    // Readable by the desktop, writable by the user alone, whatever the
    // umask: an entry others can write runs their command at the next login.
    const std::string strTemp = strPath + ".new";
    ::unlink(strTemp.c_str());
    // O_EXCL refuses an existing name, which is why a leftover from an interrupted write is
    // unlinked first.
    const int hFile = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ENTRY_MODE);
    // open reduces the mode by the umask, so 077 would leave 0600; fchmod sets the full 0644.
    bool bWritten = hFile >= 0 && ::fchmod(hFile, ENTRY_MODE) == 0;
    // write may take only part of the data, so nDone marks where to go on. An interrupted call is
    // repeated, while a result of zero counts as failure and ends the loop.
    for (std::size_t nDone = 0; bWritten && nDone < strEntry.size();)
    {
        const ssize_t nWritten = ::write(hFile, strEntry.data() + nDone, strEntry.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        bWritten = nWritten > 0;
        if (bWritten)
            nDone += static_cast<std::size_t>(nWritten);
    }
    // close can still report a failed write, and such a file must not replace the entry.
    if (hFile >= 0 && ::close(hFile) != 0)
        bWritten = false;
    if (!bWritten)
    {
        CTrace::Write("autostart", "cannot write " + strTemp + ": " + std::strerror(errno));
        if (hFile >= 0)
            std::remove(strTemp.c_str());
        return ERROR_ACCESS_DENIED;
    }
    // Both names lie in the same folder, so the rename swaps the entry in one step: a reader finds
    // the old file or the whole new one, and a failure before this point leaves the old entry
    // untouched.
    if (std::rename(strTemp.c_str(), strPath.c_str()) != 0)
    {
        std::remove(strTemp.c_str());
        return ERROR_ACCESS_DENIED;
    }
    CTrace::Write("autostart", "wrote " + strPath);
    return ERROR_SUCCESS;
}

long CAutostartEntry::Read(std::string& strCommand)
{
    const std::string strPath = EntryPath();
    std::ifstream file(strPath, std::ios::binary);
    if (strPath.empty() || !file)
        return ERROR_FILE_NOT_FOUND;
    std::string strLine;
    std::string strExec;
    bool bInEntry = false;
    bool bHidden = false;
    while (std::getline(file, strLine))
    {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (!strLine.empty() && strLine[0] == '[')
        {
            // Only keys of this group count; an Exec under another header, such as a desktop
            // action, must not replace the command.
            bInEntry = strLine == "[Desktop Entry]";
            continue;
        }
        if (!bInEntry)
            continue;
        const std::size_t nEquals = strLine.find('=');
        if (nEquals == std::string::npos)
            continue;
        // strKey is a view into strLine and is valid only until the next getline.
        const std::string_view strKey = TrimRight(std::string_view(strLine).substr(0, nEquals), " ");
        const std::string strValue(TrimLeft(std::string_view(strLine).substr(nEquals + 1), " "));
        // With duplicate keys the last one wins.
        if (strKey == "Exec")
            strExec = strValue;
        else if (strKey == "Hidden")
            bHidden = strValue == "true";
    }
    // A hidden entry is switched off, so it reads as an empty command with ERROR_SUCCESS; a
    // missing file gives ERROR_FILE_NOT_FOUND instead. An entry without an Exec key also gives an
    // empty command.
    strCommand = bHidden ? std::string() : JoinCommand(ArgsFromExec(strExec));
    return ERROR_SUCCESS;
}

long CAutostartEntry::Remove()
{
    const std::string strPath = EntryPath();
    if (strPath.empty())
        return ERROR_FILE_NOT_FOUND;
    if (::unlink(strPath.c_str()) == 0)
    {
        CTrace::Write("autostart", "removed " + strPath);
        return ERROR_SUCCESS;
    }
    // errno still holds the result of unlink here, which separates an entry that was never there
    // from one that could not be removed.
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}
