/*
 * Supplies the constant table that ties each step of the SMTP conversation to its time limits, the
 * reply code that counts as success and the error code of its failure. Reply codes repeat between
 * rows, such as 334 where a login goes on and 235 where it is complete, so a row is identified by
 * its step id and not by its code.
 */
#include "mail/smtp.h"

namespace plenwick {
namespace {

using S = SmtpStepId;

// Takes whole seconds but returns milliseconds: seconds(300) is 300,000 ms.
constexpr std::chrono::milliseconds seconds(long s) { return std::chrono::milliseconds(s * 1000); }

}  // namespace

// Step, send timeout, receive timeout, expected reply, error code. Zero
// timeouts mark "nothing sent" and "no reply read".
const SmtpStepTable smtp_steps = {{
    {S::greeting, seconds(0), seconds(300), 220, 402},
    {S::ehlo, seconds(300), seconds(300), 250, 301},
    {S::auth_plain, seconds(300), seconds(300), 235, 302},
    {S::auth_login, seconds(300), seconds(300), 334, 303},
    {S::auth_cram_md5, seconds(300), seconds(300), 334, 304},
    {S::auth_digest_md5, seconds(300), seconds(300), 334, 305},
    {S::digest_response, seconds(300), seconds(300), 334, 306},
    {S::login_user, seconds(300), seconds(300), 334, 407},
    {S::login_password, seconds(300), seconds(300), 235, 406},
    {S::mail_from, seconds(300), seconds(300), 250, 300},
    {S::rcpt_to, seconds(300), seconds(300), 250, 309},
    {S::data, seconds(300), seconds(120), 354, 307},
    {S::data_block, seconds(180), seconds(0), 0, 0},
    {S::data_end, seconds(180), seconds(600), 250, 310},
    {S::quit, seconds(300), seconds(300), 221, 308},
    {S::starttls, seconds(300), seconds(300), 220, 413},
    {S::auth_scram_sha_256, seconds(300), seconds(300), 334, 311},
    {S::scram_final, seconds(300), seconds(300), 334, 406},
    {S::auth_oauthbearer, seconds(300), seconds(300), 235, 312},
    {S::auth_xoauth2, seconds(300), seconds(300), 235, 313},
    {S::auth_cancel, seconds(300), seconds(300), 501, 406},
}};

}  // namespace plenwick
