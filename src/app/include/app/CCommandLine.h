// The program's command line: its own options (-m, --check, --json, --version,
// --help) picked out from among the options Qt takes for itself.
#pragma once

#include <string>
#include <vector>

class CCommandLine
{
public:
    enum EMode
    {
        MODE_RUN,       // the tray program, its window shown or (-m) hidden
        MODE_CHECK,     // one check, the result on standard output
        MODE_HELP,
        MODE_VERSION,
        MODE_ERROR,     // m_strError says what is wrong
    };

    // args as the process received them, the program's name first.
    static CCommandLine Parse(const std::vector<std::string>& args);

    // The text of --help, --version and of a refused command line, in the
    // user's language once the translations are loaded (the option names and
    // the version line as they are).
    static std::string HelpText();
    static std::string VersionText();
    std::string ErrorText() const;
    // What is wrong with a refused command line, in the user's language.
    std::string Error() const;

    // True when args[n] is one of Qt's own options; nValues is set to the
    // number of arguments after it that belong to it (0 or 1).
    static bool IsQtOption(const std::vector<std::string>& args, std::size_t n, std::size_t& nValues);

    EMode m_nMode = MODE_RUN;
    bool m_bStartHidden = false;
    bool m_bJson = false;

private:
    // Why the command line is refused: a text marked for translation, "%1"
    // standing for m_strErrorArgument. Translated when it is shown, since the
    // command line is read before the translations are loaded.
    const char* m_pszError = nullptr;
    std::string m_strErrorArgument;
};
