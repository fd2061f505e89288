/*
 * Collects trace lines in one shared buffer and writes them to the sink, or to standard error when
 * none is set. Write escapes the text and appends the line under the buffer's mutex. Without a
 * scheduler the line goes out at once; with one it waits for Flush, a full buffer or the program's
 * exit. The sink runs while that mutex is held, so it must not call back into Write or Flush.
 */
#include "core/CTrace.h"

#include "core/CProgramNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
// A limit checked after a line is appended, so the buffer can exceed it by part of that line.
constexpr std::size_t TRACE_FLUSH_BYTES = 64 * 1024;

int s_nTraceState = -1;  // -1 not read yet, 0 off, 1 on

// The lines collected and not yet written, and who writes them.
struct CTraceBuffer
{
    std::mutex m_mutex;
    std::string m_strPending;
    // Null means that nobody will call Flush later, so Write empties the buffer itself.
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

CTrace::Sink& TraceSink()
{
    // Never destroyed either: the flush at exit may still ask for it.
    static CTrace::Sink* s_pfnSink = new CTrace::Sink;
    return *s_pfnSink;
}

// Length of the valid UTF-8 sequence of a printable character (U+00A0 and
// above) at p, or 0.
std::size_t PrintableUtf8Length(const unsigned char* p, std::size_t nLeft)
{
    // Tests the length before it reads the byte, so a sequence cut off at the end of the text
    // counts as invalid. The bounds narrow the second byte where the lead byte requires it.
    auto fnCont = [&](std::size_t n, unsigned char nLow = 0x80, unsigned char nHigh = 0xBF) {
        return n < nLeft && p[n] >= nLow && p[n] <= nHigh;
    };
    const unsigned char nLead = p[0];
    if (nLead == 0xC2)
        return fnCont(1, 0xA0) ? 2 : 0;  // C2 80..9F are the C1 controls
    if (nLead >= 0xC3 && nLead <= 0xDF)
        return fnCont(1) ? 2 : 0;
    // A second byte below A0 would be an overlong form of a shorter sequence.
    if (nLead == 0xE0)
        return fnCont(1, 0xA0) && fnCont(2) ? 3 : 0;
    // ED A0 and above would encode the surrogates U+D800 to U+DFFF, which are not characters.
    if (nLead == 0xED)
        return fnCont(1, 0x80, 0x9F) && fnCont(2) ? 3 : 0;
    if (nLead >= 0xE1 && nLead <= 0xEF)
        return fnCont(1) && fnCont(2) ? 3 : 0;
    if (nLead == 0xF0)
        return fnCont(1, 0x90) && fnCont(2) && fnCont(3) ? 4 : 0;
    if (nLead >= 0xF1 && nLead <= 0xF3)
        return fnCont(1) && fnCont(2) && fnCont(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (nLead == 0xF4)
        return fnCont(1, 0x80, 0x8F) && fnCont(2) && fnCont(3) ? 4 : 0;
    return 0;
}

// Caller holds the lock.
void WritePending(CTraceBuffer& buffer)
{
    if (buffer.m_strPending.empty())
        return;
    if (const CTrace::Sink& fnSink = TraceSink())
    {
        // The sink takes each line without its line feed.
        std::string_view strPending(buffer.m_strPending);
        // Write ends each line with a line feed, so nothing is left over after the last one found.
        for (std::size_t nEnd; (nEnd = strPending.find('\n')) != std::string_view::npos;
             strPending.remove_prefix(nEnd + 1))
            fnSink(strPending.substr(0, nEnd));
    }
    else
    {
        std::fwrite(buffer.m_strPending.data(), 1, buffer.m_strPending.size(), stderr);
        std::fflush(stderr);
    }
    // Only now, as the views given to the sink point into this string.
    buffer.m_strPending.clear();
}
}  // namespace

bool CTrace::IsOn()
{
    // The environment is read once, at the first question, so the program's names must be set
    // before the first trace line. An earlier SetOn takes its place.
    if (s_nTraceState < 0)
    {
        const std::string& strVariable = CProgramNames::Get().strTraceVariable;
        const char* pszValue = strVariable.empty() ? nullptr : std::getenv(strVariable.c_str());
        // Only the exact value "1" turns the trace on; "true" or "01" leaves it off.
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
    // Lines still waiting would otherwise have no scheduled flush to count on.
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

void CTrace::SetSink(Sink fnSink)
{
    // Lines collected so far go where they were meant to go.
    Flush();
    // Locked only after Flush has returned, because Flush takes the same non-recursive mutex.
    CTraceBuffer& buffer = Buffer();
    std::lock_guard<std::mutex> lock(buffer.m_mutex);
    TraceSink() = std::move(fnSink);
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
        // Only the first line in an empty buffer asks for a flush; that flush takes the later
        // lines along.
        const bool bWasEmpty = strLine.empty();
        strLine.append(strKind);
        if (!strText.empty())
            strLine += ' ';
        strLine += Escape(strText);
        strLine += '\n';
        if (buffer.m_pfnSchedule == nullptr || strLine.size() >= TRACE_FLUSH_BYTES)
        {
            WritePending(buffer);
            return;
        }
        if (!buffer.m_bExitHook)
        {
            // Registered once, so that lines still waiting at a normal exit are written.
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

// Works byte by byte: a tab becomes \x09 and a line feed \n. Backslashes are doubled, unless
// bKeepBackslashes is set, to tell a literal \n in the text from an escaped line feed.
std::string CTrace::Escape(std::string_view strText, bool bKeepBackslashes)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string strOut;
    strOut.reserve(strText.size());
    const auto pText = reinterpret_cast<const unsigned char*>(strText.data());
    for (std::size_t n = 0; n < strText.size();)
    {
        const unsigned char ch = pText[n];
        if (ch >= 0x20 && ch < 0x7F)
        {
            if (ch == '\\' && !bKeepBackslashes)
                strOut += '\\';
            strOut += static_cast<char>(ch);
            ++n;
        }
        else if (ch == '\n' || ch == '\r')
        {
            strOut += ch == '\n' ? "\\n" : "\\r";
            ++n;
        }
        else if (const std::size_t nLength = ch >= 0x80 ? PrintableUtf8Length(pText + n, strText.size() - n) : 0;
                 nLength > 0)
        {
            strOut.append(strText.data() + n, nLength);
            n += nLength;
        }
        else
        {
            // Escapes one byte and goes on with the next, so C3 28 becomes \xc3( and the valid
            // byte after the bad one survives.
            strOut += "\\x";
            strOut += s_szDigits[ch >> 4];
            strOut += s_szDigits[ch & 15];
            ++n;
        }
    }
    return strOut;
}
