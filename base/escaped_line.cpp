/*
 * Turns any bytes into one line of text and back: escape_line decides byte by byte, asking
 * decode_utf8_at about those from 0x80 up, while unescape_line undoes each escape and gives up on
 * the whole line at the first malformed one.
 */
#include "base/escaped_line.h"

#include "base/text_codec.h"

namespace plenwick {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_hex_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

}  // namespace

std::string escape_line(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, byte);
    } else if (byte >= 0x80) {
      size_t end = i;
      char32_t code_point = 0;
      // On success end stands past the sequence, which is copied whole; otherwise only this byte
      // is escaped and decoding is tried afresh at the next one.
      if (decode_utf8_at(text, end, code_point)) {
        out.append(text.substr(i, end - i));
        i = end;
        continue;
      }
      append_hex_escape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
  return out;
}

std::optional<std::string> unescape_line(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    if (line[i] == '\\') {
      out += '\\';
    } else if (line[i] == 'n') {
      out += '\n';
    } else if (line[i] == 'x' && i + 2 < line.size() && hex_value(line[i + 1]) >= 0 && hex_value(line[i + 2]) >= 0) {
      // For \x0d this gives 0 * 16 + 13 = 13; the size check in the condition keeps both digits
      // inside the line.
      out += static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace plenwick
