// Framing of POP3 replies: whatever pieces the bytes arrive in, the same replies
// come out, in order; a reply without an end is bounded.
#include "pop3/CReplyFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct CFramingCase
{
    const char* pszName;
    std::string strStream;
    std::vector<bool> vecMultiLine;  // how each reply in turn is asked for
    std::vector<std::string> vecReplies;
    std::string strLeft;             // bytes still held at the end
};

std::vector<CFramingCase> FramingCases()
{
    return {
        {"single line", "+OK ready\r\n", {false}, {"+OK ready\r\n"}, ""},
        {"bare line feed", "+OK ready\n+OK 1\n", {false, false}, {"+OK ready\n", "+OK 1\n"}, ""},
        {"two joined", "+OK a\r\n+OK b\r\n", {false, false}, {"+OK a\r\n", "+OK b\r\n"}, ""},
        {"incomplete tail kept", "+OK a\r\n+OK b", {false, false}, {"+OK a\r\n"}, "+OK b"},
        {"blank line is a reply", "\r\n+OK\r\n", {false, false}, {"\r\n", "+OK\r\n"}, ""},
        {"multi-line to dot", "+OK\r\nFrom: a\r\n..stuffed\r\n.\r\n+OK bye\r\n", {true, false},
         {"+OK\r\nFrom: a\r\n..stuffed\r\n.\r\n", "+OK bye\r\n"}, ""},
        {"multi-line bare LF dot", "+OK\nA: b\n.\n", {true}, {"+OK\nA: b\n.\n"}, ""},
        {"negative multi-line is one line", "-ERR no such message\r\n+OK\r\n", {true, false},
         {"-ERR no such message\r\n", "+OK\r\n"}, ""},
        {"dot with blank is no end", "+OK\r\n. \r\nx\r\n.\r\n", {true}, {"+OK\r\n. \r\nx\r\n.\r\n"}, ""},
        {"multi-line waits for dot", "+OK\r\nFrom: a\r\n", {true}, {}, "+OK\r\nFrom: a\r\n"},
        {"lower-case -err is positive", "-err x\r\nA\r\n.\r\n", {true}, {"-err x\r\nA\r\n.\r\n"}, ""},
        // Zero bytes are dropped as they arrive, so the line end and the "."
        // line after one still count, and no reply or held byte carries one.
        {"zero bytes dropped", std::string("+OK a\0b\r\n\0\0+OK\r\nX: \0y\r\n.\0\r\n+OK \0t", 33), {false, true, false},
         {"+OK ab\r\n", "+OK\r\nX: y\r\n.\r\n"}, "+OK t"},
    };
}

// Feeds the stream in pieces of nPiece bytes, taking replies after each piece.
std::vector<std::string> Frame(CReplyFramer& framer, const CFramingCase& test, std::size_t nPiece)
{
    std::vector<std::string> vecReplies;
    for (std::size_t nAt = 0; nAt < test.strStream.size(); nAt += nPiece)
    {
        framer.Append(std::string_view(test.strStream).substr(nAt, nPiece));
        std::string strReply;
        while (vecReplies.size() < test.vecMultiLine.size()
               && framer.Next(test.vecMultiLine[vecReplies.size()], strReply)
                      == CReplyFramer::REPLY_COMPLETE)
            vecReplies.push_back(strReply);
    }
    return vecReplies;
}
}  // namespace

TEST(ReplyFramer, SameRepliesWhateverThePieces)
{
    for (const CFramingCase& test : FramingCases())
    {
        for (std::size_t nPiece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                   test.strStream.size()})
        {
            SCOPED_TRACE(std::string(test.pszName) + ", pieces of " + std::to_string(nPiece));
            CReplyFramer framer;
            EXPECT_EQ(Frame(framer, test, nPiece), test.vecReplies);
            EXPECT_EQ(framer.Buffered(), test.strLeft.size());
        }
    }
}

TEST(ReplyFramer, JudgesOnlyTheExactFirstToken)
{
    EXPECT_TRUE(CReplyFramer::IsNegative("-ERR\r\n"));
    EXPECT_TRUE(CReplyFramer::IsNegative("  \t-ERR bad password\r\n"));
    EXPECT_FALSE(CReplyFramer::IsNegative("-err bad\r\n"));
    EXPECT_FALSE(CReplyFramer::IsNegative("-ERR: bad\r\n"));
    EXPECT_FALSE(CReplyFramer::IsNegative("+OK -ERR\r\n"));
    EXPECT_FALSE(CReplyFramer::IsNegative(""));
}

