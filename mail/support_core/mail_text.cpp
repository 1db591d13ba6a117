/*
 * Converts text between the form's wide characters and the UTF-8 used for mail, and checks
 * addresses. Both narrowing functions append through append_code_units, which takes a character
 * whole or not at all, so the limit cannot split a UTF-8 sequence. They treat a refusal
 * differently: narrow_for_mail keeps the shortened text, while narrow_utf8_for_mail gives up and
 * returns nothing.
 */
#include "mail/support_core/mail_text.h"

#include <algorithm>

#include "base/text_codec.h"

namespace plenwick::support {
namespace {

// Appends the UTF-8 bytes of one code point; false when the limit would be
// passed.
bool append_code_units(char32_t code_point, std::string& out, std::size_t limit) {
  // With 1022 bytes used and a limit of 1023, a two-byte character is refused and the text stays
  // at 1022 bytes.
  if (out.size() + narrowed_length(code_point) > limit) return false;
  append_narrowed(out, code_point);
  return true;
}

// Decodes one UTF-8 sequence at `pos`; none for a malformed one.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
  char32_t code_point = 0;
  // The qualifier is needed, because this function's own name hides the three-argument decoder of
  // the outer namespace.
  if (!plenwick::decode_utf8_at(text, pos, code_point)) return std::nullopt;
  return code_point;
}

}  // namespace

std::string narrow_for_mail(std::wstring_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(limit, text.size() * 2));
  for (wchar_t c : text) {
    if (!append_code_units(static_cast<char32_t>(c), out, limit)) {
      if (!out.empty() && out.back() == '\r') out.pop_back();
      break;
    }
  }
  return out;
}

bool narrow_utf8_for_mail(std::string_view text, std::string& out, std::size_t limit) {
  out.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto code_point = decode_utf8_at(text, pos);
    if (!code_point || !append_code_units(*code_point, out, limit)) {
      out.clear();
      return false;
    }
  }
  return true;
}

std::wstring widen_utf8(std::string_view text) { return WidenText(text); }

std::wstring with_crlf_line_breaks(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      out += L"\r\n";
      // A CR LF pair is one break, so its LF is skipped here. CR LF LF therefore yields two
      // breaks, not three.
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::wstring as_single_line(std::wstring_view text) {
  std::wstring out(text);
  // Replaced one for one, so a CR LF pair becomes two spaces and the length stays the same.
  for (wchar_t& c : out) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return out;
}

bool is_mailbox_address(std::string_view address) {
  return !address.empty() && address.find('@') != std::string_view::npos;
}

std::optional<std::size_t> choose_provider_row(std::string_view address,
                                               std::span<const ProviderRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string needle = "@" + rows[i].domain;
    if (address.find(needle) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

}  // namespace plenwick::support
