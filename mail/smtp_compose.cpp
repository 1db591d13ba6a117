// The message content of CSmtp, sent between the accepted DATA command and
// the closing ".": header block, body blocks, base64 attachments.
#include "mail/smtp_compose.h"

#include <cstdio>
#include <memory>

#include "mail/base64.h"

namespace plenwick {
namespace smtp_detail {
namespace {

constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_attachment(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ECSmtp(404);
  return file;
}

// The size of an open file, read to its end; a read error counts as a file
// that cannot be read (404).
std::uint64_t measure(std::FILE* file) {
  unsigned char buffer[attachment_chunk * 64];
  std::uint64_t size = 0;
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) size += count;
  if (std::ferror(file)) throw ECSmtp(404);
  return size;
}

void add_to_total(std::uint64_t& total, std::uint64_t size) {
  total += size;
  if (total / 1024 > attachment_limit_kib) throw ECSmtp(405);
}

std::string date_line(std::time_t now) {
  std::tm local{};
  if (now <= 0 || !localtime_r(&now, &local)) throw ECSmtp(409);
  char line[96];
  std::snprintf(line, sizeof line, "Date: %d %s %d %d:%d:%d\r\n", local.tm_mday, month_names[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return line;
}

std::string attachment_part_header(std::string_view path) {
  const std::string name = header_value(attachment_name(path));
  std::string part = "--";
  part += mime_boundary;
  part += "\r\nContent-Type: application/x-msdownload; name=\"" + name + "\"\r\n";
  part += "Content-Transfer-Encoding: base64\r\n";
  part += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
  part += "\r\n";
  return part;
}

}  // namespace

std::string header_value(std::string_view text) {
  std::string value(text);
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

std::string address_list(const std::vector<Recipient>& list) {
  std::string text;
  for (const Recipient& recipient : list) {
    if (!text.empty()) text += ',';
    text += header_value(recipient.name) + "<" + header_value(recipient.address) + ">";
  }
  return text;
}

std::string body_block(std::string_view entry) {
  std::string block;
  block.reserve(entry.size() + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (line_start && c == '.') block += '.';
    line_start = false;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
      block += "\r\n";
      line_start = true;
    } else {
      block += c;
    }
  }
  block += "\r\n";
  return block;
}

std::string attachment_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace smtp_detail

using namespace smtp_detail;

void CSmtp::compose_header(std::string& buffer) const {
  const std::string date = date_line(clock ? clock() : 0);
  if (recipients.empty()) throw ECSmtp(203);
  const std::string to_list = address_list(recipients);
  const std::string cc_list = address_list(cc_recipients);
  if (sender_address.empty()) throw ECSmtp(201);

  buffer = date;
  buffer += "From: " + header_value(sender_name) + " <" + header_value(sender_address) + ">\r\n";
  if (!mailer.empty()) buffer += "X-Mailer: " + header_value(mailer) + "\r\n";
  if (!reply_to.empty()) buffer += "Reply-To: " + header_value(reply_to) + "\r\n";
  if (read_receipt)
    buffer += "Disposition-Notification-To: " + header_value(reply_to.empty() ? sender_address : reply_to) +
              "\r\n";
  buffer += priority == 2 ? "X-Priority: 2 (High)\r\n"
            : priority == 4 ? "X-Priority: 4 (Low)\r\n"
                            : "X-Priority: 3 (Normal)\r\n";
  buffer += "To: " + to_list + "\r\n";
  if (!cc_recipients.empty()) buffer += "Cc: " + cc_list + "\r\n";
  buffer += subject.empty() ? std::string("Subject:  \r\n") : "Subject: " + header_value(subject) + "\r\n";
  buffer += "MIME-Version: 1.0\r\n";

  const std::string text_type = html ? "text/html" : "text/plain";
  const std::string charset_value = header_value(charset);
  if (attachments.empty()) {
    buffer += (html ? "Content-Type: " : "Content-type: ") + text_type + "; charset=\"" + charset_value +
              "\"\r\n";
    buffer += "Content-Transfer-Encoding: 7bit\r\n\r\n";
  } else {
    buffer += "Content-Type: multipart/mixed; boundary=\"";
    buffer += mime_boundary;
    buffer += "\"\r\n\r\n--";
    buffer += mime_boundary;
    buffer += "\r\nContent-type: " + text_type + "; charset=" + charset_value + "\r\n";
    buffer += "Content-Transfer-Encoding: 7bit\r\n\r\n";
  }
}

void CSmtp::check_attachments() const {
  std::uint64_t total = 0;
  for (const std::string& path : attachments) add_to_total(total, measure(open_attachment(path).get()));
}

void CSmtp::send_content() {
  if (body_lines.empty()) {
    send_text(SmtpStepId::data_block, " \r\n");
  } else {
    for (const std::string& entry : body_lines) send_text(SmtpStepId::data_block, body_block(entry));
  }

  std::uint64_t total = 0;
  for (const std::string& path : attachments) {
    send_text(SmtpStepId::data_block, attachment_part_header(path));
    File file = open_attachment(path);
    const std::uint64_t size = measure(file.get());
    add_to_total(total, size);
    std::rewind(file.get());
    send_attachment_lines(file.get(), size);
  }

  if (!attachments.empty()) {
    std::string closing = "\r\n--";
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
  for (std::uint64_t read = 0, reads = size / attachment_chunk + 1; read < reads; ++read) {
    const std::size_t wanted = read + 1 < reads ? attachment_chunk : size % attachment_chunk;
    if (wanted > 0 && std::fread(chunk, 1, wanted, file) != wanted) throw ECSmtp(404);
    SendBuf += to_base64(chunk, wanted);
    SendBuf += "\r\n";
    counter += wanted + 2;
    if (counter >= block_content) {
      send_buffer(SmtpStepId::data_block);
      SendBuf.clear();
      counter = 0;
    }
  }
  if (!SendBuf.empty()) send_buffer(SmtpStepId::data_block);
}

}  // namespace plenwick
