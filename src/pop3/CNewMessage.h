// One new message as a check lists it: its number and what its header says
// about who sent it and what it is about, decoded for display.
#pragma once

#include <cstdint>
#include <string>

struct CNewMessage
{
    std::int32_t nNumber = 0;    // its number in the session that found it
    std::string strSender;       // the From field, decoded
    std::string strSenderName;   // the sender's display name, else its address
    std::string strSubject;      // the Subject field, decoded

    // "Sender — Subject" with the display name; one part alone when the other
    // is empty.
    std::string Line() const
    {
        if (strSenderName.empty() || strSubject.empty())
            return strSenderName + strSubject;
        return strSenderName + " \xE2\x80\x94 " + strSubject;
    }
};
