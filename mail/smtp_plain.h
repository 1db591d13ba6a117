// The PLAIN login (RFC 4616).
#pragma once

#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// The PLAIN token: a zero byte, the login, a zero byte, the password.
std::string plain_token(std::string_view login, std::string_view password);

}  // namespace plenwick::smtp_detail
