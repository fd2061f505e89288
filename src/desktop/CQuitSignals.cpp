/*
 * Turns SIGTERM, SIGINT and SIGHUP into ordinary calls on the event loop. The handler writes the
 * signal's number as one byte into a pipe; a notifier on the read end then has OnPipeReadable pass
 * each byte to the callback. Pipe and saved handlers are process-wide, so one instance at a time
 * holds them, until its destructor restores the handlers.
 */
#include "desktop/CQuitSignals.h"

#include "core/CTrace.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace
{
constexpr std::array<int, 3> QUIT_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the handler and the event loop; -1 while no instance lives.
volatile sig_atomic_t g_hSignalWrite = -1;
int g_hSignalRead = -1;
struct sigaction g_previous[QUIT_SIGNALS.size()];

extern "C" void OnQuitSignal(int nSignal)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int nSavedErrno = errno;
    const int hWrite = g_hSignalWrite;
    if (hWrite >= 0)
    {
        const unsigned char chSignal = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] const ssize_t nWritten = ::write(hWrite, &chSignal, 1);
    }
    errno = nSavedErrno;
}
}  // namespace

CQuitSignals::CQuitSignals(std::function<void(int)> fnOnSignal)
    : m_fnOnSignal(std::move(fnOnSignal))
{
    // While another instance holds the pipe, this one installs nothing and its callback is never
    // called.
    if (g_hSignalRead >= 0)
        return;
    int hPipe[2] = {-1, -1};
    // Non-blocking, so a full pipe cannot stall the handler inside interrupted code.
    if (::pipe2(hPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        CTrace::Write("signals", "no pipe for the signal handlers");
        return;
    }
    g_hSignalRead = hPipe[0];
    g_hSignalWrite = hPipe[1];

    struct sigaction action{};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i)
        ::sigaction(QUIT_SIGNALS[i], &action, &g_previous[i]);

    // A signal that arrived since sigaction waits in the pipe until the loop reads it.
    m_pNotifier = std::make_unique<QSocketNotifier>(g_hSignalRead, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(),
                     [this] { OnPipeReadable(); });
    m_bInstalled = true;
}

CQuitSignals::~CQuitSignals()
{
    if (!m_bInstalled)
        return;
    // Handlers go back before the pipe closes, or a late signal could write to a closed or reused
    // descriptor.
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i)
        ::sigaction(QUIT_SIGNALS[i], &g_previous[i], nullptr);
    m_pNotifier.reset();
    const int hWrite = g_hSignalWrite;
    g_hSignalWrite = -1;
    ::close(hWrite);
    ::close(g_hSignalRead);
    g_hSignalRead = -1;
}

void CQuitSignals::OnPipeReadable()
{
    unsigned char chSignals[16];
    // Bytes beyond 16 stay in the pipe and wake the notifier again; a failed read gives -1 and
    // skips the loop.
    const ssize_t nRead = ::read(g_hSignalRead, chSignals, sizeof chSignals);
    for (ssize_t i = 0; i < nRead; ++i)
    {
        CTrace::Write("signals", "signal " + std::to_string(chSignals[i]));
        if (m_fnOnSignal)
            m_fnOnSignal(chSignals[i]);
    }
}
