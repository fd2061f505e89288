/*
 * Loads the network module once through ordered local statics, then returns its kept interface.
 */
#include "platform/net/CNetModule.h"

#include "platform/core/CModule.h"

CNetModule* CNetModule::Get()
{
    static CModule s_module(VELMORA_NET_MODULE_FILE, VELMORA_NET_MODULE_ENTRY);
    static CNetModule* s_pModule = s_module.Interface<CNetModule>();
    return s_pModule;
}
