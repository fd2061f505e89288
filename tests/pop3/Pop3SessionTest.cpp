// The POP3 session end to end against the scripted server on loopback, with
// the seen-message register in a real temporary store.
#include "fixtures/CBusyStore.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTraceRecorder.h"
#include "core/CTrace.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"
#include "settings/CSeenRegister.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The same account that Request() fills in and the scripts spell out as "user bob". A change here
// alone would keep the register under another account than the one the session logs in with.
const char USER[] = "bob";
// Only the trace test reads this: it searches the whole trace for the text. It has to stay equal
// to what Request() sends, or that search would look for something that is not in play.
const char PASS[] = "secret";

// One account with its store, server and session, as the check core holds them.
struct CCheckRig
{
    // Declared first, so that it is built before the register and the session and destroyed after
    // them.
    CTempStore m_store;
    // Optional because the register is keyed by the server's text, address and port, which is
    // known only once m_server has started in the constructor.
    std::optional<CSeenRegister> m_seen;
    CScriptedPop3Server m_server;
    CPop3Session m_session;
    // Holds a reference to m_session and connects to its signal on construction, so it must stay
    // declared after the session.
    CSessionRecorder m_recorder{m_session};
    // The request each StartCheck copies. A test that needs other timeouts or another account
    // changes it before it calls StartCheck.
    CSessionRequest m_request;

    // Uses EXPECT_TRUE because the fatal ASSERT macros return from the function and do not compile
    // in a constructor. A server that did not start is reported here, and the test still goes on.
    CCheckRig()
    {
        std::string strError;
        EXPECT_TRUE(m_server.Start(strError)) << strError;
        m_seen.emplace(m_server.Server(), USER);
        m_request = Request(m_server.Server());
    }

    void StartCheck(const std::string& strServer = {})
    {
        // Works on a copy, so another server holds for this one start only. The register passed
        // along stays the one of the rig's own server, which lets a test see that a failed
        // connection left it untouched.
        CSessionRequest request = m_request;
        if (!strServer.empty())
            request.strServer = strServer;
        m_recorder.Start(request, &*m_seen);
    }

    // The register holds exactly these ids, all marked "1" (a finished check before).
    void Seed(const std::vector<std::string>& vecIds)
    {
        // The marks have to come between Reset and PurgeUnseen: the purge then drops the ids of an
        // earlier state that were not marked again, and what is left is just vecIds.
        m_seen->Reset();
        for (const std::string& strId : vecIds)
            m_seen->MarkSeen(strId);
        m_seen->PurgeUnseen();
        // Checked here so that a seed that did not reach the store is reported as such, and not
        // later as a wrong result of the check under test.
        EXPECT_EQ(m_seen->CommitMarks(), ERROR_SUCCESS);
    }

    // Reads the store afresh instead of asking m_seen, so it shows what was really committed. No
    // value means the key does not exist; an empty map means the key is there without ids.
    std::optional<CRegister> Register() { return ReadRegister(*m_seen); }
    const CCheckOutcome& Outcome() const { return m_recorder.Outcome(); }
    std::vector<E> Events() const { return m_recorder.Events(); }

    // Runs until the script is used up and the check has its outcome.
    ::testing::AssertionResult Run(int nTimeoutMs = 10000, std::size_t nOutcomes = 1)
    {
        // The result of the wait is dropped on purpose, as the state afterwards tells more than
        // "timed out". Both conditions must hold: a script that failed still waits for the
        // outcome, and an outcome that came early still waits for the rest of the script, such as
        // the close.
        WaitFor([this, nOutcomes] {
            return (m_server.UsedUp() || m_server.Failed()) && m_recorder.m_vecOutcomes.size() >= nOutcomes;
        }, nTimeoutMs);
        // Looked at first, since callers read Outcome(), the back of a vector that may be empty.
        // With enough outcomes the verdict is the server's: a script that was not played to its
        // end fails there.
        if (m_recorder.m_vecOutcomes.size() < nOutcomes)
            return ::testing::AssertionFailure() << "no outcome; " << m_server.Verify().message();
        return m_server.Verify();
    }
};

// The server's side of a script, each reply whole or one byte a write.
class CScript
{
public:
    // Keeps only a reference to the server, which queues the steps. A temporary CScript can
    // therefore write a whole script in one statement, and a second CScript on the same server
    // continues where the first one stopped.
    CScript(CScriptedPop3Server& server, bool bBytewise) : m_server(server), m_bBytewise(bBytewise) {}

    // Adds the line end itself. Text that needs bare line feeds, several lines or a missing end
    // goes through Bytes.
    CScript& Reply(const std::string& strLine) { return Bytes(strLine + "\r\n"); }
    CScript& Bytes(const std::string& strBytes)
    {
        // Splitting into single bytes puts a break at every possible place, also between CR and LF
        // and inside the closing "." line, so a session that takes one read for one reply fails.
        if (m_bBytewise)
            m_server.Pieces(strBytes, 1);
        else
            m_server.Raw(strBytes);
        return *this;
    }
    CScript& Expect(const std::string& strCommand)
    {
        // Queued among the replies, so what follows in the script waits for this command. The
        // command is given without its line end: "user bob" here is "user bob\r\n" in Received().
        m_server.Expect(strCommand);
        return *this;
    }
    // Three replies, to the connection, USER and PASS, which the session traces as the three
    // Receive events that LoggedIn() puts after Connect.
    CScript& Login() { return Reply("+OK ready").Expect("user bob").Reply("+OK").Expect("pass secret").Reply("+OK"); }
    // The count decides what follows: 0 ends the check without UIDL, and a listing may not number
    // a message above it. The size is a fixed 1200 whatever the count, and no test here looks at
    // it.
    CScript& LoginStat(int nCount) { return Login().Expect("stat").Reply("+OK " + std::to_string(nCount) + " 1200"); }
    // The listing of messages 1.. with the ids given.
    CScript& Scan(const std::vector<std::string>& vecIds)
    {
        // Messages are numbered by their place in the vector. With {"a", "new", "b"} the id "new"
        // is message 2, and the script then has to expect "top 2 0".
        return Expect("uidl").Bytes(CScriptedPop3Server::ListingText(vecIds));
    }
    // The goodbye of a check that reached its answer: one QUIT, answered.
    CScript& Quit()
    {
        // The wait for the close belongs to the step: without it the script would count as used up
        // while the session still had its connection open.
        Expect("quit").Reply("+OK bye");
        m_server.WaitClose();
        return *this;
    }
    // The goodbye of a check that failed: one QUIT, the connection closed at once.
    CScript& QuitUnanswered()
    {
        // No reply follows, so a session that waited for one after a failure would be kept here
        // until its own wait ran out.
        Expect("quit");
        m_server.WaitClose();
        return *this;
    }
    // Leads out of the chain to steps that only the server has, such as Close, Reset, Pause and
    // WaitClose. Nothing of CScript can be chained after it.
    CScriptedPop3Server& Server() { return m_server; }

private:
    CScriptedPop3Server& m_server;
    bool m_bBytewise;
};

const char TOP_REPLY[] =
    "+OK top of message follows\r\n"
    "Return-Path: <alice@example.org>\r\n"
    "From: =?utf-8?B?QWxpY2UgTMOzcGV6?= <alice@example.org>\r\n"
    "To: bob@example.org\r\n"
    "Subject: =?iso-8859-1?Q?Caf=E9_tonight?=\r\n"
    "Date: Tue, 22 Dec 2026 02:00:00 +0000\r\n"
    "\r\n"
    ".\r\n";

// One row of the outcome table: the register before, what the server says, and then everything
// that can be observed of the check, which is its events, its outcome, the bytes it sent and the
// register after it.
struct COutcomeCase
{
    const char* pszName;
    std::optional<std::vector<std::string>> vecKnown;  // the register before; none: no register yet
    std::function<void(CScript&)> fnScript;
    std::vector<E> vecEvents;
    ECheckStatus eStatus;
    std::string strWords;     // the server's, of a negative reply
    std::string strCommands;  // every byte the session sent
    std::optional<CRegister> mapRegister;
    // A check can end Ok and have no result: an empty mailbox goes from StatDone straight to Close
    // without a Result event, so its row keeps the -1.
    int nNew = -1;            // -1: no result
    // The empty defaults let rows without a new message stop before these two, and they match the
    // blank message the test compares with then.
    std::string strSender{};
    std::string strSubject{};
};

