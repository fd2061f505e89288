// The program: one application object running the main window; or one check
// for --check; or, for --help, --version and a refused command line, a word on
// the terminal.
#include "app/CCheckCommand.h"
#include "app/CCheckerApp.h"
#include "app/CCommandLine.h"
#include "app/CKeyringVault.h"
#include "core/CProgramNames.h"
#include "store/CRegistryStore.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "platform/CQtMessageFilter.h"
#include "desktop/CSound.h"
#include "platform/CTranslator.h"
#include "desktop/CUniqueInstance.h"
#include "desktop/SessionBus.h"
#include "res/ProgramNames.h"
#include "settings/CSettingsStore.h"

#include <QApplication>
#include <QDBusConnection>

#include "DeploymentSettings.h"

#include <cstdio>
#include <cstdlib>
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
    // The session bus is the one the session names; the program never
    // starts one of its own (nor does Qt on its behalf).
    std::string strNoBus;
    const bool bSessionBus = KeepSessionBusFromAutolaunch(strNoBus);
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
    // that runs and leaves. The default store's copy owns the program's id on
    // the session bus, a copy on a store of its own (VELMORA_STORE) a name
    // of its own.
    const char* pszStore = std::getenv("VELMORA_STORE");
    const QString strOwnStore =
        pszStore != nullptr && pszStore[0] != '\0' ? ToUiText(CRegistryStore::GetLocation()) : QString();
    CUniqueInstance instance(QDBusConnection::sessionBus(),
                             SInstanceNames::For(QString::fromUtf8(VELMORA_APPSTREAM_ID), strOwnStore));
    switch (bSessionBus ? instance.Claim(args) : CUniqueInstance::EClaim::NoBus)
    {
    case CUniqueInstance::EClaim::HandedOver:
        return 0;
    case CUniqueInstance::EClaim::NoAnswer:
        std::fprintf(stderr, "velmora: %s\n", instance.Error().c_str());
        return 1;
    case CUniqueInstance::EClaim::NoBus:
        // Without the bus this copy runs alone.
        CTrace::Write("instance", (bSessionBus ? instance.Error() : "no session bus: " + strNoBus) + "; running alone");
        break;
    case CUniqueInstance::EClaim::Owner:
        CTrace::Write("instance", "owner of " + FromUiText(instance.Names().strService) + " on the session bus");
        QObject::connect(&instance, &CUniqueInstance::CommandLineReceived,
                         [](const std::vector<std::string>& vecArgs) { theApp.OnSecondStart(vecArgs); });
        QObject::connect(&instance, &CUniqueInstance::ActivateReceived, []() { theApp.OnActivate(); });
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
