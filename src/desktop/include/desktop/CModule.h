// One of the program's own modules: a shared library in lib/velmora/modules
// beside the program's bin folder, loaded at its first use (so that what it
// links is no part of the program's start) and kept until the process ends.
#pragma once

#include <string>

class CModule
{
public:
    // pszFileName: the library's file name in the modules folder; pszEntry:
    // the name of its one extern "C" entry.
    CModule(const char* pszFileName, const char* pszEntry);
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // The entry's address, the module loaded at the first call; nullptr, and
    // a trace line that says why, when the module or its entry cannot be
    // found. Later calls give the first call's outcome.
    void* Entry();
    // What an entry of the form T* Entry() gives: the module's interface;
    // nullptr when the module or its entry cannot be found.
    template <class T>
    T* Interface()
    {
        using FnEntry = T* (*)();
        const auto fnEntry = reinterpret_cast<FnEntry>(Entry());
        return fnEntry != nullptr ? fnEntry() : nullptr;
    }

    // The folder the modules are loaded from: lib/velmora/modules beside the
    // folder of the running program (never a path from the environment).
    static std::string Folder();

private:
    const char* m_pszFileName;
    const char* m_pszEntry;
    bool m_bTried = false;
    void* m_pEntry = nullptr;
};
