/*
 * Splits a server text into host and port, using the caller's default when no port is given.
 * Problems come back in eError; a bad port is reported before an empty host.
 */
#include "net/CServerText.h"

#include <charconv>

CServerText CServerText::Parse(const std::string& strServer, unsigned nDefaultPort)
{
    CServerText server;
    std::string strPort;
    bool bPortGiven = false;
    if (!strServer.empty() && strServer.front() == '[')
    {
        const std::size_t nClose = strServer.find(']');
        if (nClose == std::string::npos)
        {
            server.strHost = strServer;
            server.eError = EError::NoHost;
            return server;
        }
        // For "[::1]:993" nClose is 4, so the host is the three characters "::1" and the rest is
        // ":993".
        server.strHost = strServer.substr(1, nClose - 1);
        const std::string strRest = strServer.substr(nClose + 1);
        if (!strRest.empty())
        {
            if (strRest.front() != ':')
            {
                server.eError = EError::InvalidPort;
                return server;
            }
            strPort = strRest.substr(1);
            bPortGiven = true;
        }
    }
    else
    {
        // Exactly one colon marks a port; "::1" has more, so it stays whole as the host.
        const std::size_t nColon = strServer.find(':');
        if (nColon != std::string::npos && strServer.find(':', nColon + 1) == std::string::npos)
        {
            server.strHost = strServer.substr(0, nColon);
            strPort = strServer.substr(nColon + 1);
            bPortGiven = true;
        }
        else
        {
            server.strHost = strServer;  // no port, or a bare IPv6 address
        }
    }

    server.nPort = nDefaultPort;
    if (bPortGiven)
    {
        unsigned nValue = 0;
        const char* pEnd = strPort.data() + strPort.size();
        const auto result = std::from_chars(strPort.data(), pEnd, nValue);
        // The pointer check rejects trailing text such as "99x", and the empty check makes "host:"
        // an error instead of a use of the default.
        if (strPort.empty() || result.ec != std::errc() || result.ptr != pEnd || nValue < 1 || nValue > 65535)
        {
            server.eError = EError::InvalidPort;
            return server;
        }
        server.nPort = nValue;
    }
    // A given port has passed its range check by now, so the range test below matters for
    // nDefaultPort.
    if (server.strHost.empty())
        server.eError = EError::NoHost;
    else if (server.nPort < 1 || server.nPort > 65535)
        server.eError = EError::InvalidPort;
    return server;
}
