/*
 * Joins login and password into the single token that AUTH PLAIN carries in base64.
 */
#include "mail/smtp_plain.h"

namespace plenwick::smtp_detail {

std::string plain_token(std::string_view login, std::string_view password) {
  std::string token(1, '\0');
  token += login;
  token += '\0';
  token += password;
  return token;
}

}  // namespace plenwick::smtp_detail