// A std::string and not an array, so that the rows can append literals to it with "+".
const std::string LOGIN_SENT = "user bob\r\npass secret\r\n";

// The register column follows one rule. A check that fails before the listing has arrived whole
// leaves the known ids as they were. Once it is whole it is committed: listed ids become "1" and
// ids no longer listed are dropped, whatever happens to the TOPs afterwards. An empty mailbox has
// no listing; its known ids stay and turn to "0".
std::vector<COutcomeCase> OutcomeCases()
{
    return {
        {"empty mailbox", {{"a"}},
         [](CScript& s) { s.LoginStat(0).Quit(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::Ok, "",
         LOGIN_SENT + "stat\r\nquit\r\n", CRegister{{"a", "0"}}},
        {"first check of a full box", std::nullopt,
         [](CScript& s) { s.LoginStat(3).Scan({"a", "b", "c"}).Quit(); },
         LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}), ECheckStatus::Ok, "",
         LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n",
         CRegister{{"a", "1"}, {"b", "1"}, {"c", "1"}}, 0},
        {"none new", {{"a", "b"}},
         [](CScript& s) { s.LoginStat(2).Scan({"a", "b"}).Quit(); },
         LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}), ECheckStatus::Ok, "",
         LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n",
         CRegister{{"a", "1"}, {"b", "1"}}, 0},
        {"two new, one gone from the server", {{"a", "gone"}},
         [](CScript& s) {
             // The register knows "a" and "gone", so messages 2 and 3 are new and are asked for
             // from the highest number down. The reply to "top 3 0" therefore fills the front
             // entry, the one the test compares. "gone" is not listed and leaves the register.
             s.LoginStat(3).Scan({"a", "b", "c"}).Expect("top 3 0").Bytes(TOP_REPLY).Expect("top 2 0")
                 .Bytes("+OK\r\nFrom: b@example.org\r\n\r\n.\r\n").Quit();
         },
         LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}), ECheckStatus::Ok, "",
         LOGIN_SENT + "stat\r\nuidl\r\ntop 3 0\r\ntop 2 0\r\nquit\r\n",
         CRegister{{"a", "1"}, {"b", "1"}, {"c", "1"}}, 2,
         "Alice L\xC3\xB3pez <alice@example.org>", "Caf\xC3\xA9 tonight"},
        {"exactly one new", {{"a", "b", "gone"}},
         [](CScript& s) {
             // The new message sits between two known ones: what is new follows from the ids, not
             // from the highest numbers, so the TOP is for message 2 and not for 3.
             s.LoginStat(3).Scan({"a", "new", "b"}).Expect("top 2 0").Bytes(TOP_REPLY).Quit();
         },
         LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}), ECheckStatus::Ok, "",
         LOGIN_SENT + "stat\r\nuidl\r\ntop 2 0\r\nquit\r\n",
         CRegister{{"a", "1"}, {"b", "1"}, {"new", "1"}}, 1,
         "Alice L\xC3\xB3pez <alice@example.org>", "Caf\xC3\xA9 tonight"},
        {"-ERR greeting", {{"a"}},
         [](CScript& s) { s.Reply("-ERR busy, try later").QuitUnanswered(); },
         {E::Connect, E::Close}, ECheckStatus::ServerError, "busy, try later", "quit\r\n",
         CRegister{{"a", "1"}}},
        {"-ERR to USER", {{"a"}},
         [](CScript& s) { s.Reply("+OK ready").Expect("user bob").Reply("-ERR unknown").QuitUnanswered(); },
         {E::Connect, E::Receive, E::Close}, ECheckStatus::ServerError, "unknown",
         "user bob\r\nquit\r\n", CRegister{{"a", "1"}}},
        {"-ERR to PASS", {{"a"}},
         [](CScript& s) {
             // The response code in brackets is kept as a part of the server's words; only "-ERR"
             // and the blank after it are removed.
             s.Reply("+OK ready").Expect("user bob").Reply("+OK").Expect("pass secret")
                 .Reply("-ERR [AUTH] Authentication failed.").QuitUnanswered();
         },
         {E::Connect, E::Receive, E::Receive, E::Close}, ECheckStatus::ServerError, "[AUTH] Authentication failed.",
         LOGIN_SENT + "quit\r\n", CRegister{{"a", "1"}}},
        {"a bare -ERR", {{"a"}},
         [](CScript& s) { s.Reply("+OK ready").Expect("user bob").Reply("-ERR").QuitUnanswered(); },
         {E::Connect, E::Receive, E::Close}, ECheckStatus::ServerError, "", "user bob\r\nquit\r\n", CRegister{{"a", "1"}}},
        {"-ERR with control characters in its text", {{"a"}},
         [](CScript& s) {
             // Each control character becomes a blank, and blanks at both ends go. The escape byte
             // before "[2J" turns into the blank after "no", and the 0x7F joins the blank that
             // follows it, which makes the two blanks before "user".
             s.Reply("+OK ready").Expect("user bob").Reply("-ERR\t no\x1B[2J such\x7F user \t").QuitUnanswered();
         },
         {E::Connect, E::Receive, E::Close}, ECheckStatus::ServerError, "no [2J such  user", "user bob\r\nquit\r\n",
         CRegister{{"a", "1"}}},
        {"an overlong -ERR is cut to a status line, between characters", {{"a"}},
         [](CScript& s) {
             // "-ERR " and 504 letters are 509 bytes, followed by a character of two bytes. A
             // status line of 512 bytes has room for 510 before its CRLF, which would cut that
             // character in half; the expected words leave it out whole and end after the letters.
             s.Reply("+OK ready").Expect("user bob").Reply("-ERR " + std::string(504, 'x') + "\xC3\xA9" + "tail")
                 .QuitUnanswered();
         },
         {E::Connect, E::Receive, E::Close}, ECheckStatus::ServerError, std::string(504, 'x'), "user bob\r\nquit\r\n",
         CRegister{{"a", "1"}}},
        {"-ERR to STAT", {{"a"}},
         [](CScript& s) { s.Login().Expect("stat").Reply("-ERR mailbox locked").QuitUnanswered(); },
         LoggedIn({E::Close}), ECheckStatus::ServerError, "mailbox locked",
         LOGIN_SENT + "stat\r\nquit\r\n", CRegister{{"a", "1"}}},
        {"-ERR to UIDL", {{"a", "b"}},
         [](CScript& s) { s.LoginStat(3).Expect("uidl").Reply("-ERR no such command").QuitUnanswered(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::ServerError, "no such command",
         LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n", CRegister{{"a", "1"}, {"b", "1"}}},
        {"-ERR to TOP: the listing is committed", {{"a", "gone"}},
         [](CScript& s) {
             // The commit comes before the TOP, so "b" is already "1" when the TOP is refused. The
             // next check will not count it as new again, although this one gave no result.
             s.LoginStat(2).Scan({"a", "b"}).Expect("top 2 0").Reply("-ERR no such message").QuitUnanswered();
         },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::ServerError, "no such message",
         LOGIN_SENT + "stat\r\nuidl\r\ntop 2 0\r\nquit\r\n",
         CRegister{{"a", "1"}, {"b", "1"}}},
        {"-err and -ERR: are positive", {{"a"}},
         [](CScript& s) {
             // Only "-ERR" in capitals, ended by a blank, a tab or the line end, is a refusal.
             // With "-err", "-ERR:" and "-Err" the login goes on, and the check ends as for an
             // empty mailbox.
             s.Reply("-err hello").Expect("user bob").Reply("-ERR: fine").Expect("pass secret")
                 .Reply("-Err").Expect("stat").Reply("+OK 0 0").Quit();
         },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::Ok, "", LOGIN_SENT + "stat\r\nquit\r\n",
         CRegister{{"a", "0"}}},
        {"server closes mid-listing", {{"a", "gone"}},
         [](CScript& s) { s.LoginStat(3).Expect("uidl").Bytes("+OK\r\n1 a\r\n2 new\r\n3 ne").Server().Close(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::Closed, "",
         LOGIN_SENT + "stat\r\nuidl\r\n", CRegister{{"a", "1"}, {"gone", "1"}}},
        {"connection reset mid-listing", {{"a", "gone"}},
         [](CScript& s) { s.LoginStat(3).Expect("uidl").Bytes("+OK\r\n1 a\r\n2 new\r\n").Server().Reset(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), ECheckStatus::ReceiveError, "",
         LOGIN_SENT + "stat\r\nuidl\r\n", CRegister{{"a", "1"}, {"gone", "1"}}},
    };
}
}  // namespace

// Every row is played twice with the same expectations, because how the bytes are split on their
// way must not change events, commands or register.
TEST(Pop3Session, EventsOutcomeCommandsAndRegisterByOutcome)
{
    for (const COutcomeCase& test : OutcomeCases())
    {
        for (bool bBytewise : {false, true})
        {
            SCOPED_TRACE(std::string(test.pszName) + (bBytewise ? ", one byte a write" : ", whole replies"));
            // A new rig for each run: the store, the port and the session are its own, so no id or
            // message count is carried from one row to the next.
            CCheckRig rig;
            // Without a seed there is no register at all, which is not the same as an empty one:
            // on such a first check all messages are taken as known and none is reported as new.
            if (test.vecKnown)
                rig.Seed(*test.vecKnown);
            CScript script(rig.m_server, bBytewise);
            test.fnScript(script);

            rig.StartCheck();
            EXPECT_TRUE(rig.m_recorder.m_vecOutcomes.empty());  // never from inside Start
            EXPECT_TRUE(rig.Run());

            // Fatal, because the lines below read Outcome(), which needs at least one entry.
            // Exactly one also rules out a second report from the close that follows the goodbye.
            ASSERT_EQ(rig.m_recorder.m_vecOutcomes.size(), 1u);
            EXPECT_EQ(rig.Events(), test.vecEvents);
            EXPECT_EQ(rig.Outcome().eStatus, test.eStatus);
            EXPECT_EQ(rig.Outcome().strServerWords, test.strWords);
            EXPECT_FALSE(rig.m_session.IsRunning());
            // Compares every byte sent, so a command too many, a second QUIT or a wrong order
            // shows here. Escape is applied to both sides, so that line ends are readable in a
            // failure message.
            EXPECT_EQ(CScriptedPop3Server::Escape(rig.m_server.Received()),
                      CScriptedPop3Server::Escape(test.strCommands));
            EXPECT_EQ(rig.Register(), test.mapRegister);
            if (test.nNew >= 0)
            {
                EXPECT_TRUE(rig.Outcome().HasResult());
                EXPECT_EQ(rig.Outcome().nNew, test.nNew);
                // vecNew has the newest message first. With none new, a blank message stands in,
                // whose sender and subject equal the empty defaults of the row.
                const CNewMessage newest = rig.Outcome().vecNew.empty() ? CNewMessage() : rig.Outcome().vecNew.front();
                EXPECT_EQ(newest.strSender, test.strSender);
                EXPECT_EQ(newest.strSubject, test.strSubject);
            }
            else
            {
                EXPECT_FALSE(rig.Outcome().HasResult());
            }
        }
    }
}

TEST(Pop3Session, QuitIsSentOnceAndItsReplyAwaited)
{
    // The server answers QUIT only after a while, or never: the outcome comes
    // with the reply, or after the wait for it, never before; QUIT goes once.
    struct CCase
    {
        const char* pszName;
        int nReplyAfterMs;  // -1: no reply
        // The time before which the outcome would be too early: the server's pause, or the
        // session's own limit when no reply comes.
        qint64 nAtLeastMs;
    };
    const CCase cases[] = {
        {"answered late", 400, 400},
        {"never answered", -1, CPop3Session::QUIT_REPLY_WAIT_MS},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed({"a"});
        CScript script(rig.m_server, false);
        // The only message is already known, so no TOP comes between UIDL and QUIT and the time
        // measured is mostly the wait for the goodbye.
        script.LoginStat(1).Scan({"a"}).Expect("quit");
        if (test.nReplyAfterMs >= 0)
            script.Server().Pause(test.nReplyAfterMs).Line("+OK bye");
        script.Server().WaitClose();
        QElapsedTimer sinceQuit;
        QObject::connect(&rig.m_session, &CMailSession::Finished, &rig.m_session, [&] {
            // The connection is closed when the outcome comes.
            EXPECT_TRUE(rig.m_server.Received().find("quit\r\n") != std::string::npos);
        });
        // From the start: the pause after QUIT is a part of the time before the outcome.
        sinceQuit.start();
        rig.StartCheck();
        EXPECT_TRUE(rig.Run(10000));
        // Qt's coarse timers may fire up to 5 % early.
        EXPECT_GE(sinceQuit.elapsed(), test.nAtLeastMs * 9 / 10);
        // A goodbye without an answer does not spoil the check: its result was complete before
        // QUIT, and both cases end Ok.
        EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::Ok);
        EXPECT_EQ(rig.m_server.Received(), LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n");
    }
}

struct CListingCase
{
    const char* pszName;
    std::string strListing;  // the reply to "uidl", whole
    // The register after the check (before it: "a" and "gone"); the listing's
    // count is 3. Empty: "Error receiving data!" and the register untouched.
    std::optional<CRegister> mapRegister;
    // The numbers TOP asks for, newest first: the N on each new id's line.
    std::vector<int> vecTops{};
};

// A listing is taken as a whole or not at all. Each line needs a plain decimal number, a blank or
// tab and an id; the numbers must rise and lie between 1 and the count from STAT, though gaps are
// allowed. One bad line makes the whole listing a receive error, also when good lines came before
// it.
TEST(Pop3Session, ListingReadLineByLine)
{
    const std::string strId70(70, 'i');
    // POP3 allows ids of up to 70 characters; this one is far longer and is still accepted,
    // because "2 " and 4000 letters stay below the 4096 bytes of a line. The case with 4100
    // letters goes over that and is refused.
    const std::string strId4k = std::string(4000, 'k');
    // The number of 20 digits is 2^64 + 1. Read into 64 bits without an overflow check it would
    // wrap to 1 and pass as the valid line "1 a". The empty listing expects an empty map and not
    // "no value": the ids are dropped but the key stays.
    const CListingCase cases[] = {
        {"plain", "+OK 3 messages\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n", CRegister{{"a", "1"}, {"b", "1"}, {"c", "1"}}, {3, 2}},
        {"bare line feeds", "+OK\n1 a\n2 b\n3 c\n.\n", CRegister{{"a", "1"}, {"b", "1"}, {"c", "1"}}, {3, 2}},
        {"gaps in the numbers, fewer lines than the count", "+OK\r\n1 a\r\n3 c\r\n.\r\n",
         CRegister{{"a", "1"}, {"c", "1"}}, {3}},
        {"dots inside ids are kept", "+OK\r\n1 a\r\n2 .b.\r\n3 ..c\r\n.\r\n",
         CRegister{{"a", "1"}, {".b.", "1"}, {"..c", "1"}}, {3, 2}},
        {"an id of 70 characters", "+OK\r\n1 a\r\n2 " + strId70 + "\r\n.\r\n", CRegister{{"a", "1"}, {strId70, "1"}}, {2}},
        {"an id of 4000 characters", "+OK\r\n1 a\r\n2 " + strId4k + "\r\n.\r\n", CRegister{{"a", "1"}, {strId4k, "1"}}, {2}},
        {"tabs and trailing blanks around the id", "+OK\r\n1\ta \r\n2  b\t\r\n.\r\n", CRegister{{"a", "1"}, {"b", "1"}}, {2}},
        {"empty listing", "+OK\r\n.\r\n", CRegister{}},
        {"a line over 4 KiB", "+OK\r\n1 a\r\n2 " + std::string(4100, 'x') + "\r\n.\r\n", std::nullopt},
        {"no number", "+OK\r\n1 a\r\nb\r\n.\r\n", std::nullopt},
        {"a blank line", "+OK\r\n1 a\r\n\r\n.\r\n", std::nullopt},
        {"no id", "+OK\r\n1 a\r\n2\r\n.\r\n", std::nullopt},
        {"no id after the blank", "+OK\r\n1 a\r\n2 \r\n.\r\n", std::nullopt},
        {"no blank after the number", "+OK\r\n1a\r\n.\r\n", std::nullopt},
        {"numbers out of order", "+OK\r\n2 b\r\n1 a\r\n.\r\n", std::nullopt},
        {"a number twice", "+OK\r\n1 a\r\n1 b\r\n.\r\n", std::nullopt},
        {"number 0", "+OK\r\n0 a\r\n.\r\n", std::nullopt},
        {"number above the count", "+OK\r\n1 a\r\n4 d\r\n.\r\n", std::nullopt},
        {"a number of 20 digits", "+OK\r\n18446744073709551617 a\r\n.\r\n", std::nullopt},
        {"a signed number", "+OK\r\n+1 a\r\n.\r\n", std::nullopt},
        {"more lines than the count", "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n", std::nullopt},
    };
    for (const CListingCase& test : cases)
    {
        for (bool bBytewise : {false, true})
        {
            // Long lines in pieces are the framer's tests; here they would only be slow.
            if (bBytewise && test.strListing.size() > 1000)
                continue;
            SCOPED_TRACE(std::string(test.pszName) + (bBytewise ? ", one byte a write" : ", whole"));
            CCheckRig rig;
            rig.Seed({"a", "gone"});
            CScript script(rig.m_server, bBytewise);
            // STAT reports 3 in every case, so that "fewer lines than the count", "number above
            // the count" and "more lines than the count" are all measured against the same number.
            script.LoginStat(3).Expect("uidl").Bytes(test.strListing);
            // All TOPs are expected before the first reply is sent, since the session sends them
            // together. A script that answered after each one would not show that.
            for (int nTop : test.vecTops)
                script.Expect("top " + std::to_string(nTop) + " 0");
            for (std::size_t i = 0; i < test.vecTops.size(); ++i)
                script.Bytes(TOP_REPLY);
            if (test.mapRegister)
                script.Quit();
            else
                script.QuitUnanswered();
            rig.StartCheck();
            EXPECT_TRUE(rig.Run());
            ASSERT_TRUE(rig.m_recorder.Done());
            if (test.mapRegister)
            {
                EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::Ok);
                // The number of TOPs equals the number of new messages only because no case here
                // has more than two; above five new ones the TOPs stop and nNew goes on.
                EXPECT_EQ(rig.Outcome().nNew, static_cast<int>(test.vecTops.size()));
                EXPECT_EQ(rig.Register(), test.mapRegister);
            }
            else
            {
                EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Close}));
                EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::ReceiveError);
                // "a" was listed properly in most of these replies and "gone" was not, yet both
                // keep their old state: nothing read before the bad line has been written.
                EXPECT_EQ(rig.Register(), (CRegister{{"a", "1"}, {"gone", "1"}}));
                EXPECT_EQ(rig.m_server.Received(), LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n");
            }
        }
    }
}