TEST(ReplyFramer, BoundsAReplyWithoutAnEnd)
{
    // A line that never ends, and a multi-line reply that never reaches its dot.
    for (bool bMultiLine : {false, true})
    {
        SCOPED_TRACE(bMultiLine ? "multi-line" : "single line");
        CReplyFramer framer;
        const std::string strBlock(64 * 1024, bMultiLine ? '\n' : 'x');
        framer.Append("+OK\r\n");
        std::string strReply;
        int nResult = CReplyFramer::REPLY_INCOMPLETE;
        std::size_t nFed = 5;
        while (nResult == CReplyFramer::REPLY_INCOMPLETE && nFed < 4 * CReplyFramer::MAX_REPLY_BYTES)
        {
            framer.Append(strBlock);
            nFed += strBlock.size();
            nResult = framer.Next(bMultiLine, strReply);
            if (!bMultiLine && nResult == CReplyFramer::REPLY_COMPLETE)
                nResult = framer.Next(bMultiLine, strReply);  // "+OK" itself
        }
        EXPECT_EQ(nResult, CReplyFramer::REPLY_TOO_LONG);
        EXPECT_LE(nFed, CReplyFramer::MAX_REPLY_BYTES + strBlock.size() + 5);
    }
}

TEST(ReplyFramer, ReplyOfExactlyTheBoundPasses)
{
    std::string strReply = "+OK\r\n";
    strReply += std::string(CReplyFramer::MAX_REPLY_BYTES - strReply.size() - 3, 'a');
    strReply += "\n.\n";
    ASSERT_EQ(strReply.size(), CReplyFramer::MAX_REPLY_BYTES);
    CReplyFramer framer;
    framer.Append(strReply);
    std::string strTaken;
    EXPECT_EQ(framer.Next(true, strTaken), CReplyFramer::REPLY_COMPLETE);
    EXPECT_EQ(strTaken, strReply);

    framer.Append(strReply.substr(0, strReply.size() - 2) + "a\n.\n");
    EXPECT_EQ(framer.Next(true, strTaken), CReplyFramer::REPLY_TOO_LONG);
}

TEST(ReplyFramer, BodyLinesOneAtATime)
{
    // After the status line, a listing's lines come out one by one, line
    // ends removed and dot-stuffing undone, whatever the pieces; the "."
    // line ends the body, and what follows it is the next reply.
    const std::string strStream = "+OK\r\n1 a\r\n..b\r\n\r\n. \r\nc\n.\r\n+OK bye\r\n";
    const std::vector<std::string> vecExpected = {"+OK\r\n", "1 a", ".b", "", " ", "c", "(end)", "+OK bye\r\n"};
    for (std::size_t nPiece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, strStream.size()})
    {
        SCOPED_TRACE("pieces of " + std::to_string(nPiece));
        CReplyFramer framer;
        std::vector<std::string> vecTaken;
        bool bInBody = false;
        for (std::size_t nAt = 0; nAt < strStream.size(); nAt += nPiece)
        {
            framer.Append(std::string_view(strStream).substr(nAt, nPiece));
            std::string strText;
            int nResult;
            while ((nResult = bInBody ? framer.NextBodyLine(strText) : framer.Next(false, strText))
                   != CReplyFramer::REPLY_INCOMPLETE)
            {
                ASSERT_NE(nResult, CReplyFramer::REPLY_TOO_LONG);
                vecTaken.push_back(nResult == CReplyFramer::REPLY_BODY_END ? "(end)" : strText);
                bInBody = vecTaken.size() == 1 || (bInBody && nResult != CReplyFramer::REPLY_BODY_END);
            }
        }
        EXPECT_EQ(vecTaken, vecExpected);
        EXPECT_EQ(framer.Buffered(), 0u);
    }
}

TEST(ReplyFramer, BodyLineBound)
{
    // MAX_LINE_BYTES with its line end passes; one byte more fails, and so
    // does a line without an end as soon as it passes the bound.
    const std::string strFits = std::string(CReplyFramer::MAX_LINE_BYTES - 2, 'x') + "\r\n";
    std::string strLine;
    {
        CReplyFramer framer;
        framer.Append(strFits);
        EXPECT_EQ(framer.NextBodyLine(strLine), CReplyFramer::REPLY_COMPLETE);
        EXPECT_EQ(strLine.size(), CReplyFramer::MAX_LINE_BYTES - 2);
    }
    {
        CReplyFramer framer;
        framer.Append("y" + strFits);
        EXPECT_EQ(framer.NextBodyLine(strLine), CReplyFramer::REPLY_TOO_LONG);
    }
    {
        CReplyFramer framer;
        framer.Append(std::string(CReplyFramer::MAX_LINE_BYTES, 'x'));
        EXPECT_EQ(framer.NextBodyLine(strLine), CReplyFramer::REPLY_INCOMPLETE);
        framer.Append("x");
        EXPECT_EQ(framer.NextBodyLine(strLine), CReplyFramer::REPLY_TOO_LONG);
    }
}
