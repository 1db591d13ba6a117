/*
 * Makes certificates for the TLS tests at run time with OpenSSL, using new P-256 keys. An
 * authority signs its own certificate and then issues server certificates, which it hands out
 * inside a ready SSL_CTX. A trusted authority also writes its certificate to a temporary PEM file
 * and names that file in SSL_CERT_FILE, which is how a client in the same process comes to accept
 * it.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace plenwick::testing_smtp {
namespace {

// Turns a failed OpenSSL or file call into an exception, so that a test stops at the cause.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");
  return key;
}

// The context tells OpenSSL which certificates are subject and issuer while it parses the value.
// X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A null issuer makes the certificate self-signed: its own name and key stand in for the issuer's.
// Empty alternative names select the CA form, others the server form, so a server certificate
// cannot be made without a name.
Certificate make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                             const std::string& subject_alt_names, bool expired = false) {
  static long serial = 1;
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  // The field counts from zero, so 2 means X.509 version 3, which extensions need.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  // Offsets in seconds from now. A valid certificate runs from an hour ago to a day ahead, an
  // expired one from two days ago to one day ago.
  X509_gmtime_adj(X509_getm_notBefore(c), expired ? -48 * 3600 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), expired ? -24 * 3600 : 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : c;
  if (subject_alt_names.empty()) {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, signer, NID_ext_key_usage, "serverAuth");
    add_extension(c, signer, NID_subject_alt_name, subject_alt_names.c_str());
  }
  // Signing comes last, because the signature covers the fields and extensions set above.
  require(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return certificate;
}

}  // namespace

void KeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void CertificateDeleter::operator()(X509* certificate) const { X509_free(certificate); }
void ContextDeleter::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }

// The certificate is signed with key_, so key_ has to be declared before certificate_ in the
// class.
TestAuthority::TestAuthority(const std::string& name)
    : key_(new_key()), certificate_(make_certificate(key_.get(), name, nullptr, nullptr, "")) {}

void TestAuthority::write_pem(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "w");
  require(file != nullptr, "CA file");
  PEM_write_X509(file, certificate_.get());
  std::fclose(file);
}

ServerContext TestAuthority::server_context(const std::string& subject_alt_names, bool expired) const {
  Key key = new_key();
  Certificate certificate =
      make_certificate(key.get(), "test server", certificate_.get(), key_.get(), subject_alt_names, expired);
  ServerContext context(SSL_CTX_new(TLS_server_method()));
  require(context != nullptr, "context");
  // The context takes its own references, so the local key and certificate may go at the end of
  // the function. The certificate is loaded first, and the key is then checked against it.
  require(SSL_CTX_use_certificate(context.get(), certificate.get()) == 1 &&
              SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1,
          "server certificate");
  return context;
}

TrustedAuthority::TrustedAuthority(const std::string& name) : TestAuthority(name) {
  static int count = 0;
  // Process id and counter keep the files of parallel runs and of several authorities apart.
  ca_file_ = (std::filesystem::temp_directory_path() /
              ("plenwick-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".pem"))
                 .string();
  write_pem(ca_file_);
  setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
}

// The error_code overload reports a failed removal without throwing, as a destructor should not
// throw.
TrustedAuthority::~TrustedAuthority() {
  std::error_code ignored;
  std::filesystem::remove(ca_file_, ignored);
}

}  // namespace plenwick::testing_smtp