TEST(Pop3Session, CheckKilledMidListingLeavesTheRegisterAsItWas)
{
    // Another process runs the check; it has read half of a listing of new
    // ids when it is killed. Nothing of that check reaches the register.
    CCheckRig rig;
    rig.Seed({"a", "gone"});
    // Lets go of this process's connection to the store before the child starts, so that the check
    // runs in a process that shares nothing open with this one.
    CTempStore::CloseConnection();
    std::string strHalf = "+OK\r\n1 a\r\n";
    // 1999 new ids of the 4000 messages that STAT announces, without the closing "." line. Had the
    // child written ids as it read them, they would show in the register at the end.
    for (int i = 2; i <= 2000; ++i)
        strHalf += std::to_string(i) + " new-" + std::to_string(i) + "\r\n";
    // The pause is much longer than the waits below, so the child sees neither the rest of the
    // listing nor a close before it is killed.
    CScript(rig.m_server, false).LoginStat(4000).Expect("uidl").Bytes(strHalf).Server().Pause(60000);

    QProcess child;
    child.start(QStringLiteral(VELMORA_CHECK_CHILD), {QString::fromStdString(rig.m_server.Server())});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The child has logged in and got its count once UIDL has arrived at the server. Only then
    // does the next wait speak of the listing and not of an earlier reply.
    ASSERT_TRUE(WaitFor([&] { return rig.m_server.Received().find("uidl\r\n") != std::string::npos; }, 10000));
    // The child has read the half listing: nothing of it is left in the
    // kernel. The kernel's queues send no event here, so a timer wakes the
    // wait to look again.
    QTimer look;
    look.start(2);
    ASSERT_TRUE(WaitFor([&] { return rig.m_server.PeerHasReadEverything(); }, 10000));
    look.stop();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // Shows that the child died by the signal. Had it finished by itself, an unchanged register
    // would prove nothing about a check broken off in the middle.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(rig.Register(), (CRegister{{"a", "1"}, {"gone", "1"}}));
}

