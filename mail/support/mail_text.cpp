/*
 * Converts mail text between wide strings, UTF-8 and a narrowed byte form, normalises line breaks,
 * and matches an address to a provider row. Both narrowing functions go through one length-checked
 * append, but one cuts the text at the limit while the other rejects it. Both UTF-8 readers share
 * one strict decoder and differ in how they treat malformed input.
 */
#include "mail/support/mail_text.h"

#include <algorithm>

#include "model/text_codec.h"

namespace plenwick::support {
namespace {

// Appends the low bytes of the UTF-16 code units of one code point; false
// when the limit would be passed.
bool append_code_units(char32_t code_point, std::string& out, std::size_t limit) {
  // Checked before appending, so a code point goes in whole or not at all.
  if (out.size() + narrowed_length(code_point) > limit) return false;
  append_narrowed(out, code_point);
  return true;
}

// Decodes one UTF-8 sequence at `pos`; none for a malformed one.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last byte needed is at pos + extra: a three-byte sequence at 5 needs a size of at least 8.
  if (pos + extra >= text.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += extra + 1;
  return value;
}

}  // namespace

std::string narrow_for_mail(std::wstring_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(limit, text.size() * 2));
  for (wchar_t c : text) {
    if (!append_code_units(static_cast<char32_t>(c), out, limit)) {
      // A cut between CR and LF would leave a lone CR at the end.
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

std::wstring widen_utf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto code_point = decode_utf8_at(text, pos)) {
      out.push_back(static_cast<wchar_t>(*code_point));
    } else {
      // One mark per undecodable byte, as the decoder leaves `pos` alone on failure: E2 82 41
      // gives two marks, then "A".
      out.push_back(L'\uFFFD');
      ++pos;
    }
  }
  return out;
}

std::wstring with_crlf_line_breaks(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      out += L"\r\n";
      // Skips the LF of a CRLF pair, which would otherwise count as a second break; LF CR still
      // gives two.
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::wstring as_single_line(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return out;
}

bool is_mailbox_address(std::string_view address) {
  return !address.empty() && address.find('@') != std::string_view::npos;
}

// The first matching row wins, so the order of `rows` matters.
std::optional<std::size_t> choose_provider_row(std::string_view address,
                                               std::span<const ProviderRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string needle = "@" + rows[i].domain;
    if (address.find(needle) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

}  // namespace plenwick::support
