#include "platform/net/CNetModule.h"

#include "platform/core/CModule.h"

CNetModule* CNetModule::Get()
{
    static CModule s_module(VELMORA_NET_MODULE_FILE, VELMORA_NET_MODULE_ENTRY);
    static CNetModule* s_pModule = [] {
        using FnEntry = CNetModule* (*)();
        const auto fnEntry = reinterpret_cast<FnEntry>(s_module.Entry());
        return fnEntry != nullptr ? fnEntry() : nullptr;
    }();
    return s_pModule;
}
