#include "app/CCommandLine.h"

#include "core/CTranslation.h"

#include <array>
#include <string_view>

namespace
{
// The translation context of the command line's texts.
constexpr const char* TEXT_CONTEXT = "CCommandLine";

std::string Text(const char* pszText)
{
    return CTranslation::Translate(TEXT_CONTEXT, pszText);
}

// Qt's options as QGuiApplication and QApplication take them out of argv:
// with one dash or two, the value either the next argument or after "=".
struct CQtOption
{
    std::string_view strName;
    bool bTakesValue;
};

constexpr std::array<CQtOption, 19> QT_OPTIONS = {{
    {"platform", true},       {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},         {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true},   {"session", true},            {"display", true},
    {"geometry", true},       {"style", true},              {"stylesheet", true},
    {"qmljsdebugger", true},  {"name", true},               {"reverse", false},
    {"widgetcount", false},   {"nograb", false},            {"dograb", false},
    {"sync", false},
}};
}

bool CCommandLine::IsQtOption(const std::vector<std::string>& args, std::size_t n, std::size_t& nValues)
{
    nValues = 0;
    std::string_view strArg = args[n];
    if (strArg.size() < 2 || strArg[0] != '-')
        return false;
    strArg.remove_prefix(strArg.size() > 2 && strArg[1] == '-' ? 2 : 1);
    const std::size_t nEquals = strArg.find('=');
    const std::string_view strName = strArg.substr(0, nEquals);
    for (const CQtOption& option : QT_OPTIONS)
    {
        if (option.strName != strName)
            continue;
        if (nEquals != std::string_view::npos)
            return option.bTakesValue;
        if (option.bTakesValue)
        {
            // Without its value Qt ignores the option; so do we.
            nValues = n + 1 < args.size() ? 1 : 0;
        }
        return true;
    }
    return false;
}

CCommandLine CCommandLine::Parse(const std::vector<std::string>& args)
{
    CCommandLine cmd;
    bool bCheck = false;
    bool bHelp = false;
    bool bVersion = false;
    auto Refuse = [&cmd](const char* pszError, std::string strArgument = {}) {
        cmd.m_nMode = MODE_ERROR;
        cmd.m_pszError = pszError;
        cmd.m_strErrorArgument = std::move(strArgument);
        return cmd;
    };
    for (std::size_t n = 1; n < args.size(); ++n)
    {
        const std::string& strArg = args[n];
        std::size_t nValues = 0;
        if (strArg == "-m")
            cmd.m_bStartHidden = true;
        else if (strArg == "--check")
            bCheck = true;
        else if (strArg == "--json")
            cmd.m_bJson = true;
        else if (strArg == "--help" || strArg == "-h")
            bHelp = true;
        else if (strArg == "--version")
            bVersion = true;
        else if (IsQtOption(args, n, nValues))
            n += nValues;
        else if (!strArg.empty() && strArg[0] == '-')
            return Refuse(QT_TRANSLATE_NOOP("CCommandLine", "unknown option '%1'"), strArg);
        else
            return Refuse(QT_TRANSLATE_NOOP("CCommandLine", "unexpected argument '%1'"), strArg);
    }
    if (bHelp)
        cmd.m_nMode = MODE_HELP;
    else if (bVersion)
        cmd.m_nMode = MODE_VERSION;
    else if (bCheck && cmd.m_bStartHidden)
        return Refuse(QT_TRANSLATE_NOOP("CCommandLine", "-m and --check cannot be used together"));
    else if (cmd.m_bJson && !bCheck)
        return Refuse(QT_TRANSLATE_NOOP("CCommandLine", "--json goes with --check"));
    else if (bCheck)
        cmd.m_nMode = MODE_CHECK;
    return cmd;
}

std::string CCommandLine::HelpText()
{
    return Text(QT_TRANSLATE_NOOP("CCommandLine",
           "Usage: velmora [-m] [Qt options]\n"
           "       velmora --check [--json]\n"
           "Watches a POP3 mailbox and tells you when new mail has arrived.\n"
           "\n"
           "  -m         start hidden in the tray\n"
           "  --check    check the mailbox once with the stored settings, print\n"
           "             \"N messages, M new\" and one line per new message, and exit:\n"
           "             0 new mail, 1 none, 2 error\n"
           "  --json     with --check: print the result as one JSON object\n"
           "  --version  print the version and exit\n"
           "  --help     print this help and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style, ...) are taken as well.\n"
           "A second start hands its command line to the copy already running:\n"
           "a plain start shows its window, -m leaves it as it is.\n"
           "The settings are read from $VELMORA_STORE, or else from\n"
           "$XDG_CONFIG_HOME/velmora/store.sqlite3.\n"));
}

std::string CCommandLine::VersionText()
{
    return std::string("velmora ") + VELMORA_VERSION + "\n";
}

std::string CCommandLine::Error() const
{
    return m_pszError != nullptr ? FormatText(Text(m_pszError), {m_strErrorArgument}) : std::string();
}

std::string CCommandLine::ErrorText() const
{
    return "velmora: " + Error() + "\n" +
           Text(QT_TRANSLATE_NOOP("CCommandLine", "Try 'velmora --help' for more information.")) + "\n";
}
