/*
 * Holds received bytes in one buffer and cuts them at LF into whole replies or single body lines.
 * Append adds at the back; Next and NextBodyLine take from the front by advancing m_nFront, and
 * the bytes passed are erased later, in Append or once the buffer is drained. Both share the same
 * offsets, so a status line taken by Next(false) can be followed by NextBodyLine.
 */
#include "pop3/CReplyFramer.h"

#include <algorithm>

namespace
{
bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}
}  // namespace

void CReplyFramer::Append(std::string_view data)
{
    // Replies already taken are dropped once they are the larger part.
    if (m_nFront > 0 && m_nFront >= m_strBuffer.size() / 2)
    {
        // All three offsets count from the buffer's start and must shift together. Neither of the
        // other two is ever below m_nFront, so the subtractions cannot wrap. With 100 bytes held
        // and m_nFront at 60, 40 bytes move to the start.
        m_strBuffer.erase(0, m_nFront);
        m_nLineStart -= m_nFront;
        m_nSearched -= m_nFront;
        m_nFront = 0;
    }
    // Zero bytes have no place in a reply; dropping them keeps the line ends
    // that follow them and every text free of them.
    for (std::size_t nZero; (nZero = data.find('\0')) != std::string_view::npos; data.remove_prefix(nZero + 1))
        m_strBuffer.append(data.substr(0, nZero));
    m_strBuffer.append(data);
}

void CReplyFramer::Reset()
{
    m_strBuffer.clear();
    m_strBuffer.shrink_to_fit();
    m_nFront = 0;
    m_nLineStart = 0;
    m_nSearched = 0;
    m_bStatusSeen = false;
}

bool CReplyFramer::IsNegative(std::string_view strReply)
{
    std::size_t nStart = 0;
    while (nStart < strReply.size() && IsBlank(strReply[nStart]))
        ++nStart;
    std::size_t nEnd = nStart;
    while (nEnd < strReply.size() && !IsBlank(strReply[nEnd]))
        ++nEnd;
    return strReply.substr(nStart, nEnd - nStart) == "-ERR";
}

int CReplyFramer::Next(bool bMultiLine, std::string& strReply)
{
    // Every byte is searched for a line end once, however the bytes arrive.
    for (;;)
    {
        // After a failed search m_nSearched is ahead; after a line found in this loop m_nLineStart
        // is. The larger one skips everything already searched.
        const std::size_t nLineEnd = m_strBuffer.find('\n', std::max(m_nLineStart, m_nSearched));
        if (nLineEnd == std::string::npos)
        {
            m_nSearched = m_strBuffer.size();
            // The limit also covers an unfinished reply, so one that never ends is still reported.
            // Nothing is taken then: later calls give the same result until Reset.
            return m_strBuffer.size() - m_nFront > MAX_REPLY_BYTES ? REPLY_TOO_LONG
                                                                   : REPLY_INCOMPLETE;
        }
        const std::size_t nNext = nLineEnd + 1;
        if (nNext - m_nFront > MAX_REPLY_BYTES)
            return REPLY_TOO_LONG;

        const std::string_view line(m_strBuffer.data() + m_nLineStart, nNext - m_nLineStart);
        if (!m_bStatusSeen)
        {
            // A negative reply has no body, so waiting for its "." line would never end.
            if (!bMultiLine || IsNegative(line))
                return Take(nNext, strReply);
            m_bStatusSeen = true;
        }
        else if (line == ".\r\n" || line == ".\n")
        {
            return Take(nNext, strReply);
        }
        m_nLineStart = nNext;
    }
}

int CReplyFramer::NextBodyLine(std::string& strLine)
{
    const std::size_t nLineEnd = m_strBuffer.find('\n', std::max(m_nFront, m_nSearched));
    if (nLineEnd == std::string::npos)
    {
        m_nSearched = m_strBuffer.size();
        return m_strBuffer.size() - m_nFront > MAX_LINE_BYTES ? REPLY_TOO_LONG : REPLY_INCOMPLETE;
    }
    const std::size_t nNext = nLineEnd + 1;
    if (nNext - m_nFront > MAX_LINE_BYTES)
        return REPLY_TOO_LONG;

    std::size_t nEnd = nLineEnd;
    if (nEnd > m_nFront && m_strBuffer[nEnd - 1] == '\r')
        --nEnd;
    std::size_t nStart = m_nFront;
    int nResult = REPLY_COMPLETE;
    // ".\r\n" gives REPLY_BODY_END and an empty strLine; "..a\r\n" gives ".a".
    if (nStart < nEnd && m_strBuffer[nStart] == '.')
    {
        // "." alone ends the body; any other line that starts with "." was
        // sent with one more "." in front of it.
        if (nEnd - nStart == 1)
            nResult = REPLY_BODY_END;
        ++nStart;
    }
    strLine.assign(m_strBuffer, nStart, nEnd - nStart);
    m_nFront = m_nLineStart = m_nSearched = nNext;
    if (m_nFront == m_strBuffer.size())
    {
        m_strBuffer.clear();
        m_nFront = m_nLineStart = m_nSearched = 0;
    }
    return nResult;
}

int CReplyFramer::Take(std::size_t nEnd, std::string& strReply)
{
    strReply.assign(m_strBuffer, m_nFront, nEnd - m_nFront);
    m_nFront = nEnd;
    m_nLineStart = nEnd;
    m_nSearched = nEnd;
    // The next reply must have its own first line judged as a status line.
    m_bStatusSeen = false;
    if (m_nFront == m_strBuffer.size())
    {
        m_strBuffer.clear();
        m_nFront = m_nLineStart = m_nSearched = 0;
    }
    return REPLY_COMPLETE;
}
