/*
 * Cuts what the client sends into command lines and message contents, and asks the conversation
 * for each reply while still inside send. Receive therefore just takes the next queued chunk. The
 * record and the queue live in the shared conversation, while unfinished input belongs to the
 * channel.
 */
#include "mail/smtp_memory_channel.h"

#include "mail/smtp.h"

namespace plenwick {

void MemoryChannel::send(std::string_view bytes, std::chrono::milliseconds) {
  if (conversation_->closed) throw ECSmtp(102, "send: the server has closed the connection");
  conversation_->sent.append(bytes);
  // One call may bring part of a line or several lines, so bytes gather here and the loop takes
  // out whatever is complete.
  partial_.append(bytes);
  for (;;) {
    if (in_data_) {
      const std::size_t end = partial_.find("\r\n.\r\n");
      if (end == std::string::npos) return;
      conversation_->messages.push_back(partial_.substr(0, end));
      // Five characters are the whole terminator; the stored message ends before the line break
      // that precedes the dot.
      partial_.erase(0, end + 5);
      // Must be cleared before take_line, which may set it again from the reply.
      in_data_ = false;
      take_line(".");
      continue;
    }
    const std::size_t end = partial_.find("\r\n");
    if (end == std::string::npos) return;
    const std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 2);
    conversation_->lines.push_back(line);
    take_line(line);
  }
}

void MemoryChannel::take_line(const std::string& line) {
  if (!conversation_->answer) return;
  std::string reply = conversation_->answer(line);
  if (reply.starts_with("354")) in_data_ = true;
  if (!reply.empty()) conversation_->say(std::move(reply));
}

std::string MemoryChannel::receive(std::chrono::milliseconds) {
  // Queued text is delivered even when the conversation is closed, so a last reply can be read
  // before the 400.
  if (!conversation_->incoming.empty()) {
    std::string chunk = std::move(conversation_->incoming.front());
    conversation_->incoming.pop_front();
    return chunk;
  }
  // Nothing is ever waited for: a conversation with nothing more to say
  // has ended, as a server that closes the connection.
  if (conversation_->closed) throw ECSmtp(400);
  throw ECSmtp(400, "the conversation has nothing more to say");
}

bool MemoryChannel::has_unsolicited_input() {
  return !conversation_->incoming.empty() || conversation_->closed;
}

std::unique_ptr<SmtpChannel> MemoryChannel::start_tls(const std::string&, std::chrono::milliseconds) {
  conversation_->tls = true;
  // The new channel shares the conversation but starts with no partial line and outside DATA.
  return std::make_unique<MemoryChannel>(conversation_);
}

}  // namespace plenwick
