// Cuts the bytes of a POP3 connection into whole replies: a status line, or,
// for a positive reply to a multi-line command, everything up to its "." line;
// or, for a listing read as it arrives, into the lines of a multi-line body.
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
    // No line of a body read line by line may be longer than this, its line
    // end included (RFC 1939 allows 512 octets, but some servers' unique ids
    // are longer than its 70 characters).
    static constexpr std::size_t MAX_LINE_BYTES = 4096;

    enum
    {
        REPLY_INCOMPLETE,  // more bytes are needed
        REPLY_COMPLETE,    // strReply holds one whole reply
        REPLY_TOO_LONG,    // the reply at the front passed MAX_REPLY_BYTES (a body
                           // line: MAX_LINE_BYTES)
        REPLY_BODY_END,    // NextBodyLine took the "." line that ends the body
    };

    // Adds bytes as they arrived, without their zero bytes.
    void Append(std::string_view data);

    // Takes the reply at the front into strReply, with its line ends. A line
    // ends at LF (normally CR LF). A reply is its first line, unless bMultiLine
    // and the first line is positive: then it runs to and includes the next
    // line that is "." alone. Lines are kept as sent (no dot un-stuffing).
    // bMultiLine must stay the same for one reply until it is complete.
    int Next(bool bMultiLine, std::string& strReply);

    // Takes the next line of a multi-line body whose status line Next(false)
    // has taken already: REPLY_COMPLETE with the line in strLine, its line
    // end removed and a leading "." of dot-stuffing undone; REPLY_BODY_END
    // for the terminating "." line; REPLY_INCOMPLETE; REPLY_TOO_LONG when the
    // line at the front passed MAX_LINE_BYTES. Only one line is held at a
    // time, so a body of any length is read in constant memory.
    int NextBodyLine(std::string& strLine);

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
