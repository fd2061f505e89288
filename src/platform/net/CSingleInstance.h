// One running copy of a program per key: the first copy listens on a local
// socket named after the key; a later one hands it its command line there and
// leaves. A socket left behind by a copy that died is taken over.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class CSingleInstance : public QObject
{
public:
    enum EClaim
    {
        CLAIM_OWNER,        // this copy runs; later ones reach it
        CLAIM_HANDED_OVER,  // another copy runs and has taken the command line
        CLAIM_NO_ANSWER,    // another copy holds the socket but took nothing in time
        CLAIM_FAILED,       // no socket to be had: Error() says why (run alone)
    };

    // The longest a handed-over command line may be.
    static constexpr int MAX_MESSAGE = 64 * 1024;

    // strSocketPath: the socket's file (its folder must exist).
    explicit CSingleInstance(std::string strSocketPath);
    ~CSingleInstance() override;
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Becomes the running copy, or hands vecArgs to the one that runs and waits
    // at most nTimeoutMs for it to take them. Needs the application object.
    EClaim Claim(const std::vector<std::string>& vecArgs, int nTimeoutMs = 5000);

    // Called on the event loop with each command line a later copy hands over.
    void SetHandler(std::function<void(const std::vector<std::string>&)> fnHandler);

    const std::string& Error() const { return m_strError; }
    const std::string& SocketPath() const { return m_strSocketPath; }

    // The socket for a program and a key (for example its settings file) in
    // $XDG_RUNTIME_DIR, or Qt's per-user runtime folder where that is unset:
    // "<runtime>/<strProgram>-<hash of strKey>.socket".
    static std::string SocketPathFor(const std::string& strProgram, const std::string& strKey);

    // The message format, for tests: the count of arguments, then each
    // argument, every one ended by a zero byte.
    static std::string Encode(const std::vector<std::string>& vecArgs);
    // True when strBytes holds a whole message; vecArgs is then set. False
    // with bBad set when it can never become one.
    static bool Decode(const std::string& strBytes, std::vector<std::string>& vecArgs, bool& bBad);

private:
    class CPeer;

    EClaim HandOver(const std::vector<std::string>& vecArgs, int nTimeoutMs);
    bool Listen();
    void StopListening();
    void OnNewConnection();
    void OnPeerDone(CPeer* pPeer, std::vector<std::string> vecArgs, bool bTaken);
    void ResumeAccepting();

    std::string m_strSocketPath;
    std::string m_strError;
    int m_hListen = -1;
    std::unique_ptr<QSocketNotifier> m_pListenNotifier;
    // The later copies connected now (children of this object), a few at most.
    std::vector<CPeer*> m_vecPeers;
    std::function<void(const std::vector<std::string>&)> m_fnHandler;
};
