// The network module (libvelmora-net.so, in lib/velmora/modules beside the
// program's bin): what needs Qt Network, loaded at the first socket or the
// first reachability watch, so that Qt Network and the libraries it binds
// (Kerberos, libproxy) are no part of the program's start.
#pragma once

#include <functional>
#include <memory>

class CSocketEngine;
class CSocketEvents;

// Whether the network is reachable, as the platform's backend tells it.
class CReachabilityWatch
{
public:
    virtual ~CReachabilityWatch() = default;
    virtual bool IsOnline() const = 0;
};

class CNetModule
{
public:
    // The loaded module; nullptr (and a trace line) when it cannot be loaded.
    // Loaded once: later calls give the first call's outcome.
    static CNetModule* Get();

    // A socket's engine, calling back through events (which outlives it).
    virtual std::unique_ptr<CSocketEngine> CreateSocket(CSocketEvents& events) = 0;
    // The platform's reachability, fnOnChange(bOnline) from the event loop at
    // each change; nullptr when no backend that tells reachability loads.
    virtual std::unique_ptr<CReachabilityWatch> WatchReachability(std::function<void(bool bOnline)> fnOnChange) = 0;

protected:
    ~CNetModule() = default;
};

// The module's one entry: its interface, alive as long as the module.
#define VELMORA_NET_MODULE_ENTRY "VelmoraNetModule"
extern "C" CNetModule* VelmoraNetModule();
