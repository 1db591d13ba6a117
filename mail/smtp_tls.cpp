// TLS for the SMTP client with OpenSSL: the handshake, writes and reads,
// driving the non-blocking socket. Used for TLS from the first byte and
// after STARTTLS alike.
#include "mail/smtp_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "mail/smtp.h"

namespace plenwick::smtp_detail {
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

// The name checks of the handshake: the certificate must be issued for
// `host` (an address must be among its IP addresses), and host names (not
// addresses) go out as SNI.
bool expect_server_identity(SSL* tls, const std::string& host) {
  if (const std::optional<ServerAddress> address = literal_address(host, 0))
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), address->numeric.c_str()) == 1;
  return SSL_set1_host(tls, host.c_str()) == 1 && SSL_set_tlsext_host_name(tls, host.c_str()) == 1;
}

// What OpenSSL (or the system, for a failed socket call) says about the
// failure of the last TLS call; with `tls`, a refused certificate first.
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
    if (errno != 0) return system_error_text(errno);
    return "the server closed the connection";
  }
  return "TLS error " + std::to_string(status);
}

ECSmtp tls_failure(SSL* tls, int status) { return ECSmtp(414, tls_failure_text(tls, status)); }

}  // namespace

void TlsChannel::ContextFree::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
void TlsChannel::ConnectionFree::operator()(SSL* connection) const { SSL_free(connection); }

TlsChannel::TlsChannel(Socket socket, const std::string& host, std::chrono::milliseconds handshake_timeout,
                       const std::atomic<bool>* stop)
    : socket_(std::move(socket)), stop_(stop) {
  handshake(host, handshake_timeout);
}

TlsChannel::~TlsChannel() {
  if (!tls_) return;
  SigpipeGuard guard;
  ERR_clear_error();
  SSL_shutdown(tls_.get());  // one attempt at close_notify; the socket closes next
  ERR_clear_error();
}

void TlsChannel::handshake(const std::string& host, std::chrono::milliseconds timeout) {
  ERR_clear_error();
  context_.reset(SSL_CTX_new(TLS_client_method()));
  if (!context_ || SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(context_.get()) != 1)
    throw tls_failure(nullptr, SSL_ERROR_SSL);
  SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);

  tls_.reset(SSL_new(context_.get()));
  if (!tls_ || SSL_set_fd(tls_.get(), socket_.fd()) != 1 || !expect_server_identity(tls_.get(), host))
    throw tls_failure(nullptr, SSL_ERROR_SSL);
  SSL_set_mode(tls_.get(), SSL_MODE_AUTO_RETRY);

  SigpipeGuard guard;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_connect(tls_.get());
    const int status = SSL_get_error(tls_.get(), result);
    if (status == SSL_ERROR_NONE) break;
    if (status != SSL_ERROR_WANT_READ && status != SSL_ERROR_WANT_WRITE) throw tls_failure(tls_.get(), status);
    const bool want_read = status == SSL_ERROR_WANT_READ;
    socket_.wait(want_read, !want_read, timeout, stop_);
  }
  if (SSL_get_verify_result(tls_.get()) != X509_V_OK) throw tls_failure(tls_.get(), SSL_ERROR_SSL);
}

void TlsChannel::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  SigpipeGuard guard;
  std::size_t sent = 0;
  bool want_read = false;
  while (sent < bytes.size()) {
    const SocketReady ready = socket_.wait(want_read, true, timeout, stop_);
    if (!ready.readable && !ready.writable) continue;
    ERR_clear_error();
    errno = 0;
    const int count = SSL_write(tls_.get(), bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    want_read = false;
    switch (const int status = SSL_get_error(tls_.get(), count)) {
      case SSL_ERROR_NONE: sent += static_cast<std::size_t>(count); break;
      case SSL_ERROR_WANT_READ: want_read = true; break;
      case SSL_ERROR_WANT_WRITE: break;
      default: throw tls_failure(nullptr, status);
    }
  }
}

std::string TlsChannel::receive(std::chrono::milliseconds timeout) {
  SigpipeGuard guard;
  std::string chunk;
  char buffer[tls_read_size];
  bool want_write = false;
  bool must_wait = true;
  for (;;) {
    if (must_wait) {
      const SocketReady ready = socket_.wait(true, want_write, timeout, stop_);
      if (!ready.readable && !ready.writable) continue;
      want_write = false;
    }
    ERR_clear_error();
    errno = 0;
    const int count = SSL_read(tls_.get(), buffer, sizeof buffer);
    switch (const int status = SSL_get_error(tls_.get(), count)) {
      case SSL_ERROR_NONE:
        if (chunk.size() + static_cast<std::size_t>(count) > max_chunk)
          throw ECSmtp(408, "a reply longer than " + std::to_string(max_chunk) + " bytes");
        chunk.append(buffer, static_cast<std::size_t>(count));
        if (SSL_pending(tls_.get()) == 0) return chunk;
        must_wait = false;
        continue;
      case SSL_ERROR_ZERO_RETURN:
        if (chunk.empty()) throw ECSmtp(400);
        return chunk;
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

bool TlsChannel::has_unsolicited_input() {
  return SSL_pending(tls_.get()) > 0 ||
         wait_for_socket(socket_.fd(), true, false, std::chrono::milliseconds(0)).readable;
}

std::unique_ptr<SmtpChannel> TlsChannel::start_tls(const std::string&, std::chrono::milliseconds) {
  throw ECSmtp(414, "the connection is encrypted already");
}

}  // namespace plenwick::smtp_detail