TEST(Pop3Session, RepliesJoinedInOneWrite)
{
    // Greeting and USER reply in one write, then the listing and the TOP
    // reply in one write: each is taken in turn as the reply to its command.
    CCheckRig rig;
    rig.Seed({"a"});
    // The replies run ahead of the commands: the second write joins those to PASS and STAT, and
    // the third also holds the answer to QUIT. Bytes left over after a reply must be kept until
    // the next command has gone out, not dropped or read as a part of the first reply.
    rig.m_server.Raw("+OK ready\r\n+OK\r\n").Expect("user bob").Expect("pass secret")
        .Raw("+OK\r\n+OK 2 100\r\n").Expect("stat")
        .Raw("+OK\r\n1 a\r\n2 b\r\n.\r\n" + std::string(TOP_REPLY) + "+OK bye\r\n")
        .Expect("uidl").Expect("top 2 0").Expect("quit").WaitClose();
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    // Three Receive events although the login's replies came in two writes: the event stands for a
    // reply that was taken, not for an arrival of bytes.
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(rig.Outcome().nNew, 1);
    ASSERT_EQ(rig.Outcome().vecNew.size(), 1u);
    EXPECT_EQ(rig.Outcome().vecNew.front().strSubject, "Caf\xC3\xA9 tonight");
    EXPECT_EQ(rig.Outcome().vecNew.front().strUid, "b");
}

TEST(Pop3Session, StatWithoutACountKeepsThePreviousOne)
{
    // Not seeded: the first check creates the register and learns the four ids, so the second
    // finds nothing new and sends no TOP.
    CCheckRig rig;
    CScript(rig.m_server, false).LoginStat(4).Scan({"a", "b", "c", "d"}).Quit();
    // Ends the script of the first connection; the steps queued after it belong to the next one.
    rig.m_server.Accept();
    CScript(rig.m_server, false).Login().Expect("stat").Reply("+OK").Scan({"a", "b", "c", "d"}).Quit();

    rig.StartCheck();
    ASSERT_TRUE(rig.m_recorder.WaitForOutcome());
    // Without this the first outcome would still satisfy the wait in Run, and the checks below
    // could read the first check instead of the second.
    rig.m_recorder.Clear();
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    // The 4 comes from the check before, kept by the same session object. Were a missing count
    // read as 0, the session would go straight to QUIT and the script's UIDL would not be met.
    EXPECT_EQ(rig.Outcome().nMessages, 4);
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
}

