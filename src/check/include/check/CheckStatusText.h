// How a check ended, in the user's words (the session's language).
#pragma once

#include "mail/CCheckOutcome.h"

#include <string>

// The status text of an outcome: "Session closed" for a check that found
// messages, "No new messages." for an empty mailbox, else why it failed.
std::string CheckStatusText(const CCheckOutcome& outcome);
// What went wrong with a secure connection, completing "Error: ";
// strNames are the certificate's names, for TLS_PROBLEM_OTHER_NAME.
std::string TlsProblemText(ETlsProblem eProblem, const std::string& strNames);
