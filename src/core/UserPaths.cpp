/*
 * Finds the user's home and configuration folders from the environment, and creates folder chains
 * that only the user can enter. ConfigHome builds on HomeFolder and passes its empty result on, so
 * callers must check for an empty string before adding a name to it. The reasons for a failure go
 * through CTranslation and FormatText.
 */
#include "core/UserPaths.h"

#include "core/CTranslation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The reasons are the store's: the catalogue holds them under its context.
constexpr const char* TEXT_CONTEXT = "CRegistryStore";
}  // namespace

std::string HomeFolder()
{
    const char* pszHome = std::getenv("HOME");
    if (pszHome != nullptr && pszHome[0] == '/')
        return pszHome;
    if (const passwd* pEntry = ::getpwuid(::getuid()); pEntry != nullptr && pEntry->pw_dir != nullptr)
        return pEntry->pw_dir;
    return std::string();
}

std::string ConfigHome()
{
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    if (pszConfig != nullptr && pszConfig[0] == '/')
        return pszConfig;
    const std::string strHome = HomeFolder();
    return strHome.empty() ? std::string() : strHome + "/.config";
}

bool MakePrivateFolders(const std::string& strFolder, std::string& strReason)
{
    // Each prefix that ends before a slash or at the end is handled in turn, parents first: "/a/b"
    // gives "/a", then "/a/b". Starting at 1 skips the root; an empty strFolder makes nothing and
    // returns true.
    for (std::size_t nPos = 1; nPos <= strFolder.size(); ++nPos)
    {
        if (nPos < strFolder.size() && strFolder[nPos] != '/')
            continue;
        const std::string strPart = strFolder.substr(0, nPos);
        struct stat st{};
        // stat follows links, so a link to a folder passes. Folders that already exist keep their
        // mode.
        if (::stat(strPart.c_str(), &st) == 0)
        {
            if (!S_ISDIR(st.st_mode))
            {
                // lupdate reads a literal context only: the marker names it.
                const char* pszText = QT_TRANSLATE_NOOP("CRegistryStore", "\"%1\" is not a folder");
                strReason = FormatText(CTranslation::Translate(TEXT_CONTEXT, pszText), {strPart});
                return false;
            }
            continue;
        }
        // EEXIST is no failure: another process may have made the folder since the stat above.
        if (::mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST)
        {
            const char* pszText = QT_TRANSLATE_NOOP("CRegistryStore", "its folder cannot be created (%1)");
            strReason = FormatText(CTranslation::Translate(TEXT_CONTEXT, pszText), {std::strerror(errno)});
            return false;
        }
    }
    return true;
}
