// Cuts the bytes of a POP3 connection into whole replies: a status line, or,
// for a positive reply to a multi-line command, everything up to its "." line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CReplyFramer
{
public:
    // No reply may be longer than this (a header-only TOP reply of real mail
    // is a few kilobytes).
    static constexpr std::size_t MAX_REPLY_BYTES = 1024 * 1024;

    enum
    {
        REPLY_INCOMPLETE,  // more bytes are needed
        REPLY_COMPLETE,    // strReply holds one whole reply
        REPLY_TOO_LONG,    // the reply at the front passed MAX_REPLY_BYTES
    };

    // Adds bytes as they arrived, without their zero bytes.
    void Append(std::string_view data);

    // Takes the reply at the front into strReply, with its line ends. A line
    // ends at LF (normally CR LF). A reply is its first line, unless bMultiLine
    // and the first line is positive: then it runs to and includes the next
    // line that is "." alone. Lines are kept as sent (no dot un-stuffing).
    // bMultiLine must stay the same for one reply until it is complete.
    int Next(bool bMultiLine, std::string& strReply);

    // Drops every byte held.
    void Reset();

    std::size_t Buffered() const { return m_strBuffer.size() - m_nFront; }

    // True when the first whitespace-separated token of strReply is exactly
    // "-ERR" (case matters; "-err" and "-ERR:" are positive, as is an empty reply).
    static bool IsNegative(std::string_view strReply);

private:
    int Take(std::size_t nEnd, std::string& strReply);

    std::string m_strBuffer;       // bytes before m_nFront are taken already
    std::size_t m_nFront = 0;      // start of the front reply
    std::size_t m_nLineStart = 0;  // start of its first line not yet complete
    std::size_t m_nSearched = 0;   // no LF lies between m_nLineStart and here
    bool m_bStatusSeen = false;    // its positive status line is complete
};
