// Build-time tool: writes the header that gives string-table entry 106, the
// default server name sealed under the deployment key.
#include "DeploymentSettings.h"
#include "sealing/Sealing.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT-HEADER\n", argv[0]);
        return 2;
    }
    static_assert(sizeof(VELMORA_SEAL_KEY) == VELMORA_SEAL_KEY_BYTES + 1, "the sealing key is 16 bytes");
    const std::string strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    const std::string strSealed = SealTextWithKey(strKey, VELMORA_DEFAULT_SERVER);

    const std::string strPath = argv[1];
    const std::string strTemporary = strPath + ".tmp";
    {
        std::ofstream out(strTemporary, std::ios::binary | std::ios::trunc);
        out << "// Generated at build time by velmora_seal_default; do not edit.\n"
               "#pragma once\n\n"
               "// The default server name sealed under VELMORA_SEAL_KEY (string-table entry 106).\n"
               "#define VELMORA_SEALED_DEFAULT_SERVER \""
            << strSealed << "\"\n";
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "velmora_seal_default: cannot write %s\n", strTemporary.c_str());
            return 1;
        }
    }
    if (std::rename(strTemporary.c_str(), strPath.c_str()) != 0)
    {
        std::perror("velmora_seal_default: rename");
        return 1;
    }
    return 0;
}
