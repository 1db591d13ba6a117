// The support account's password from the desktop keyring (the Secret
// Service, through libsecret) when the settings name no password_command.
// The item is found by two attributes: service "plenwick-support" and
// account = the settings' account_login; store it once with
//   secret-tool store --label="Plenwick support" service plenwick-support account LOGIN
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mail/support_core/password_command.h"
#include "mail/support_core/support_settings.h"

namespace plenwick::support {

inline constexpr const char* keyring_service = "plenwick-support";

enum class KeyringResult { found, not_found, failed };

// One keyring lookup by service and account: fills `password` when found,
// sets `error` (the keyring's own reason) when it failed.
using KeyringLookup = std::function<KeyringResult(const std::string& service, const std::string& account,
                                                  SecretText& password, std::string& error)>;

// The lookup through libsecret; it waits while the keyring asks the user to
// unlock it.
KeyringLookup libsecret_lookup();

// The password of the settings' account: the output of password_command when
// the settings name one (it wins), else the keyring item of the account.
// False, with `error` telling what to do, when neither gives a password.
// `given_up` stops a password command that is still running (see
// run_password_command).
bool fetch_account_password(const SupportMailSettings& settings, SecretText& password, std::string& error,
                            std::chrono::milliseconds command_timeout = default_password_timeout,
                            const KeyringLookup& keyring = libsecret_lookup(),
                            const std::function<bool()>& given_up = {});

}  // namespace plenwick::support
