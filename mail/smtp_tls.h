// TLS for the SMTP client: OpenSSL's client over a connected socket.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "mail/smtp_transport.h"

namespace plenwick::smtp_detail {

class TlsChannel final : public SmtpChannel {
 public:
  // Runs the handshake on `socket`: the server's certificate must chain to
  // a trusted root (OpenSSL's default verify paths, which honour
  // SSL_CERT_FILE and SSL_CERT_DIR) and name `host` (a name or a dotted
  // address); names go out as SNI. Throws 414 with OpenSSL's reason (such as
  // "certificate has expired"), or 402.
  TlsChannel(Socket socket, const std::string& host, std::chrono::milliseconds handshake_timeout,
             const std::atomic<bool>* stop);
  ~TlsChannel() override;  // one attempt at close_notify

  void send(std::string_view bytes, std::chrono::milliseconds timeout) override;
  std::string receive(std::chrono::milliseconds timeout) override;
  bool has_unsolicited_input() override;
  std::string peer_address() const override { return socket_.peer_address(); }
  std::unique_ptr<SmtpChannel> start_tls(const std::string& host,
                                         std::chrono::milliseconds handshake_timeout) override;

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const;
  };
  struct ConnectionFree {
    void operator()(SSL* connection) const;
  };

  void handshake(const std::string& host, std::chrono::milliseconds timeout);

  Socket socket_;
  const std::atomic<bool>* stop_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  std::unique_ptr<SSL, ConnectionFree> tls_;
};

}  // namespace plenwick::smtp_detail
