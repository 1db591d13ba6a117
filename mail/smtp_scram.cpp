// SCRAM-SHA-256 with OpenSSL's PBKDF2, HMAC-SHA-256 and SHA-256.
#include "mail/smtp_scram.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "mail/base64.h"
#include "mail/printable_ascii.h"
#include "mail/smtp.h"
#include "mail/smtp_login.h"

namespace plenwick::smtp_detail {
namespace {

// Length in bytes of every Key. The HMAC and hash helpers treat any other output length as a
// failure, so a Key is either filled completely or not used.
constexpr std::size_t key_size = 32;  // SHA-256

// Key material that is wiped when it goes.
struct Key {
  // Starts zeroed and is wiped by the destructor, also when an exception unwinds client_final()
  // halfway through its keys.
  std::array<unsigned char, key_size> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// Turns a failed OpenSSL call into ECSmtp 206. It does not return, so no helper goes on with a Key
// that was never filled.
[[noreturn]] void cannot_compute(const char* what) {
  throw ECSmtp(206, std::string("OpenSSL cannot compute ") + what + " for SCRAM-SHA-256");
}

// The key comes before the data, and both are plain byte views. client_final() relies on this
// order: the salted password is the key and "Client Key" the data; swapped, the code would still
// compile but every login would fail.
void hmac_sha256(std::string_view key, std::string_view data, Key& out) {
  std::size_t length = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.bytes.data(), out.bytes.size(),
                 &length) ||
      length != key_size)
    cannot_compute("HMAC-SHA-256");
}

void sha256(std::string_view data, Key& out) {
  std::size_t length = 0;
  // This call takes no capacity for the output buffer. It fits because SHA-256 writes 32 bytes and
  // Key holds exactly key_size.
  if (!EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), out.bytes.data(), &length) ||
      length != key_size)
    cannot_compute("SHA-256");
}

void pbkdf2_sha256(std::string_view password, std::string_view salt, std::uint32_t iterations, Key& out) {
  // One deleter serves both handles. The context is declared after the algorithm and so is freed
  // first.
  struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
  };
  const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
  if (!kdf) cannot_compute("PBKDF2");
  const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) cannot_compute("PBKDF2");
  // SCRAM takes whatever salt and count the server stored: no SP 800-132
  // lower bounds.
  int without_lower_bounds = 1;
  // A writable array because the parameter constructor takes a char*; the length 0 passed with it
  // makes OpenSSL measure the string.
  char digest[] = "SHA256";
  // The entries hold pointers, not copies: password, salt, count, digest name and flag must all
  // stay alive until EVP_KDF_derive() returns. The closing end entry is what tells OpenSSL where
  // the list stops.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &without_lower_bounds),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_KDF_derive(context.get(), out.bytes.data(), out.bytes.size(), params) != 1) cannot_compute("PBKDF2");
}

// printable = %x21-2B / %x2D-7E: a nonce holds no "," and no space.
bool is_printable_nonce(std::string_view nonce) {
  for (const char c : nonce)
    if (!is_printable_ascii(c) || c == ' ' || c == ',') return false;
  // An empty nonce passes the loop, so it is refused here.
  return !nonce.empty();
}

// Decodes and encodes again, and demands the same text back, so each value has one accepted
// spelling however lenient the decoder is. "QQ==" is the encoding of "A" and passes; "QR=="
// differs only in unused bits, is never produced by encoding, and fails.
bool is_canonical_base64(std::string_view text) { return !text.empty() && to_base64(from_base64(text)) == text; }

// The attributes "a=value" of a SCRAM message, in order.
std::vector<std::pair<char, std::string_view>> attributes(std::string_view text) {
  // "r=abc,s=QQ==,i=4096" gives ('r', "abc"), ('s', "QQ=="), ('i', "4096"). The list has at least
  // one entry, even for empty text, so callers may read found[0] unchecked. The values are views
  // into `text` and must not outlive it.
  std::vector<std::pair<char, std::string_view>> found;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    // Only the second byte is tested for "=", so the padding of a base64 value stays in the value.
    // A part of another shape gets the name '\0', which matches no attribute.
    found.emplace_back(part.size() >= 2 && part[1] == '=' ? part[0] : '\0',
                       part.size() >= 2 ? part.substr(2) : std::string_view());
    if (end == text.size()) return found;
    start = end + 1;
  }
}

