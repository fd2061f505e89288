// The server as the user types it: "host", "host:port", "[v6-address]:port"
// or a bare IPv6 address, read into a host and a port.
#pragma once

#include <string>

struct CServerText
{
    enum class EError
    {
        None,
        InvalidPort,  // a port part that is not a number from 1 to 65535
        NoHost,       // no host part, or an unclosed "["
    };

    EError eError = EError::None;
    std::string strHost;  // also set, as far as it was read, when eError is not None
    unsigned nPort = 0;

    bool IsValid() const { return eError == EError::None; }

    // Reads strServer; without a port part, the port is nDefaultPort.
    static CServerText Parse(const std::string& strServer, unsigned nDefaultPort);
};
