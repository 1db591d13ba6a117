// TLS for CSmtp with OpenSSL: implicit TLS from the first byte or STARTTLS,
// driving the non-blocking socket through the handshake, writes and reads.
// The server's certificate must chain to a trusted root (OpenSSL's default
// verify paths, which honour SSL_CERT_FILE and SSL_CERT_DIR) and name the
// configured host or IP address.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "mail/smtp.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_transport.h"

namespace plenwick {
namespace {

constexpr int tls_read_size = 1024;

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone. Hold SIGPIPE blocked on this thread for the call and drop a
// SIGPIPE that the call itself raised, so a vanished server is an error code
// and never the end of the process.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t previous_;
  bool was_pending_ = false;
};

bool is_ipv4_address(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The name checks of the handshake: the certificate must be issued for
// `host`, and host names (not addresses) go out as SNI.
bool expect_server_identity(SSL* tls, const std::string& host) {
  if (is_ipv4_address(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host.c_str()) == 1;
  return SSL_set1_host(tls, host.c_str()) == 1 && SSL_set_tlsext_host_name(tls, host.c_str()) == 1;
}

// What OpenSSL (or the system, for a failed socket call) says about the
// failure of the last TLS call on `tls`.
std::string tls_failure_text(SSL* tls, int status) {
  if (tls) {
    const long verify = SSL_get_verify_result(tls);
    if (verify != X509_V_OK)
      return std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify);
  }
  if (const unsigned long error = ERR_peek_last_error(); error != 0) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
  }
  if (status == SSL_ERROR_SYSCALL) {
    if (errno != 0) return smtp_detail::system_error_text(errno);
    return "the server closed the connection";
  }
  return "TLS error " + std::to_string(status);
}

ECSmtp tls_failure(SSL* tls, int status) { return ECSmtp(414, tls_failure_text(tls, status)); }

}  // namespace

void CSmtp::init_tls() {
  free_tls_context();
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) throw tls_failure(nullptr, SSL_ERROR_SSL);
  tls_context = context;
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(context) != 1)
    throw tls_failure(nullptr, SSL_ERROR_SSL);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
}

void CSmtp::tls_handshake() {
  try {
    run_tls_handshake();
  } catch (const ECSmtp&) {
    // Nothing more goes to a peer that has not proven who it is, not even
    // QUIT; the connection is simply closed.
    connected = false;
    throw;
  }
}

void CSmtp::run_tls_handshake() {
  if (!tls_context) throw ECSmtp(414, "no TLS context");
  ERR_clear_error();
  tls = SSL_new(tls_context);
  if (!tls) throw tls_failure(nullptr, SSL_ERROR_SSL);
  if (SSL_set_fd(tls, sock) != 1 || !expect_server_identity(tls, server_host))
    throw tls_failure(nullptr, SSL_ERROR_SSL);
  SSL_set_mode(tls, SSL_MODE_AUTO_RETRY);

  SigpipeGuard guard;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_connect(tls);
    const int status = SSL_get_error(tls, result);
    if (status == SSL_ERROR_NONE) break;
    if (status != SSL_ERROR_WANT_READ && status != SSL_ERROR_WANT_WRITE) throw tls_failure(tls, status);
    const bool want_read = status == SSL_ERROR_WANT_READ;
    wait_socket(want_read, !want_read, handshake_timeout);
  }
  if (SSL_get_verify_result(tls) != X509_V_OK) throw tls_failure(tls, SSL_ERROR_SSL);
}

void CSmtp::start_tls() {
  if (!smtp_detail::has_keyword(RecvBuf, "STARTTLS")) throw ECSmtp(416, "the EHLO reply does not list STARTTLS");
  send_text(SmtpStepId::starttls, "STARTTLS\r\n");
  read_reply(SmtpStepId::starttls);
  tls_handshake();
}

void CSmtp::tls_send(SmtpStepId step, Trace trace_mode) {
  SigpipeGuard guard;
  std::size_t sent = 0;
  bool want_read = false;
  while (sent < SendBuf.size()) {
    const auto ready = wait_socket(want_read, true, step_row(step).send_timeout);
    if (!ready.readable && !ready.writable) continue;
    ERR_clear_error();
    errno = 0;
    const int count = SSL_write(tls, SendBuf.data() + sent, static_cast<int>(SendBuf.size() - sent));
    want_read = false;
    switch (const int status = SSL_get_error(tls, count)) {
      case SSL_ERROR_NONE: sent += static_cast<std::size_t>(count); break;
      case SSL_ERROR_WANT_READ: want_read = true; break;
      case SSL_ERROR_WANT_WRITE: break;
      default: throw tls_failure(nullptr, status);
    }
  }
  trace(">", trace_mode == Trace::show ? std::string_view(SendBuf) : hidden_line);
}

void CSmtp::tls_receive(SmtpStepId step, std::string& chunk) {
  SigpipeGuard guard;
  chunk.clear();
  char buffer[tls_read_size];
  bool want_write = false;
  bool must_wait = true;
  for (;;) {
    if (must_wait) {
      const auto ready = wait_socket(true, want_write, step_row(step).receive_timeout);
      if (!ready.readable && !ready.writable) continue;
      want_write = false;
    }
    ERR_clear_error();
    errno = 0;
    const int count = SSL_read(tls, buffer, sizeof buffer);
    switch (const int status = SSL_get_error(tls, count)) {
      case SSL_ERROR_NONE:
        if (chunk.size() + static_cast<std::size_t>(count) > max_reply_length)
          throw ECSmtp(408, "a reply longer than " + std::to_string(max_reply_length) + " bytes");
        chunk.append(buffer, static_cast<std::size_t>(count));
        if (SSL_pending(tls) == 0) return;
        must_wait = false;
        continue;
      case SSL_ERROR_ZERO_RETURN:
        if (chunk.empty()) throw ECSmtp(400);
        return;
      case SSL_ERROR_WANT_READ: must_wait = true; continue;
      case SSL_ERROR_WANT_WRITE: want_write = true; must_wait = true; continue;
      default:
        // A server that drops the connection without close_notify.
        if (status == SSL_ERROR_SYSCALL && ERR_peek_last_error() == 0 && errno == 0 && chunk.empty())
          throw ECSmtp(400);
        throw tls_failure(nullptr, status);
    }
  }
}

void CSmtp::drop_tls() {
  if (!tls) return;
  {
    SigpipeGuard guard;
    ERR_clear_error();
    SSL_shutdown(tls);  // one attempt at close_notify; the socket closes next
  }
  SSL_free(tls);
  tls = nullptr;
  ERR_clear_error();
}

void CSmtp::free_tls_context() {
  if (tls_context) SSL_CTX_free(tls_context);
  tls_context = nullptr;
}

}  // namespace plenwick