TEST(Pop3Session, CheckStartedWhileTheLastWaitsInTop)
{
    // The first connection's TOP reply never ends; the next check aborts it
    // without a goodbye or an outcome, and starts over with a greeting.
    CCheckRig rig;
    rig.Seed({"a"});
    CScript(rig.m_server, false).LoginStat(2).Scan({"a", "b"}).Expect("top 2 0")
        .Bytes("+OK\r\nFrom: someone@example.org\r\nSubject: hi\r\n");
    rig.m_server.Accept();
    // No TOP is scripted here: the first check committed its listing before it began to wait, so
    // "b" is known by now.
    CScript(rig.m_server, false).LoginStat(2).Scan({"a", "b"}).Quit();

    rig.StartCheck();
    // The partial reply has arrived, whole, and changes nothing.
    const std::string strPartial = "+OK\r\nFrom: someone@example.org\r\nSubject: hi\r\n";
    // The reply stays in the session's buffer until its "." line comes, so a buffer of exactly
    // this size means that all of it has arrived and none has been used.
    ASSERT_TRUE(WaitFor([&] { return rig.m_session.GetBufferedBytes() == strPartial.size(); }, 10000));
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone}));
    ASSERT_TRUE(rig.m_session.IsRunning());

    // Starts over a running check. The recorder clears the trace but not the outcomes, so Events()
    // below shows the second check alone, while the count of outcomes covers both.
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    EXPECT_TRUE(rig.m_server.WaitClientClosed(0));
    // Index 0 is the first connection: it ends after the TOP, without a QUIT.
    EXPECT_EQ(rig.m_server.Received(0), LOGIN_SENT + "stat\r\nuidl\r\ntop 2 0\r\n");
    EXPECT_EQ(rig.m_recorder.m_vecOutcomes.size(), 1u);  // the aborted check told nothing
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(rig.Outcome().nNew, 0);  // the aborted check's listing was committed
}

namespace
{
// A port on 127.0.0.1 whose listen queue is full: a connection attempt to it
// gets no answer to its SYN and stays in the handshake.
class CFullListenQueue
{
public:
    // Any step that fails leaves m_nPort at 0, which IsReady reports; the test asserts on that
    // before it uses the port.
    CFullListenQueue()
    {
        // The address has port 0, so bind picks a free one and getsockname writes it back into the
        // same structure, which the filler then connects to. On Linux a backlog of 0 still holds
        // one finished connection.
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (::bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_hListen, 0) != 0
            || ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
        // The one connection the queue holds, never accepted.
        m_hFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This connection is completed by the kernel alone, without an accept, and takes the only
        // place in the queue. If it fails the queue is not full, so the port is set back to 0.
        if (::connect(m_hFiller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            m_nPort = 0;
    }
    // Both handles are held as long as the object lives, since closing either would free the place
    // in the queue or turn the silence into a refusal.
    ~CFullListenQueue()
    {
        ::close(m_hFiller);
        ::close(m_hListen);
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    bool IsReady() const { return m_nPort != 0; }

private:
    int m_hListen = -1;
    int m_hFiller = -1;
    unsigned m_nPort = 0;
};

// Gives the text of a port that was free a moment ago and has no listener now, so that connecting
// to it is refused at once. The text is empty when no port could be had.
std::string FreeLoopbackServer()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return {};
    const std::string strServer = "127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();
    return strServer;
}
}  // namespace

TEST(Pop3Session, ConnectionThatCannotBeMadeEndsTheCheckWithItsReason)
{
    struct CCase
    {
        const char* pszName;
        // A function and not a string, so that the free port is looked up right before its own
        // check and not while the table is built.
        std::function<std::string()> fnServer;
        ECheckStatus eStatus;
        // The host alone, for a name that does not resolve: "no-such-host.invalid:2110" gives
        // "no-such-host.invalid".
        std::string strDetail;
    };
    // The top-level domain "invalid" is reserved and has no hosts, so the name fails with any
    // resolver that follows the standard.
    const CCase cases[] = {
        {"refused", FreeLoopbackServer, ECheckStatus::Refused, ""},
        {"port out of range", [] { return std::string("127.0.0.1:99999"); }, ECheckStatus::InvalidPort, ""},
        {"port not a number", [] { return std::string("127.0.0.1:pop"); }, ECheckStatus::InvalidPort, ""},
        {"name that does not resolve", [] { return std::string("no-such-host.invalid"); }, ECheckStatus::NameNotFound,
         "no-such-host.invalid"},
        {"name with a port", [] { return std::string("no-such-host.invalid:2110"); }, ECheckStatus::NameNotFound,
         "no-such-host.invalid"},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed({"a"});
        rig.StartCheck(test.fnServer());
        EXPECT_TRUE(rig.Events().empty());  // never from inside Start
        // Waits for the outcome alone and not through Run, because these checks do not go to the
        // rig's own server and there is no script to use up.
        ASSERT_TRUE(rig.m_recorder.WaitForOutcome());
        // Close comes without a Connect before it: an attempt that failed still ends with the one
        // closing event.
        EXPECT_EQ(rig.Events(), (std::vector<E>{E::Close}));
        EXPECT_EQ(rig.Outcome().eStatus, test.eStatus);
        EXPECT_EQ(rig.Outcome().strDetail, test.strDetail);
        EXPECT_FALSE(rig.Outcome().bConnected);
        EXPECT_FALSE(rig.m_session.IsRunning());
        EXPECT_EQ(rig.Register(), (CRegister{{"a", "1"}}));
    }
}

TEST(Pop3Session, ServerThatStopsAnsweringEndsTheCheck)
{
    // Short timeouts stand for the 30 s and 60 s of a real check.
    constexpr int CONNECT_MS = 300;
    constexpr int RECEIVE_MS = 400;
    struct CCase
    {
        const char* pszName;
        std::function<void(CScript&)> fnScript;
        std::vector<E> vecEvents;
        // Differs between the cases by how far the check got: only in the last one was the listing
        // whole, and there "c" is registered although its headers did not come.
        std::optional<CRegister> mapRegister;
    };
    // In each case the server keeps the connection open and says nothing more, so the check can
    // end only by the session's own timeout. The stops lie at the greeting, at a command's reply,
    // inside a line of the listing and inside a TOP reply.
    const CCase cases[] = {
        {"no greeting", [](CScript& s) { s.Server().WaitClose(); }, {E::Connect, E::Close},
         CRegister{{"a", "1"}, {"b", "1"}}},
        {"no reply to PASS",
         [](CScript& s) {
             s.Reply("+OK ready").Expect("user bob").Reply("+OK").Expect("pass secret").Server().WaitClose();
         },
         {E::Connect, E::Receive, E::Receive, E::Close}, CRegister{{"a", "1"}, {"b", "1"}}},
        {"a listing that stops", [](CScript& s) { s.LoginStat(2).Expect("uidl").Bytes("+OK\r\n1 a\r\n2 ").Server().WaitClose(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), CRegister{{"a", "1"}, {"b", "1"}}},
        {"TOP reply that stops", [](CScript& s) {
             s.LoginStat(3).Scan({"a", "b", "c"}).Expect("top 3 0").Bytes("+OK\r\nFrom: x@y\r\n").Server().WaitClose();
         },
         LoggedIn({E::Stat, E::StatDone, E::Close}), CRegister{{"a", "1"}, {"b", "1"}, {"c", "1"}}},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed({"a", "b"});
        CScript script(rig.m_server, false);
        test.fnScript(script);
        // Must be set before StartCheck, which copies the request.
        rig.m_request.nConnectTimeoutMs = CONNECT_MS;
        rig.m_request.nReceiveTimeoutMs = RECEIVE_MS;
        rig.StartCheck();
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(rig.Events(), test.vecEvents);
        EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::NoAnswer);
        EXPECT_FALSE(rig.m_session.IsRunning());
        EXPECT_EQ(rig.Register(), test.mapRegister);
    }

    SCOPED_TRACE("handshake that never ends");
    // Declared before the rig and so destroyed after it: the queue stays full for as long as the
    // session exists.
    CFullListenQueue silent;
    ASSERT_TRUE(silent.IsReady());
    CCheckRig rig;
    rig.m_request.nConnectTimeoutMs = CONNECT_MS;
    rig.m_request.nReceiveTimeoutMs = RECEIVE_MS;
    rig.StartCheck(silent.Server());
    ASSERT_TRUE(rig.m_recorder.WaitForOutcome());
    // No Connect event, as the handshake did not finish; the status is the same NoAnswer as for a
    // server that falls silent later.
    EXPECT_EQ(rig.Events(), (std::vector<E>{E::Close}));
    EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::NoAnswer);
}

TEST(Pop3Session, SlowServerThatKeepsSendingIsNoTimeout)
{
    // Every piece comes well inside the receive timeout, the whole reply long
    // after it: the timeout runs from the last byte, not from the command.
    CCheckRig rig;
    rig.Seed({"a"});
    // The reply has 225 bytes. In pieces of 8 with 40 ms between them that is 29 pieces and more
    // than 1.1 seconds, against a receive timeout of 300 ms.
    CScript(rig.m_server, false).LoginStat(2).Scan({"a", "b"}).Expect("top 2 0").Server()
        .Pieces(TOP_REPLY, 8, 40);
    CScript(rig.m_server, false).Quit();
    rig.m_request.nConnectTimeoutMs = 300;
    rig.m_request.nReceiveTimeoutMs = 300;
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::Ok);
}

