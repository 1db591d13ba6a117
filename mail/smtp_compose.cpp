// The message content of CSmtp, sent between the accepted DATA command and
// the closing ".": header block, body blocks, base64 attachments.
#include "mail/smtp_compose.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/calendar.h"
#include "base/text_codec.h"
#include "mail/base64.h"
#include "mail/printable_ascii.h"
#include "mail/smtp_commands.h"
#include "mail/smtp_transport.h"

namespace plenwick {
namespace smtp_detail {
namespace {

struct FileCloser {
  // unique_ptr does not call its deleter for a null pointer, so fclose() never receives one.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

ECSmtp unreadable(const std::string& path, const std::string& why) { return ECSmtp(404, path + ": " + why); }

// Only a regular file has an end to read to: a FIFO would block the open
// and a device such as /dev/zero would never end. The type is checked
// before the open and again on the opened file, which is opened without
// waiting for a writer.
File open_attachment(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw unreadable(path, system_error_text(errno));
  if (!S_ISREG(info.st_mode)) throw unreadable(path, "not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw unreadable(path, system_error_text(errno));
  // Between stat() and open() the path may have come to name something else; fstat() looks at what
  // was really opened.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw unreadable(path, "not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Only the open had to be kept from waiting; reads are to behave as usual again.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here the FILE owns the descriptor and fclose() closes both. If fdopen() fails, the
  // descriptor is still ours to close.
  File file(::fdopen(fd, "rb"));
  if (!file) {
    // Saved because close() may change errno.
    const int error = errno;
    ::close(fd);
    throw unreadable(path, system_error_text(error));
  }
  return file;
}

// The size of an open file, read to its end; a read error counts as a file
// that cannot be read (404).
std::uint64_t measure(std::FILE* file) {
  // The content is counted by reading it, in pieces of 3456 bytes (54 * 64). The file is left at
  // its end, so a caller who wants to send it must rewind.
  unsigned char buffer[attachment_chunk * 64];
  std::uint64_t size = 0;
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) size += count;
  // fread() returns 0 at the end and on an error alike; only ferror() tells them apart.
  if (std::ferror(file)) throw ECSmtp(404, "read: " + system_error_text(errno));
  return size;
}

void add_to_total(std::uint64_t& total, std::uint64_t size) {
  total += size;
  // Compared in whole KiB, rounded down: 2047 bytes count as 1.
  if (total / 1024 > attachment_limit_kib)
    throw ECSmtp(405, "the attachments together pass " + std::to_string(attachment_limit_kib) + " KiB");
}

std::string date_line(std::time_t now) {
  std::tm local{};
  // Refuses the -1 of a failed time() and the 0 that compose_header() passes when no clock is set.
  if (now <= 0 || !localtime_r(&now, &local)) throw ECSmtp(409);
  char line[96];
  std::snprintf(line, sizeof line, "Date: %d %s %d %d:%d:%d\r\n", local.tm_mday, month_abbreviation(local.tm_mon + 1),
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return line;
}

std::string attachment_part_header(std::string_view path) {
  const std::string name = attachment_name(path);
  // The boundary must begin a line. It does, because body blocks and base64 lines before it end in
  // CRLF. The empty line at the end closes the part's header.
  std::string part = "--";
  part += mime_boundary;
  part += "\r\nContent-Type: application/x-msdownload; " + mime_name_parameter("name", name) + "\r\n";
  part += "Content-Transfer-Encoding: base64\r\n";
  part += "Content-Disposition: attachment; " + mime_name_parameter("filename", name) + "\r\n";
  part += "\r\n";
  return part;
}

// A display name followed by its address in angle brackets. An encoded name
// is kept apart from the bracket by a space, as RFC 2047 asks.
std::string named_address(std::string_view name, std::string_view address, std::string_view charset,
                          std::string_view separator) {
  // Line breaks are replaced before encoding, not after, or the folds that encoded_words() puts
  // between its words would be lost.
  std::string text = encoded_words(header_value(name), charset);
  text += has_8bit(name) ? std::string_view(" ") : separator;
  text += "<" + header_value(address) + ">";
  return text;
}

// Only the low four bits count, so a whole byte may be passed: 0xE9 gives '9', and 0xE9 >> 4 gives
// 'E'.
char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

bool longest_line_fits(std::string_view entry, std::size_t limit) {
  std::size_t length = 0;
  for (const char c : entry) {
    if (c == '\r' || c == '\n') {
      length = 0;
    } else if (++length > limit) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Keeps a setting from starting a header line of its own. Each CR and each LF becomes one space,
// so a CRLF leaves two.
std::string header_value(std::string_view text) {
  std::string value(text);
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

std::string address_list(const std::vector<Recipient>& list, std::string_view charset) {
  std::string text;
  for (const Recipient& recipient : list) {
    if (!text.empty()) text += ',';
    text += named_address(recipient.name, recipient.address, charset, "");
  }
  return text;
}

std::string address_list(const std::vector<Recipient>& list) { return address_list(list, "utf-8"); }

bool has_8bit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

std::string encoded_words(std::string_view text, std::string_view charset) {
  if (!has_8bit(text)) return std::string(text);
  const std::string prefix = "=?" + std::string(charset) + "?B?";
  // An encoded word is at most 75 characters long.
  const std::size_t room = (75 - prefix.size() - 2) / 4 * 3;
  std::string words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The loop below moves the end back so that no UTF-8 character is split between two words: if
    // byte 45 continues a character begun at 44, the word stops at 44. At least one byte is always
    // taken, so text that is not UTF-8 cannot stall the outer loop.
    std::size_t end = std::min(pos + room, text.size());
    while (end < text.size() && end > pos + 1 && is_utf8_continuation(text[end])) --end;
    // Readers drop the white space between two encoded words, so the fold does not show in the
    // decoded text.
    if (!words.empty()) words += "\r\n ";
    words += prefix + to_base64(text.substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return words;
}

// Must run before body_block(): a soft break can put a dot at the start of a new line, and that
// dot has to be doubled too.
std::string quoted_printable(std::string_view entry) {
  constexpr std::size_t line_room = 75;  // and "=" of a soft break
  std::string out;
  out.reserve(entry.size() + entry.size() / 2);
  std::size_t column = 0;
  const auto emit = [&](std::string_view token) {
    // A token is never split. At column 73 an escape of three characters would reach 76, so the
    // break comes first; with its "=" a line has at most 76 characters.
    if (column + token.size() > line_room) {
      out += "=\r\n";
      column = 0;
    }
    out += token;
    column += token.size();
  };
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
      out += "\r\n";
      column = 0;
      continue;
    }
    // A space or tab at the end of a line could be stripped on the way, so there it is written as
    // =20 or =09.
    const bool line_end = i + 1 == entry.size() || entry[i + 1] == '\r' || entry[i + 1] == '\n';
    const auto byte = static_cast<unsigned char>(c);
    const bool literal = (byte >= 33 && byte <= 126 && c != '=') || ((c == ' ' || c == '\t') && !line_end);
    if (literal) {
      emit(std::string_view(&c, 1));
    } else {
      // Each byte is escaped by itself: the UTF-8 bytes C3 A9 become =C3=A9.
      const char escaped[3] = {'=', hex_digit(byte >> 4), hex_digit(byte)};
      emit(std::string_view(escaped, 3));
    }
  }
  return out;
}

std::string mime_name_parameter(std::string_view parameter, std::string_view value) {
  std::string text(parameter);
  if (is_printable_ascii(value)) {
    text += "=\"";
    for (const char c : value) {
      // Inside the quotes a bare quote would end the value early, and a backslash would swallow
      // the character after it.
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
    return text;
  }
  // The extended form for names beyond printable ASCII. With the UTF-8 bytes C3 A9 before ".txt",
  // `filename` gives filename*=utf-8''%C3%A9.txt. The bytes are labelled UTF-8 without a check.
  text += "*=utf-8''";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool attribute_char = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= 'a' && byte <= 'z') ||
                                std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
    if (attribute_char) {
      text += c;
    } else {
      text += '%';
      text += hex_digit(byte >> 4);
      text += hex_digit(byte);
    }
  }
  return text;
}

std::string body_block(std::string_view entry) {
  std::string block;
  block.reserve(entry.size() + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    // A line holding a single dot would end the message. The server takes one leading dot off
    // again, so ".x" travels as "..x" and arrives as ".x".
    if (line_start && c == '.') block += '.';
    line_start = false;
    if (c == '\r' || c == '\n') {
      // CRLF, a lone CR and a lone LF each count as one line end; this step keeps the pair from
      // counting twice.
      if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
      block += "\r\n";
      line_start = true;
    } else {
      block += c;
    }
  }
  // Added even when the entry ends in a break of its own: "a\n" gives the line "a" and an empty
  // one.
  block += "\r\n";
  return block;
}

std::string attachment_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace smtp_detail

using namespace smtp_detail;

// Text with 8-bit bytes cannot be labelled us-ascii, so utf-8 is named instead. The comparison
// ignores case, but another charset is returned in its own spelling.
std::string CSmtp::text_charset() const {
  if (body_encoding() == BodyEncoding::seven_bit) return header_value(charset);
  std::string lower = charset;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "us-ascii" ? std::string("utf-8") : header_value(charset);
}

// Worked out afresh on each call, for MAIL FROM, the header and the body. The three must agree, so
// neither the settings nor the capabilities may change during a message. Bcc names are left out
// because the header does not carry them.
CSmtp::BodyEncoding CSmtp::body_encoding() const {
  bool eight_bit = has_8bit(subject) || has_8bit(sender_name);
  for (const auto* list : {&recipients, &cc_recipients})
    for (const Recipient& recipient : *list) eight_bit = eight_bit || has_8bit(recipient.name);
  for (const std::string& entry : body_lines) eight_bit = eight_bit || has_8bit(entry);
  if (!eight_bit) return BodyEncoding::seven_bit;
  // 8bit lines may be at most 998 bytes long (with room for a stuffed dot).
  const bool lines_fit = std::all_of(body_lines.begin(), body_lines.end(),
                                     [](const std::string& entry) { return longest_line_fits(entry, 990); });
  // Without 8BITMIME, or with a line over 990 bytes, the body goes as quoted-printable, which
  // makes it ASCII in short lines.
  return commands->capabilities().offers("8BITMIME") && lines_fit ? BodyEncoding::eight_bit : BodyEncoding::quoted_printable;
}

void CSmtp::compose_header(std::string& buffer) const {
  const std::string date = date_line(clock ? clock() : 0);
  if (recipients.empty()) throw ECSmtp(203);
  const std::string words_charset = text_charset();
  const std::string to_list = address_list(recipients, words_charset);
  const std::string cc_list = address_list(cc_recipients, words_charset);
  if (sender_address.empty()) throw ECSmtp(201);

  // The buffer is first touched here, after the checks for date, recipients and sender have
  // passed.
  buffer = date;
  buffer += "From: " + named_address(sender_name, sender_address, words_charset, " ") + "\r\n";
  if (!mailer.empty()) buffer += "X-Mailer: " + header_value(mailer) + "\r\n";
  if (!reply_to.empty()) buffer += "Reply-To: " + header_value(reply_to) + "\r\n";
  if (read_receipt)
    buffer += "Disposition-Notification-To: " + header_value(reply_to.empty() ? sender_address : reply_to) +
              "\r\n";
  // A priority other than 2 or 4 is written as normal.
  buffer += priority == 2 ? "X-Priority: 2 (High)\r\n"
            : priority == 4 ? "X-Priority: 4 (Low)\r\n"
                            : "X-Priority: 3 (Normal)\r\n";
  buffer += "To: " + to_list + "\r\n";
  if (!cc_recipients.empty()) buffer += "Cc: " + cc_list + "\r\n";
  buffer += subject.empty() ? std::string("Subject:  \r\n")
                            : "Subject: " + encoded_words(header_value(subject), words_charset) + "\r\n";
  buffer += "MIME-Version: 1.0\r\n";

  const std::string text_type = html ? "text/html" : "text/plain";
  const BodyEncoding encoding = body_encoding();
  const std::string charset_value = text_charset();
  const std::string transfer_encoding = encoding == BodyEncoding::seven_bit   ? "7bit"
                                        : encoding == BodyEncoding::eight_bit ? "8bit"
                                                                              : "quoted-printable";
  if (attachments.empty()) {
    buffer += (html ? "Content-Type: " : "Content-type: ") + text_type + "; charset=\"" + charset_value +
              "\"\r\n";
    buffer += "Content-Transfer-Encoding: " + transfer_encoding + "\r\n\r\n";
  } else {
    // With attachments the text becomes the first part of a multipart message, so its type and
    // encoding move below the first boundary line.
    buffer += "Content-Type: multipart/mixed; boundary=\"";
    buffer += mime_boundary;
    buffer += "\"\r\n\r\n--";
    buffer += mime_boundary;
    buffer += "\r\nContent-type: " + text_type + "; charset=" + charset_value + "\r\n";
    buffer += "Content-Transfer-Encoding: " + transfer_encoding + "\r\n\r\n";
  }
}

void CSmtp::check_attachments() const {
  std::uint64_t total = 0;
  // The file is closed at the end of this statement, so no more than one attachment is open at a
  // time.
  for (const std::string& path : attachments) add_to_total(total, measure(open_attachment(path).get()));
}

void CSmtp::send_content() {
  if (body_lines.empty()) {
    send_text(SmtpStepId::data_block, " \r\n");
  } else {
    const bool quote = body_encoding() == BodyEncoding::quoted_printable;
    // Each entry is sent as a block of its own. Quoting comes first and dot doubling second, on
    // the lines as they will travel.
    for (const std::string& entry : body_lines)
      send_text(SmtpStepId::data_block, body_block(quote ? quoted_printable(entry) : entry));
  }

  std::uint64_t total = 0;
  for (const std::string& path : attachments) {
    send_text(SmtpStepId::data_block, attachment_part_header(path));
    File file = open_attachment(path);
    // Measured again, since the file may have changed since check_attachments(); this size fixes
    // how many bytes are sent.
    const std::uint64_t size = measure(file.get());
    add_to_total(total, size);
    std::rewind(file.get());
    send_attachment_lines(file.get(), size);
  }

  if (!attachments.empty()) {
    std::string closing = "\r\n--";
    // The trailing "--" tells the reader that no further part follows.
    closing += mime_boundary;
    closing += "--\r\n";
    send_text(SmtpStepId::data_block, closing);
  }
}

// (size / 54) + 1 reads: full lines of 72 characters, then the rest, which is
// an empty line when the size is a multiple of 54. Lines are collected into
// blocks of about 5 KiB of file content.
void CSmtp::send_attachment_lines(std::FILE* file, std::uint64_t size) {
  constexpr std::size_t block_content = 5120;
  unsigned char chunk[attachment_chunk];
  std::size_t counter = 0;
  SendBuf.clear();
  // 100 bytes take 2 reads, of 54 and 46. 108 bytes take 3, of 54, 54 and 0, and the last adds
  // only a CRLF.
  for (std::uint64_t read = 0, reads = size / attachment_chunk + 1; read < reads; ++read) {
    const std::size_t wanted = read + 1 < reads ? attachment_chunk : size % attachment_chunk;
    // A file that has shrunk since it was measured ends the send with 404. Bytes added since then
    // are not read.
    if (wanted > 0 && std::fread(chunk, 1, wanted, file) != wanted)
      throw ECSmtp(404, "the file changed while it was being sent");
    SendBuf += to_base64(chunk, wanted);
    SendBuf += "\r\n";
    // Counts file bytes plus 2 per line, not base64 text. A full line adds 56, so the block goes
    // out after 92 lines (5152), when SendBuf holds 92 * 74 = 6808 bytes.
    counter += wanted + 2;
    if (counter >= block_content) {
      send_buffer(SmtpStepId::data_block);
      SendBuf.clear();
      counter = 0;
    }
  }
  // Sends the rest; the buffer is empty here when the last line has just completed a block.
  if (!SendBuf.empty()) send_buffer(SmtpStepId::data_block);
}

}  // namespace plenwick
