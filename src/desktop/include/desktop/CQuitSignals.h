// SIGTERM, SIGINT and SIGHUP as a call from the event loop: the handler only
// writes the signal's number into a pipe, and a socket notifier on the pipe's
// other end makes the call. One instance at a time.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class CQuitSignals
{
public:
    // Installs the handlers; fnOnSignal(nSignal) runs from the event loop, once
    // for each signal that arrived (several of one kind may come as one).
    explicit CQuitSignals(std::function<void(int)> fnOnSignal);
    // Puts the handlers back as they were and closes the pipe.
    ~CQuitSignals();
    CQuitSignals(const CQuitSignals&) = delete;
    CQuitSignals& operator=(const CQuitSignals&) = delete;

    // False when the pipe or a handler could not be set up (or another
    // instance holds them): the signals then act as they did before.
    bool IsInstalled() const { return m_bInstalled; }

private:
    void OnPipeReadable();

    std::function<void(int)> m_fnOnSignal;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    bool m_bInstalled = false;
};