TEST(Pop3Session, SecondCheckOfAnAccountWaitsForTheFirst)
{
    // Another process holds the register of an account, as a check in a
    // second copy of the program does for its whole scan.
    struct CCase
    {
        const char* pszName;
        // The account whose register the other process holds. The row with another one shows that
        // the hold is per account and not on the store as a whole.
        const char* pszChildAccount;
        int nKillAfterMs;  // -1: the other check holds on
        bool bProceeds;
    };
    const CCase cases[] = {
        {"held throughout", USER, -1, false},
        {"holder dies meanwhile", USER, 300, true},
        {"another account", "carol", -1, true},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed({"a", "b"});
        QProcess holder;
        holder.start(QStringLiteral(VELMORA_SETTINGS_CHILD),
                     {QStringLiteral("lock"), QString::fromStdString(rig.m_server.Server()),
                      QString::fromLatin1(test.pszChildAccount)});
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        // The child prints this line once it has the register. Starting the check earlier would
        // let it win the race and prove nothing.
        ASSERT_EQ(holder.readLine().trimmed(), "locked");

        // All rows get as far as the reply to STAT, since the register is asked for only then. If
        // it cannot be had in time, the session says goodbye without sending UIDL.
        CScript script(rig.m_server, false);
        if (test.bProceeds)
            script.LoginStat(2).Scan({"a", "b"}).Quit();
        else
            script.LoginStat(2).QuitUnanswered();
        if (test.nKillAfterMs >= 0)
            QTimer::singleShot(test.nKillAfterMs, &holder, [&holder] { holder.kill(); });
        // Long enough for the holder that is killed after 300 ms, and short enough that the row
        // where it holds on ends soon.
        rig.m_request.nLockWaitMs = 1500;
        rig.StartCheck();
        EXPECT_TRUE(rig.Run());
        if (test.bProceeds)
        {
            EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
            EXPECT_EQ(rig.Outcome().nNew, 0);
        }
        else
        {
            // STAT was sent and answered, yet neither Stat nor StatDone is traced: both come only
            // after the register has been obtained.
            EXPECT_EQ(rig.Events(), LoggedIn({E::Close}));
            EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::CheckRunning);
        }
        // Equal in all rows: a check that was kept out changed nothing, and one that went ahead
        // found the same two ids.
        EXPECT_EQ(rig.Register(), (CRegister{{"a", "1"}, {"b", "1"}}));
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
    }
}

TEST(Pop3Session, RegisterThatCannotBeWrittenEndsTheCheckAsIfItHadNotHappened)
{
    struct CCase
    {
        const char* pszName;
        std::vector<std::string> vecKnown;
        std::function<void(CScript&)> fnFailing;  // the check while the store is busy
        std::function<void(CScript&)> fnNext;     // the same mailbox, the store free again
        std::vector<E> vecNextEvents;
        CRegister mapAfter;
        // -1 for the empty mailbox, whose check has no result to compare.
        int nNextNew;
    };
    // The failing scripts go from the listing, or from the count of an empty mailbox, straight to
    // QUIT. They expect no TOP, because the commit comes before the TOPs and its failure ends the
    // check.
    const CCase cases[] = {
        {"one new message, one gone", {"a", "b", "gone"},
         [](CScript& s) { s.LoginStat(3).Scan({"a", "new", "b"}).QuitUnanswered(); },
         [](CScript& s) { s.LoginStat(3).Scan({"a", "new", "b"}).Expect("top 2 0").Bytes(TOP_REPLY).Quit(); },
         LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}), CRegister{{"a", "1"}, {"b", "1"}, {"new", "1"}}, 1},
        {"empty mailbox", {"a"},
         [](CScript& s) { s.LoginStat(0).QuitUnanswered(); },
         [](CScript& s) { s.LoginStat(0).Quit(); },
         LoggedIn({E::Stat, E::StatDone, E::Close}), CRegister{{"a", "0"}}, -1},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed(test.vecKnown);
        const std::optional<CRegister> mapBefore = rig.Register();
        CScript script(rig.m_server, false);
        test.fnFailing(script);
        rig.m_server.Accept();
        test.fnNext(script);

        {
            // Held only to the end of this block, so that the second check finds the store free.
            CBusyStore busy(rig.m_store.GetStorePath());
            ASSERT_TRUE(busy.IsHeld());
            rig.StartCheck();
            ASSERT_TRUE(rig.m_recorder.WaitForOutcome());
            EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Close}));  // no result
            EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::StoreFailed);
            // The store's own message is passed on as the detail.
            EXPECT_EQ(rig.Outcome().strDetail, "database is locked");
            EXPECT_EQ(rig.Outcome().nNew, 0);
            // Read while the store is still held: the hold keeps writers out, but not readers.
            EXPECT_EQ(rig.Register(), mapBefore);  // nothing marked, nothing purged
        }

        rig.m_recorder.Clear();
        rig.StartCheck();
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(rig.Events(), test.vecNextEvents);
        if (test.nNextNew >= 0)
        {
            // "new" counts as new again. Had the failed check left its mark behind, the message
            // would have been passed over without a word.
            EXPECT_EQ(rig.Outcome().nNew, test.nNextNew);
        }
        EXPECT_EQ(rig.Register(), test.mapAfter);
    }
}

struct CTopCase
{
    const char* pszName;
    std::string strReply;
    std::string strSender;
    std::string strSubject;
};

TEST(Pop3Session, SenderAndSubjectFromTheWholeTopReply)
{
    // Folding drops the line break and keeps the blanks after it, so "first" and "  second" join
    // with two blanks. The case with a zero byte gives its length, 19, because a string made from
    // the bare literal would end at that byte.
    const CTopCase cases[] = {
        {"fields in any order", "+OK\r\nSubject: Hi\r\nFrom: x@y\r\n.\r\n", "x@y", "Hi"},
        {"no From: header", "+OK\r\nSubject: lonely\r\n.\r\n", "", "lonely"},
        {"no headers at all", "+OK\r\n.\r\n", "", ""},
        {"the From field, not Resent-From", "+OK\r\nResent-From: list@example.org\r\nFrom: a@b\r\n.\r\n",
         "a@b", ""},
        {"field names in any case", "+OK\r\nFROM: a@b\r\nsubject: s\r\n.\r\n", "a@b", "s"},
        {"a label in the status line is no field", "+OK From: x\r\nFrom: a@b\r\n.\r\n", "a@b", ""},
        {"a label inside a value is no field", "+OK\r\nX-Note: Subject: fake\r\nSubject: real\r\n.\r\n", "",
         "real"},
        {"folded value unfolded", "+OK\r\nSubject: first\r\n  second\r\nFrom: a\r\n.\r\n", "a",
         "first  second"},
        {"a field in the body is not read", "+OK\r\nFrom: a\r\n\r\nSubject: body\r\n.\r\n", "a", ""},
        {"bare line feeds end the value", "+OK\nFrom: a@b\nSubject: s\n.\n", "a@b", "s"},
        {"zero bytes are dropped", std::string("+OK\r\nFrom: a\0b\r\n.\r\n", 19), "ab", ""},
    };
    for (const CTopCase& test : cases)
    {
        for (bool bBytewise : {false, true})
        {
            SCOPED_TRACE(std::string(test.pszName) + (bBytewise ? ", one byte a write" : ""));
            CCheckRig rig;
            rig.Seed({"a"});
            CScript(rig.m_server, bBytewise).LoginStat(2).Scan({"a", "b"}).Expect("top 2 0")
                .Bytes(test.strReply).Quit();
            rig.StartCheck();
            EXPECT_TRUE(rig.Run());
            EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
            // The message is listed even when its header has neither field; sender and subject are
            // then empty.
            ASSERT_EQ(rig.Outcome().vecNew.size(), 1u);
            EXPECT_EQ(rig.Outcome().vecNew.front().strSender, test.strSender);
            EXPECT_EQ(rig.Outcome().vecNew.front().strSubject, test.strSubject);
        }
    }
}