// At most ten digits are read, so the sum stays below 10,000,000,000 and cannot overflow 64 bits;
// the range check then makes the narrowing to 32 bits lossless. "0000004096" gives 4096, while
// "0", "+5" and "1000001" give nothing.
std::optional<std::uint32_t> iteration_count(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value == 0 || value > scram_max_iterations) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<ScramServerFirst> parse_scram_server_first(std::string_view text, std::string_view client_nonce,
                                                         std::string& problem) {
  const auto found = attributes(text);
  // Checked before the general shape, so that a demanded extension gets its own message instead of
  // "not r=...,s=...,i=...".
  if (found[0].first == 'm') {
    problem = "the server demands an extension (m=) that the client does not know";
    return std::nullopt;
  }
  // The three attributes must come first and in this order; whatever follows i= is ignored.
  if (found.size() < 3 || found[0].first != 'r' || found[1].first != 's' || found[2].first != 'i') {
    problem = "the server-first message is not r=...,s=...,i=...";
    return std::nullopt;
  }
  ScramServerFirst first;
  const std::string_view nonce = found[0].second;
  // For the client nonce "abc", "abcX9" is accepted, "abc" and "xbc9" are not. The prefix ties the
  // message to this exchange, and the added part makes the server contribute to it.
  if (!is_printable_nonce(nonce) || !nonce.starts_with(client_nonce) || nonce.size() == client_nonce.size()) {
    problem = "the server's nonce does not continue the client's";
    return std::nullopt;
  }
  first.nonce = nonce;
  if (!is_canonical_base64(found[1].second)) {
    problem = "the salt is not base64";
    return std::nullopt;
  }
  first.salt = from_base64(found[1].second);
  const auto iterations = iteration_count(found[2].second);
  if (!iterations) {
    problem = "the iteration count is not a number from 1 to " + std::to_string(scram_max_iterations);
    return std::nullopt;
  }
  first.iterations = *iterations;
  return first;
}

// first_bare_ is declared before client_nonce_ and is therefore built first, while the parameter
// still holds the nonce. Swapping the two members would build it from a moved-from string.
ScramSha256::ScramSha256(std::string_view user, std::string client_nonce)
    : first_bare_("n=" + gs2_name(user) + ",r=" + client_nonce), client_nonce_(std::move(client_nonce)) {}

ScramSha256::~ScramSha256() { OPENSSL_cleanse(server_signature_.data(), server_signature_.size()); }

std::string ScramSha256::client_first() const { return "n,," + first_bare_; }

std::string ScramSha256::client_final(std::string_view server_first, std::string_view password) {
  std::string problem;
  const auto first = parse_scram_server_first(server_first, client_nonce_, problem);
  if (!first) throw ECSmtp(418, problem);

  // "biws" is the base64 form of the GS2 header "n,,".
  const std::string without_proof = "c=biws,r=" + first->nonce;
  // Both sides sign this text, so it must repeat the messages byte for byte. The server's message
  // goes in as received, including attributes the parser ignored, and the client's without its
  // "n,," header.
  const std::string auth_message = first_bare_ + "," + std::string(server_first) + "," + without_proof;

  Key salted_password, client_key, stored_key, client_signature, server_key, server_signature;
  // The slow step, repeated `iterations` times; all other keys derive from its result. The client
  // key leads to the proof, the server key to the signature expected in return.
  pbkdf2_sha256(password, first->salt, first->iterations, salted_password);
  hmac_sha256(salted_password.view(), "Client Key", client_key);
  sha256(client_key.view(), stored_key);
  hmac_sha256(stored_key.view(), auth_message, client_signature);
  hmac_sha256(salted_password.view(), "Server Key", server_key);
  hmac_sha256(server_key.view(), auth_message, server_signature);

  Key proof;
  // The server, which knows the stored key, computes the same signature, undoes the XOR and hashes
  // the result to compare. For one byte: 0xA5 ^ 0x3C = 0x99 is sent, and 0x99 ^ 0x3C gives 0xA5
  // back.
  for (std::size_t i = 0; i < key_size; ++i) proof.bytes[i] = client_key.bytes[i] ^ client_signature.bytes[i];
  // Kept for server_final_is_valid(), which rejects every signature as long as this is empty.
  server_signature_.assign(server_signature.view());
  return without_proof + ",p=" + to_base64(proof.bytes.data(), proof.bytes.size());
}

bool ScramSha256::server_final_is_valid(std::string_view server_final, std::string& problem) const {
  const auto found = attributes(server_final);
  if (found[0].first == 'e') {
    problem = "the server refused the login: " + printable_prefix(found[0].second, 100);
    return false;
  }
  if (found[0].first != 'v' || !is_canonical_base64(found[0].second)) {
    problem = "the server's last SCRAM message carries no signature";
    return false;
  }
  const std::string signature = from_base64(found[0].second);
  // The sizes are compared first because CRYPTO_memcmp() reads key_size bytes from both sides. Its
  // running time does not depend on where the bytes differ.
  if (server_signature_.size() != key_size || signature.size() != key_size ||
      CRYPTO_memcmp(signature.data(), server_signature_.data(), key_size) != 0) {
    problem = "the server's SCRAM signature is wrong: the server does not know the password";
    return false;
  }
  return true;
}

}  // namespace plenwick::smtp_detail
