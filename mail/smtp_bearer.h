// The token logins OAUTHBEARER (RFC 7628) and XOAUTH2, and the status of
// the JSON error a refused token comes with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// True when `token` can stand after "Bearer " (RFC 6750 b64token): letters,
// digits, "-._~+/", then any "=". Such a token cannot break the framing of
// the token logins.
bool is_bearer_token(std::string_view token);

// The OAUTHBEARER initial response (RFC 7628): the GS2 header naming the
// user, then host, port (when not 0) and "auth=Bearer <token>", each ended
// by %x01, and a final %x01.
std::string oauthbearer_response(std::string_view user, std::string_view host, std::uint16_t port,
                                 std::string_view token);

// The XOAUTH2 initial response: "user=<user>", %x01, "auth=Bearer <token>",
// %x01, %x01.
std::string xoauth2_response(std::string_view user, std::string_view token);

// The value of "status" in the JSON error that comes with a refused token,
// such as {"status":"invalid_token","scope":"..."}, as printable text; empty
// when there is none.
std::string json_status(std::string_view json);

}  // namespace plenwick::smtp_detail
