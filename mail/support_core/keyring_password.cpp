/*
 * Obtains the password of the support account and leaves it in the caller's SecretText.
 * fetch_account_password follows one of two paths: it splits and runs the configured command, or
 * it calls the KeyringLookup it was given. The libsecret lookup answers with found, not_found or
 * failed, and fetch_account_password turns the last two into a message that shows the user how to
 * store the password.
 */
#include "mail/support_core/keyring_password.h"

#include <libsecret/secret.h>

#include <cstring>

namespace plenwick::support {
namespace {

// Matches items by their attributes whatever schema stored them, so items
// made by secret-tool (the generic schema) are found too.
const SecretSchema* account_schema() {
  // Static, because the returned pointer must stay valid after this function ends. The entry with
  // the null name closes the attribute list.
  static const SecretSchema schema = {
      "org.plenwick.SupportAccount",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

KeyringResult lookup_with_libsecret(const std::string& service, const std::string& account, SecretText& password,
                                    std::string& error) {
  GError* failure = nullptr;
  // The attributes travel as name and value pairs that must fit the schema's string types. The
  // last nullptr ends the variadic list; without it the call would read past its arguments.
  gchar* secret = secret_password_lookup_sync(account_schema(), nullptr, &failure, "service", service.c_str(),
                                              "account", account.c_str(), nullptr);
  if (failure) {
    error = failure->message ? failure->message : "unknown failure";
    g_error_free(failure);
    if (secret) secret_password_free(secret);
    return KeyringResult::failed;
  }
  // No secret and no error together mean that no item matched, which is a different outcome from a
  // keyring that could not be asked.
  if (!secret) return KeyringResult::not_found;
  const std::size_t length = std::strlen(secret);
  KeyringResult result = KeyringResult::found;
  password.clear();
  // Checked before the copy, because growing past the reserved room would reallocate the string
  // and leave an unwiped copy behind. The result is kept in a variable so that both branches reach
  // the free below.
  if (length > SecretText::capacity) {
    error = "the keyring's password is longer than " + std::to_string(SecretText::capacity) + " bytes";
    result = KeyringResult::failed;
  } else {
    password.buffer().assign(secret, length);
  }
  secret_password_free(secret);  // wipes the keyring's copy
  return result;
}

std::string store_hint(const std::string& account) {
  return "store it with: secret-tool store --label=\"Plenwick support\" service " + std::string(keyring_service) +
         " account " + account + " (or set password_command in the settings file)";
}

}  // namespace

KeyringLookup libsecret_lookup() { return lookup_with_libsecret; }

bool fetch_account_password(const SupportMailSettings& settings, SecretText& password, std::string& error,
                            std::chrono::milliseconds command_timeout, const KeyringLookup& keyring,
                            const std::function<bool()>& given_up) {
  password.clear();
  if (!settings.password_command.empty()) {
    const auto arguments = split_command_line(settings.password_command, error);
    // A command that fails does not fall back to the keyring; its error is what the caller sees.
    return arguments && run_password_command(*arguments, password, error, command_timeout, given_up);
  }
  std::string reason;
  switch (keyring(keyring_service, settings.account_login, password, reason)) {
    case KeyringResult::found:
      if (!password.text().empty()) return true;
      error = "the desktop keyring holds an empty password for account " + settings.account_login + "; " +
              store_hint(settings.account_login);
      return false;
    case KeyringResult::not_found:
      error = "the desktop keyring holds no password for service " + std::string(keyring_service) +
              ", account " + settings.account_login + "; " + store_hint(settings.account_login);
      break;
    case KeyringResult::failed:
      error = "the desktop keyring cannot be read (" + reason + "); " + store_hint(settings.account_login);
      break;
  }
  // A lookup supplied by the caller may have written something before it reported failure.
  password.clear();
  return false;
}

}  // namespace plenwick::support