namespace
{
// The header of message n: a sender with a name outside ASCII, in a
// different form for each number, and a subject naming the message.
std::string NumberedTop(int n)
{
    // The capital N marks where the number goes. The four forms are an encoded word, one inside a
    // quoted name, one outside Latin script, and an address without a name. The order must match
    // the cases of NumberedName.
    static const char* const s_apszFrom[] = {
        "=?utf-8?Q?Zo=C3=AB_N?= <zoe@example.org>",
        "\"=?iso-8859-1?Q?Ren=E9e?= N\" <renee@example.org>",
        "=?utf-8?Q?=D0=98=D0=B2=D0=B0=D0=BD_N?= <ivan@example.org>",
        "<nobody@example.org>",
    };
    std::string strFrom = s_apszFrom[n % 4];
    // The search is case-sensitive, so the small "n" in "Ren" and "nobody" is passed over. For n =
    // 5 the second form is used and its N becomes 5; the last form has no N and stays as it is.
    if (const std::size_t nAt = strFrom.find('N'); nAt != std::string::npos)
        strFrom.replace(nAt, 1, std::to_string(n));
    // In this encoding "_" stands for a blank, so message 5 has the subject "Note 5 " and then the
    // check mark.
    return "+OK\r\nFrom: " + strFrom + "\r\nSubject: =?utf-8?Q?Note_" + std::to_string(n) +
           "_=E2=9C=93?=\r\n\r\n.\r\n";
}

std::string NumberedName(int n)
{
    const std::string strNumber = std::to_string(n);
    // The decoded counterpart of the table in NumberedTop, chosen by the same n % 4.
    switch (n % 4)
    {
    case 0: return "Zo\xC3\xAB " + strNumber;
    // Split in two literals because a hexadecimal escape takes in all hex digits that follow: the
    // "e" would otherwise become a part of "\xA9".
    case 1: return "Ren\xC3\xA9" "e " + strNumber;
    case 2: return "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD " + strNumber;
    // Without a display name the address is shown, and it carries no number.
    default: return "nobody@example.org";
    }
}
}  // namespace

TEST(Pop3Session, ListsTheNewestNewMessagesWithTheirHeaders)
{
    // The headers of at most five new messages, the highest numbers first,
    // known messages between them skipped.
    struct CCase
    {
        const char* pszName;
        int nMessages;
        std::vector<int> vecKnown;  // numbers of the messages the register knows
        int nNew;
        std::vector<int> vecTops;   // the tops asked for, in order
    };
    // In the last case messages 1 and 4 of 9 are known, so 2, 3, 5, 6, 7, 8 and 9 are new. All 7
    // are counted, but headers are fetched only for 9, 8, 7, 6 and 5. In the case before it, the
    // known message 2 is skipped and the fifth TOP goes to 1.
    const CCase cases[] = {
        {"one new", 3, {1, 3}, 1, {2}},
        {"two new", 4, {1, 2}, 2, {4, 3}},
        {"five new", 6, {2}, 5, {6, 5, 4, 3, 1}},
        {"seven new", 9, {1, 4}, 7, {9, 8, 7, 6, 5}},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        std::vector<std::string> vecIds;
        std::vector<std::string> vecKnownIds;
        for (int n = 1; n <= test.nMessages; ++n)
            vecIds.push_back("m" + std::to_string(n));
        for (int n : test.vecKnown)
            vecKnownIds.push_back("m" + std::to_string(n));
        rig.Seed(vecKnownIds);
        CScript script(rig.m_server, false);
        script.LoginStat(test.nMessages).Scan(vecIds);
        // The tops go out together, their replies come in order.
        std::string strCommands = LOGIN_SENT + "stat\r\nuidl\r\n";
        for (int n : test.vecTops)
        {
            script.Expect("top " + std::to_string(n) + " 0");
            strCommands += "top " + std::to_string(n) + " 0\r\n";
        }
        // Sent only after every TOP has arrived. A session that waited for each reply before its
        // next TOP would stall here.
        for (int n : test.vecTops)
            script.Bytes(NumberedTop(n));
        script.Quit();

        rig.StartCheck();
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(CScriptedPop3Server::Escape(rig.m_server.Received()),
                  CScriptedPop3Server::Escape(strCommands + "quit\r\n"));
        EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
        EXPECT_EQ(rig.Outcome().nNew, test.nNew);

        const std::vector<CNewMessage>& vecListed = rig.Outcome().vecNew;
        // The list is as long as the TOPs, at most five, and can be shorter than nNew.
        ASSERT_EQ(vecListed.size(), test.vecTops.size());
        for (std::size_t i = 0; i < vecListed.size(); ++i)
        {
            const int n = test.vecTops[i];
            // A reply does not name its message, so number and id can be right only if the replies
            // are matched to the TOPs in the order they were sent.
            EXPECT_EQ(vecListed[i].nNumber, n);
            EXPECT_EQ(vecListed[i].strUid, "m" + std::to_string(n));
            EXPECT_EQ(vecListed[i].strSenderName, NumberedName(n));
            EXPECT_EQ(vecListed[i].strSubject, "Note " + std::to_string(n) + " \xE2\x9C\x93");
            EXPECT_EQ(vecListed[i].Line(), NumberedName(n) + " \xE2\x80\x94 " + vecListed[i].strSubject);
        }
        EXPECT_NE(vecListed.front().strSender.find("@example.org>"), std::string::npos);
    }
}

TEST(Pop3Session, ErrorToOneOfTheTopsEndsTheCheck)
{
    // Five new; the five TOPs go out together, and the second is refused.
    // The check ends there with the server's reply and without a result; the
    // listing was committed before the TOPs.
    CCheckRig rig;
    rig.Seed({"m1", "gone"});
    // Only two of the five TOPs are answered, the first well and the second with the refusal. The
    // session must not wait for the other three before it says goodbye.
    CScript(rig.m_server, false)
        .LoginStat(6).Scan({"m1", "m2", "m3", "m4", "m5", "m6"})
        .Expect("top 6 0").Expect("top 5 0").Expect("top 4 0").Expect("top 3 0").Expect("top 2 0")
        .Bytes(NumberedTop(6)).Reply("-ERR no such message")
        .QuitUnanswered();
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.Events(), LoggedIn({E::Stat, E::StatDone, E::Close}));
    EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::ServerError);
    EXPECT_EQ(rig.Outcome().strServerWords, "no such message");
    EXPECT_EQ(rig.m_server.Received(),
              LOGIN_SENT + "stat\r\nuidl\r\ntop 6 0\r\ntop 5 0\r\ntop 4 0\r\ntop 3 0\r\ntop 2 0\r\nquit\r\n");
    // All six ids are registered, also those whose headers did not arrive, and "gone" is dropped.
    EXPECT_EQ(rig.Register(),
              (CRegister{{"m1", "1"}, {"m2", "1"}, {"m3", "1"}, {"m4", "1"}, {"m5", "1"}, {"m6", "1"}}));
}

