// What a secure connection trusts and what went wrong with one: plain values
// that the socket, the sessions and the check's outcome share.
#pragma once

#include <string>
#include <vector>

// Why a TLS connection failed: what is wrong with the server's certificate,
// or with the handshake itself.
enum ETlsProblem
{
    TLS_PROBLEM_NONE,
    TLS_PROBLEM_SELF_SIGNED,       // issued by itself
    TLS_PROBLEM_UNKNOWN_ISSUER,    // issued by an authority nobody here trusts
    TLS_PROBLEM_UNTRUSTED,         // not trusted for another reason
    TLS_PROBLEM_OTHER_NAME,        // issued for names other than the host's
    TLS_PROBLEM_EXPIRED,
    TLS_PROBLEM_NOT_YET_VALID,
    TLS_PROBLEM_REVOKED,
    TLS_PROBLEM_NOT_FOR_SERVERS,   // not meant to identify a server
    TLS_PROBLEM_NO_CERTIFICATE,    // the server sent none
    TLS_PROBLEM_CHANGED,           // fails verification and is not the accepted one
    TLS_PROBLEM_CLOSED,            // the server ended the handshake
    TLS_PROBLEM_TIMED_OUT,         // the server stopped answering during the handshake
    TLS_PROBLEM_OLD_PROTOCOL,      // the server offers nothing from TLS 1.2 on
    TLS_PROBLEM_NOT_TLS,           // the server does not speak TLS
    TLS_PROBLEM_NO_COMMON_CIPHER,
    TLS_PROBLEM_HANDSHAKE,         // the handshake failed otherwise
};

// What a TLS connection trusts beyond the system's authorities.
struct CTlsOptions
{
    // A PEM file of further trusted authorities (a company CA); empty for none.
    std::string strCaFile;
    // The SHA-256 fingerprint (64 upper-case hexadecimal digits) of a server
    // certificate the user accepted although it fails verification; empty for none.
    std::string strPinnedSha256;
};

// The server certificate of a connection whose verification failed, as the
// user is shown it.
struct CCertificateReport
{
    std::string strHost;                  // the name or address the certificate was checked against
    std::vector<int> vecProblems;         // ETlsProblem values, the weightiest first
    std::string strNames;                 // the names it is good for ("mail.example.org, 192.0.2.1")
    std::string strSubject;
    std::string strIssuer;
    std::string strValidFrom;             // "YYYY-MM-DD HH:MM UTC"
    std::string strValidTo;
    std::string strSha256;                // 64 upper-case hexadecimal digits
    std::string strPinnedSha256;          // the accepted certificate it differs from; empty when none
};
