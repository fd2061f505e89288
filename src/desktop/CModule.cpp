#include "desktop/CModule.h"

#include "core/CTrace.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

CModule::CModule(const char* pszFileName, const char* pszEntry)
    : m_pszFileName(pszFileName),
      m_pszEntry(pszEntry)
{
}

std::string CModule::Folder()
{
    // The kernel's name of the program's file: no variable anyone can set
    // points elsewhere.
    char szPath[PATH_MAX];
    const ssize_t nLength = ::readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (nLength <= 0)
        return std::string();
    std::string strProgram(szPath, static_cast<std::size_t>(nLength));
    const std::size_t nSlash = strProgram.rfind('/');
    if (nSlash == std::string::npos)
        return std::string();
    return strProgram.substr(0, nSlash) + "/" VELMORA_MODULE_DIR;
}

void* CModule::Entry()
{
    if (m_bTried)
        return m_pEntry;
    m_bTried = true;
    const std::string strFolder = Folder();
    if (strFolder.empty())
    {
        CTrace::Write("module", std::string("no folder for ") + m_pszFileName + ": the program's path is unknown");
        return nullptr;
    }
    const std::string strPath = strFolder + "/" + m_pszFileName;
    // Bound at once and kept to itself: a missing symbol fails here, not at
    // some later call, and nothing of it serves another library.
    void* hModule = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr)
    {
        const char* pszError = ::dlerror();
        CTrace::Write("module", "cannot load " + strPath + ": " + (pszError != nullptr ? pszError : "unknown error"));
        return nullptr;
    }
    m_pEntry = ::dlsym(hModule, m_pszEntry);
    if (m_pEntry == nullptr)
        CTrace::Write("module", std::string("no entry ") + m_pszEntry + " in " + strPath);
    return m_pEntry;
}
