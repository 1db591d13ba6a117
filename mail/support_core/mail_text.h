// Text handed from the support form to the SMTP client: the form's wide text
// and the settings' UTF-8 text become UTF-8, at most 1023 bytes of it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mail/support_core/support_settings.h"

namespace plenwick::support {

// Room of one converted text, without its terminator.
inline constexpr std::size_t mail_text_limit = 1023;

// `text` as UTF-8, cut after `mail_text_limit` bytes between two characters.
// A cut that would leave the CR of a CR LF pair at the end drops that CR too.
std::string narrow_for_mail(std::wstring_view text, std::size_t limit = mail_text_limit);

// The same for UTF-8 text, written into `out` (cleared first, no reallocation
// once `out` has room for the limit, so secrets can be wiped afterwards).
// False, with `out` empty, when `text` is not valid UTF-8 or would be cut.
bool narrow_utf8_for_mail(std::string_view text, std::string& out,
                          std::size_t limit = mail_text_limit);

// UTF-8 text (messages, paths) as wide text for the user interface, by the
// model's one widening (bytes that are not UTF-8 read as Windows-1252).
std::wstring widen_utf8(std::string_view text);

// Every line break of the question (CR LF, lone LF or lone CR) as CR LF, the
// form the mail body needs.
std::wstring with_crlf_line_breaks(std::wstring_view text);

// A subject is one header line: CR and LF become spaces.
std::wstring as_single_line(std::wstring_view text);

// An address the form accepts: not empty and holding an at sign.
bool is_mailbox_address(std::string_view address);

// The first row whose "@" + domain occurs in `address`, compared byte for
// byte (so letter case matters); none when no row matches.
std::optional<std::size_t> choose_provider_row(std::string_view address,
                                               std::span<const ProviderRow> rows);

}  // namespace plenwick::support
