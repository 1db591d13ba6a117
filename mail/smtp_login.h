// What the SMTP login's mechanisms share: the refusal that lets the next
// mechanism try, random bytes and GS2 names. Each mechanism's computations
// have a file of their own (smtp_plain.h, smtp_cram_md5.h,
// smtp_digest_md5.h, smtp_bearer.h, smtp_scram.h), free of any I/O so they
// can be checked against their RFC examples.
#pragma once

#include <string>
#include <string_view>

#include "mail/smtp.h"

namespace plenwick::smtp_detail {

// A login refused in a way that leaves the connection ready for another
// mechanism: SCRAM-SHA-256 answered with 535, or a password that SASLprep
// cannot prepare (nothing sent).
class MechanismRefused : public ECSmtp {
 public:
  using ECSmtp::ECSmtp;
};

// `count` bytes from `random`, or from OpenSSL's RAND_bytes when it is
// empty. Throws 206 when no random bytes can be had.
std::string random_bytes(const CSmtp::RandomSource& random, std::size_t count);

// A name as GS2 carries it (RFC 5801): "=" as "=3D" and "," as "=2C".
std::string gs2_name(std::string_view name);

}  // namespace plenwick::smtp_detail
