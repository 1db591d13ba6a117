/*
 * Turns the numeric code of an ECSmtp into a fixed English text. Both accessors search the same
 * constant table each time they are called, so they give the same wording for the same code.
 */
#include <utility>

#include "mail/smtp.h"

namespace plenwick {
namespace {

// The text points to a string literal, which lives as long as the program; what() relies on that
// when it hands the pointer out.
struct ErrorMessage {
  int code;
  const char* text;
};

// The codes have gaps (202 and 401, for example), so an entry is found by comparing codes and not
// by its position. Entries may stand in any order as long as no code appears twice, since the
// first match wins.
constexpr ErrorMessage error_messages[] = {
    {100, "Unable to initialise winsock2"},
    {101, "Wrong version of the winsock2"},
    {102, "Function send() failed"},
    {103, "Function recv() failed"},
    {104, "Function connect failed"},
    {105, "Unable to determine remote server"},
    {106, "Invalid winsock2 socket"},
    {107, "Function hostname() failed"},
    {108, "Function ioctlsocket() failed"},
    {201, "Undefined mail sender"},
    {203, "Undefined at least one reciepent"},
    {204, "Undefined user login"},
    {205, "Undefined user password"},
    {206, "Invalid user login or password"},
    {207, "Server returned a bad digest MD5 response"},
    {208, "Unable to determine server name for digest MD5 response"},
    {209, "Undefined recipent mail"},
    {300, "Server returned error after sending MAIL FROM"},
    {301, "Server returned error after sending EHLO"},
    {302, "Server returned error after sending AUTH PLAIN"},
    {303, "Server returned error after sending AUTH LOGIN"},
    {304, "Server returned error after sending AUTH CRAM-MD5"},
    {305, "Server returned error after sending AUTH DIGEST-MD5"},
    {306, "Server returned error after sending MD5 DIGEST"},
    {307, "Server returned error after sending DATA"},
    {308, "Server returned error after sending QUIT"},
    {309, "Server returned error after sending RCPT TO"},
    {310, "Error in message body"},
    {311, "Server returned error after sending AUTH SCRAM-SHA-256"},
    {312, "Server returned error after sending AUTH OAUTHBEARER"},
    {313, "Server returned error after sending AUTH XOAUTH2"},
    {400, "Server has closed the connection"},
    {402, "Server not responding"},
    {404, "File not exist"},
    {405, "Message is too big"},
    {406, "Bad login or password"},
    {407, "Undefined xyz SMTP response"},
    {408, "Lack of memory"},
    {409, "time() error"},
    {410, "RecvBuf is empty"},
    {411, "SendBuf is empty"},
    {413, "Server returned error after sending STARTTLS"},
    {414, "SSL problem"},
    {416, "The STARTTLS command is not supported by the server"},
    {417, "AUTH LOGIN is not supported by the server"},
    {418, "Server returned a bad SCRAM-SHA-256 challenge"},
};

const char* message_for(int code) {
  for (const ErrorMessage& entry : error_messages)
    if (entry.code == code) return entry.text;
  // A code without an entry, such as 202, ends here, so callers get a usable string and never a
  // null pointer.
  return "Undefined error id";
}

}  // namespace

// Gives the general text for the code alone; a caller that wants the detail too has to add it, as
// the login code does for its trace.
std::string ECSmtp::error_text() const { return message_for(code_); }

// The lookup allocates nothing and throws nothing, as noexcept demands, and the pointer stays
// valid even after the exception is gone.
const char* ECSmtp::what() const noexcept { return message_for(code_); }

}  // namespace plenwick
