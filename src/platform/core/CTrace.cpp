#include "platform/core/CTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
constexpr std::size_t TRACE_FLUSH_BYTES = 64 * 1024;

int s_nTraceState = -1;  // -1 not read yet, 0 off, 1 on

// The lines collected and not yet written, and who writes them.
struct CTraceBuffer
{
    std::mutex m_mutex;
    std::string m_strPending;
    void (*m_pfnSchedule)() = nullptr;
    bool m_bExitHook = false;
};

CTraceBuffer& Buffer()
{
    // Never destroyed: lines written while other static objects are torn
    // down still find it.
    static CTraceBuffer* s_pBuffer = new CTraceBuffer;
    return *s_pBuffer;
}

// Caller holds the lock.
void WritePending(CTraceBuffer& buffer)
{
    if (buffer.m_strPending.empty())
        return;
    std::fwrite(buffer.m_strPending.data(), 1, buffer.m_strPending.size(), stderr);
    std::fflush(stderr);
    buffer.m_strPending.clear();
}
}  // namespace

bool CTrace::IsOn()
{
    if (s_nTraceState < 0)
    {
        const char* pszValue = std::getenv("VELMORA_VERBOSE");
        s_nTraceState = (pszValue != nullptr && std::strcmp(pszValue, "1") == 0) ? 1 : 0;
    }
    return s_nTraceState == 1;
}

void CTrace::SetOn(bool bOn)
{
    Flush();
    s_nTraceState = bOn ? 1 : 0;
}

void CTrace::SetFlushScheduler(void (*pfnSchedule)())
{
    CTraceBuffer& buffer = Buffer();
    std::lock_guard<std::mutex> lock(buffer.m_mutex);
    if (pfnSchedule == nullptr)
        WritePending(buffer);
    buffer.m_pfnSchedule = pfnSchedule;
}

void CTrace::Flush()
{
    CTraceBuffer& buffer = Buffer();
    std::lock_guard<std::mutex> lock(buffer.m_mutex);
    WritePending(buffer);
}

void CTrace::Write(std::string_view strKind, std::string_view strText)
{
    if (!IsOn())
        return;
    CTraceBuffer& buffer = Buffer();
    void (*pfnSchedule)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(buffer.m_mutex);
        std::string& strLine = buffer.m_strPending;
        const bool bWasEmpty = strLine.empty();
        strLine.append(strKind);
        if (!strText.empty())
            strLine += ' ';
        for (char ch : strText)
        {
            switch (ch)
            {
            case '\n': strLine += "\\n"; break;
            case '\r': strLine += "\\r"; break;
            case '\\': strLine += "\\\\"; break;
            default: strLine += ch; break;
            }
        }
        strLine += '\n';
        if (buffer.m_pfnSchedule == nullptr || strLine.size() >= TRACE_FLUSH_BYTES)
        {
            WritePending(buffer);
            return;
        }
        if (!buffer.m_bExitHook)
        {
            buffer.m_bExitHook = true;
            std::atexit(&CTrace::Flush);
        }
        if (bWasEmpty)
            pfnSchedule = buffer.m_pfnSchedule;
    }
    // Outside the lock: the scheduler may flush at once.
    if (pfnSchedule != nullptr)
        pfnSchedule();
}
