// Fuzz target: any stored value, of any length and content, unseals without
// reading or writing out of bounds, yields at most 80 bytes without a zero
// byte, and what it yields seals and unseals back to itself.
#include "DeploymentSettings.h"
#include "sealing/Sealing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const std::string s_strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    const std::string strSealed(reinterpret_cast<const char*>(pData), nSize);

    const std::string strPlain = UnsealTextWithKey(s_strKey, strSealed);
    if (strPlain.size() > SEALED_PLAIN_BYTES || strPlain.find('\0') != std::string::npos)
        std::abort();

    const std::string strResealed = SealTextWithKey(s_strKey, strPlain);
    if (strResealed.size() != SEALED_TEXT_CHARS
        || strResealed.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        std::abort();
    if (UnsealTextWithKey(s_strKey, strResealed) != strPlain)
        std::abort();
    return 0;
}
