// A throw-away certificate authority for the TLS tests: a CA, server
// certificates signed by it for chosen names, and a server TLS context.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace plenwick::testing_smtp {

struct KeyDeleter { void operator()(EVP_PKEY* key) const; };
struct CertificateDeleter { void operator()(X509* certificate) const; };
struct ContextDeleter { void operator()(SSL_CTX* context) const; };
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;
using ServerContext = std::unique_ptr<SSL_CTX, ContextDeleter>;

class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name);
  // Writes the CA certificate as PEM; a client that trusts this file trusts
  // every certificate the authority signs.
  void write_pem(const std::string& path) const;
  // A server context whose certificate is signed by this authority and
  // carries `subject_alt_names` (e.g. "IP:127.0.0.1,DNS:localhost"); an
  // expired one ran out a day ago.
  ServerContext server_context(const std::string& subject_alt_names, bool expired = false) const;

 private:
  Key key_;
  Certificate certificate_;
};

// An authority the client trusts while the object lives: its certificate is
// written to a temporary file that SSL_CERT_FILE names. One per test suite
// (SetUpTestSuite / TearDownTestSuite).
class TrustedAuthority : public TestAuthority {
 public:
  explicit TrustedAuthority(const std::string& name);
  ~TrustedAuthority();
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;

 private:
  std::string ca_file_;
};

}  // namespace plenwick::testing_smtp
