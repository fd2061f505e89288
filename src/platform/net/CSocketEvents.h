// What a socket's engine (CSocketEngine, in the network module) tells its
// CAsyncSocket, which implements it.
#pragma once

#include <string_view>

// What the engine tells its socket: the notifications, by the rules
// CAsyncSocket promises (from the event loop, one at a time, never from
// inside a call into the engine, never after Close), and its trace lines.
class CSocketEvents
{
public:
    virtual void OnReceive(int nErrorCode) = 0;
    virtual void OnEncrypted(int nErrorCode) = 0;
    virtual void OnConnect(int nErrorCode) = 0;
    virtual void OnClose(int nErrorCode) = 0;
    virtual void OnWaitTimer() = 0;
    // One line of the program's trace, as CTrace::Write takes it.
    virtual void Trace(std::string_view strKind, std::string_view strText) = 0;

protected:
    ~CSocketEvents() = default;
};