TEST(Pop3Session, EndlessReplyFailsAtTheBound)
{
    // A TOP reply that never reaches its "." line, and a greeting without a line end.
    struct CCase
    {
        const char* pszName;
        bool bInTop;
        std::vector<E> vecEvents;
    };
    const CCase cases[] = {{"TOP reply", true, LoggedIn({E::Stat, E::StatDone, E::Close})},
                           {"greeting", false, {E::Connect, E::Close}}};
    // Sent eight times, which makes 2 MiB without the end the reply needs.
    const std::string strChunk(256 * 1024, 'x');
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CCheckRig rig;
        rig.Seed({"a"});
        CScript script(rig.m_server, false);
        if (test.bInTop)
            script.LoginStat(2).Scan({"a", "b"}).Expect("top 2 0").Bytes("+OK\r\nX-Long: ");
        for (int i = 0; i < 8; ++i)
            script.Bytes(strChunk);
        script.Server().WaitClose();
        rig.StartCheck();
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(rig.Events(), test.vecEvents);
        // ReceiveError and not NoAnswer: the check was ended by the amount received, not by the
        // silence after the last chunk.
        EXPECT_EQ(rig.Outcome().eStatus, ECheckStatus::ReceiveError);
        EXPECT_FALSE(rig.m_session.IsRunning());
    }
}

namespace
{
// A socket that says it connected and has bytes, and then has none to give.
class CEmptySocket : public CSocket
{
public:
    int m_nSends = 0;
    void Connect(const std::string&, unsigned, bool, const CTlsOptions&) override
    {
        // Queued, so that the signals come from the event loop once Start has returned, in the
        // order Connected, then Readable.
        QMetaObject::invokeMethod(this, [this] {
            emit Connected();
            emit Readable();
        }, Qt::QueuedConnection);
    }
    // Reports success and counts, so the test can tell whether the session answered something that
    // was not there.
    bool Send(std::string_view) override
    {
        ++m_nSends;
        return true;
    }
    std::size_t Read(std::string&, std::size_t) override { return 0; }
};
}  // namespace

TEST(Pop3Session, ReadableWithoutBytesIsNoReply)
{
    auto pSocket = std::make_unique<CEmptySocket>();
    // Taken before the pointer is moved into the session, which owns the socket from then on; the
    // reference holds as long as the session does.
    CEmptySocket& socket = *pSocket;
    CPop3Session session(nullptr, std::move(pSocket));
    CSessionRecorder recorder(session);
    // The check needs no register here, since it does not get past the greeting.
    recorder.Start(Request("127.0.0.1:1"), nullptr);
    ASSERT_TRUE(WaitFor([&] { return recorder.Events() == std::vector<E>{E::Connect}; }, 5000));
    // Gives the event loop one more turn after Connect was traced, so that a wrong reaction to
    // Readable would have happened by now.
    bool bLater = false;
    QTimer::singleShot(0, [&] { bLater = true; });
    ASSERT_TRUE(WaitFor([&] { return bLater; }, 5000));
    // Taking the empty read for a greeting would have sent USER.
    EXPECT_EQ(socket.m_nSends, 0);
    EXPECT_TRUE(session.IsRunning());
    EXPECT_FALSE(recorder.Done());
}

TEST(Pop3Session, CommandArgumentsEndAtALineBreak)
{
    // A name or password with a line break in it cannot add a command of its own.
    CCheckRig rig;
    // The refusal of PASS ends the check early: the two commands with an argument from the user
    // are all this test needs.
    rig.m_server.Line("+OK").Expect("user bob").Line("+OK").Expect("pass pw").Line("-ERR no").Expect("quit")
        .WaitClose();
    rig.m_request.strAccount = "bob\r\ndele 1";
    // The length, 11, is given so that the zero byte and the "x" after it are a part of the
    // string. The argument ends at the line feed, which leaves "pw".
    rig.m_request.strPassword = std::string("pw\ndele 2\0x", 11);
    rig.StartCheck();
    EXPECT_TRUE(rig.Run());
    // Compared as a whole, so that a "dele" would show wherever it stood.
    EXPECT_EQ(rig.m_server.Received(), "user bob\r\npass pw\r\nquit\r\n");
}

namespace
{
// Outside the test because CountFlushRequest takes no argument through which it could reach a
// local counter.
int s_nFlushesAsked = 0;
void CountFlushRequest()
{
    ++s_nFlushesAsked;
}
}  // namespace

TEST(Pop3Session, TraceOfACheckIsCollectedAndTheListingIsOneLine)
{
    // The scheduler here only counts: nothing reaches the trace's sink until
    // the trace is flushed, and a listing of 3 lines is traced as one line.
    CCheckRig rig;
    rig.Seed({"a", "b", "c"});
    CScript(rig.m_server, false).LoginStat(3).Scan({"a", "b", "c"}).Quit();
    bool bRan = false;
    std::string strBeforeFlush;
    std::string strTrace;
    {
        CTraceRecorder trace;
        // Set after the recorder is made and taken back before it goes, so that the counter serves
        // this check alone.
        CTrace::SetFlushScheduler(&CountFlushRequest);
        s_nFlushesAsked = 0;
        rig.StartCheck();
        bRan = rig.Run();
        // Read before the flush, to show that the whole check ran without a line reaching the
        // sink.
        strBeforeFlush = trace.Contents();
        CTrace::Flush();
        strTrace = trace.Contents();
        CTrace::SetFlushScheduler(nullptr);
    }
    EXPECT_TRUE(bRan);
    EXPECT_EQ(strBeforeFlush, "");
    EXPECT_EQ(s_nFlushesAsked, 1);  // asked once, when the first line came
    // Events are traced by their number: 5 and 6 are Stat and StatDone, which come between STAT
    // and UIDL. Renumbering ESessionEvent changes this text.
    const std::size_t nUidl = strTrace.find("send stat\nevent 5\nevent 6\nsend uidl\nuidl 3 ids\nsend quit\n");
    EXPECT_NE(nUidl, std::string::npos) << strTrace;
    EXPECT_NE(strTrace.find("send user bob\n"), std::string::npos) << strTrace;
    EXPECT_NE(strTrace.find("send pass ****\n"), std::string::npos) << strTrace;
    // Beyond the masked line above, the password may not turn up anywhere else in the trace
    // either.
    EXPECT_EQ(strTrace.find(PASS), std::string::npos) << strTrace;
}

TEST(Pop3Session, CheckStartedFromInsideTheOutcomeIsLeftAlone)
{
    // The outcome's receiver may start the next check at once, also from a
    // modal loop of its own: the old connection is closed by then, and the
    // new one goes its way.
    CCheckRig rig;
    rig.Seed({"a"});
    CScript(rig.m_server, false).LoginStat(1).Scan({"a"}).Quit();
    rig.m_server.Accept();
    CScript(rig.m_server, false).LoginStat(1).Scan({"a"}).Quit();

    // Makes the handler start one more check and no third: it is called for the second outcome
    // too. The recorder connected to the signal earlier, so each outcome is already recorded when
    // the handler runs.
    bool bRestarted = false;
    QObject::connect(&rig.m_session, &CMailSession::Finished, &rig.m_session, [&] {
        if (std::exchange(bRestarted, true))
            return;
        EXPECT_FALSE(rig.m_session.IsRunning());
        rig.StartCheck();
        // Runs the event loop inside the handler, so that the new check gets on while the first
        // Finished is still being delivered. What the session does after that delivery must not
        // touch the new connection.
        QTest::qWait(50);
    });
    rig.StartCheck();
    // Waits for two outcomes, as the first one alone would end the wait while the second check was
    // still under way.
    EXPECT_TRUE(rig.Run(10000, 2));
    EXPECT_TRUE(rig.m_server.WaitClientClosed(0));
    EXPECT_EQ(rig.m_server.Received(0), LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n");
    EXPECT_EQ(rig.m_server.Received(1), LOGIN_SENT + "stat\r\nuidl\r\nquit\r\n");
    EXPECT_EQ(rig.m_recorder.m_vecOutcomes.size(), 2u);
}
