// The program: one application object running the main window; or one check
// for --check; or, for --help, --version and a refused command line, a word on
// the terminal.
#include "app/CCheckCommand.h"
#include "app/CCheckerApp.h"
#include "app/CCommandLine.h"
#include "app/CKeyringVault.h"
#include "platform/core/CProgramNames.h"
#include "platform/core/CRegistryStore.h"
#include "platform/core/CTrace.h"
#include "platform/net/CSingleInstance.h"
#include "platform/text/UiText.h"
#include "platform/ui/CQtMessageFilter.h"
#include "platform/ui/CSound.h"
#include "platform/ui/CTranslator.h"
#include "res/ProgramNames.h"
#include "settings/CSettingsStore.h"

#include <QApplication>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    // The names the platform's services know the program by, before any of
    // them is used.
    CProgramNames::Set(ProgramNames());
    const SProgramNames& names = CProgramNames::Get();
    // The command line as started: Qt takes its own options out of argv.
    std::vector<std::string> args(argv, argv + argc);

    // Help, version and a refused command line need no display, so they are
    // answered before Qt opens one: an application object without one, for
    // the texts in the user's language.
    const CCommandLine cmd = CCommandLine::Parse(args);
    std::optional<QCoreApplication> terminal;
    if (cmd.m_nMode == CCommandLine::MODE_HELP || cmd.m_nMode == CCommandLine::MODE_VERSION ||
        cmd.m_nMode == CCommandLine::MODE_ERROR)
    {
        terminal.emplace(argc, argv);
        CTranslator::Install();
    }
    switch (cmd.m_nMode)
    {
    case CCommandLine::MODE_HELP:
        std::fputs(CCommandLine::HelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    case CCommandLine::MODE_VERSION:
        std::fputs(CCommandLine::VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    case CCommandLine::MODE_ERROR:
        std::fputs(cmd.ErrorText().c_str(), stderr);
        return 2;
    default:
        break;
    }

    // The store's place is decided once, here.
    CSettingsStore::OpenStore();
    // Qt's notes go to the trace, not to the user's standard error.
    CQtMessageFilter::Install();
    // Remembered passwords in the desktop's keyring, where one runs.
    CKeyringVault vault(ToUiText(names.strId));
    if (cmd.m_nMode == CCommandLine::MODE_CHECK)
    {
        // One check on the terminal: no display is needed.
        QCoreApplication app(argc, argv);
        CTranslator::Install();
        return CCheckCommand::Main(cmd.m_bJson, &vault);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(ToUiText(names.strName));
    // The texts in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    CTranslator::Install();
    // The program lives on in the tray while no window is shown.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per store: a later start hands its command line to the copy
    // that runs and leaves.
    CSingleInstance instance(CSingleInstance::SocketPathFor(names.strId, CRegistryStore::GetLocation()));
    switch (instance.Claim(args))
    {
    case CSingleInstance::CLAIM_HANDED_OVER:
        return 0;
    case CSingleInstance::CLAIM_NO_ANSWER:
        std::fprintf(stderr, "velmora: %s\n", instance.Error().c_str());
        return 1;
    case CSingleInstance::CLAIM_FAILED:
        // Without the socket this copy runs alone.
        CTrace::Write("instance", instance.Error());
        break;
    case CSingleInstance::CLAIM_OWNER:
        instance.SetHandler([](const std::vector<std::string>& vecArgs) { theApp.OnSecondStart(vecArgs); });
        break;
    }

    theApp.SetPasswordVault(&vault);
    theApp.SetCommandLine(std::move(args));
    theApp.InitInstance();
    // Every way out (Exit, the window's close, a signal, the session's end)
    // has ended the dialog's loop by now; no sound outlives the application.
    CSound::CloseBeforeExit();
    theApp.SetPasswordVault(nullptr);
    return 0;
}
