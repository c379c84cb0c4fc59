/*
 * Makes a throwaway Ed25519 key with libgcrypt and writes public keys and signatures as the text
 * minisign reads. The constructor fills the secret key, the raw public key and a random key id;
 * the text methods afterwards only read them, so what one signer writes carries one key id. sign
 * has signature_of sign twice, first the data or its digest, then that signature together with the
 * trusted comment, and minisign_base64 encodes each binary line.
 */
#include "minisign_signer.h"

#include <gcrypt.h>

#include <stdexcept>
#include <vector>

namespace flipledger::testing {
namespace {

// The static's initializer runs once per process, even when threads race; if it throws, the static
// stays unset and the next signer tries again.
void ensure_gcrypt() {
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) throw std::runtime_error("libgcrypt did not start");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

// The value of `name` in `sexp`, left-padded with zeros to `size` bytes.
std::string token_bytes(gcry_sexp_t sexp, const char* name, std::size_t size) {
  gcry_sexp_t found = gcry_sexp_find_token(sexp, name, 0);
  if (!found) throw std::runtime_error(std::string("no ") + name + " in the s-expression");
  std::size_t length = 0;
  const char* data = gcry_sexp_nth_data(found, 1, &length);
  // The copy has to come before the release, because data points into found.
  std::string value(data, length);
  gcry_sexp_release(found);
  // With size 32, a 33-byte value loses its first byte and a 31-byte one gains a zero in front, so
  // r and s join to exactly 64 bytes.
  if (value.size() > size) value = value.substr(value.size() - size);  // a 0x40 prefix of q
  return std::string(size - value.size(), '\0') + value;
}

}  // namespace

std::string minisign_base64(std::string_view bytes) {
  static constexpr std::string_view kSymbols =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Bytes past the end count as zero: a lone "f" (0x66) makes the group 0x660000.
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n bytes need n + 1 symbols and the rest is padding, so "f" becomes "Zg==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kSymbols[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

MinisignSigner::MinisignSigner() {
  ensure_gcrypt();
  gcry_sexp_t parameters = nullptr, pair = nullptr;
  if (gcry_sexp_build(&parameters, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
      gcry_pk_genkey(&pair, parameters) != 0)
    throw std::runtime_error("no Ed25519 key could be made");
  gcry_sexp_release(parameters);
  // gcry_sexp_find_token returns a new expression, so the private key stays valid after pair is
  // released; the destructor frees it.
  secret_key_ = gcry_sexp_find_token(pair, "private-key", 0);
  gcry_sexp_t public_key = gcry_sexp_find_token(pair, "public-key", 0);
  const std::string q = token_bytes(public_key, "q", public_key_.size());
  std::copy(q.begin(), q.end(), public_key_.begin());
  gcry_sexp_release(public_key);
  gcry_sexp_release(pair);
  gcry_randomize(key_id_.data(), key_id_.size(), GCRY_STRONG_RANDOM);
}

MinisignSigner::~MinisignSigner() { gcry_sexp_release(static_cast<gcry_sexp_t>(secret_key_)); }

std::string MinisignSigner::signature_of(std::string_view message) const {
  gcry_sexp_t data = nullptr, signature = nullptr;
  // %b reads an int length and then a pointer from the variable arguments, hence the cast.
  if (gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0 ||
      gcry_pk_sign(&signature, data, static_cast<gcry_sexp_t>(secret_key_)) != 0)
    throw std::runtime_error("the data could not be signed");
  gcry_sexp_release(data);
  std::string bytes = token_bytes(signature, "r", 32) + token_bytes(signature, "s", 32);
  gcry_sexp_release(signature);
  return bytes;
}

std::string MinisignSigner::public_key_text() const {
  const std::string line = "Ed" + std::string(key_id_.begin(), key_id_.end()) +
                           std::string(public_key_.begin(), public_key_.end());
  return "untrusted comment: minisign public key\n" + minisign_base64(line) + "\n";
}

std::string MinisignSigner::sign(std::string_view data, bool legacy, const std::string& trusted_comment) const {
  std::string signed_bytes(data);
  if (!legacy) {
    std::string digest(64, '\0');
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    signed_bytes = digest;
  }
  const std::string signature = signature_of(signed_bytes);
  const std::string line = std::string(legacy ? "Ed" : "ED") + std::string(key_id_.begin(), key_id_.end()) + signature;
  // Covering the 64 signature bytes and the comment together ties the comment to this one
  // signature.
  const std::string global = signature_of(signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" + minisign_base64(line) +
         "\ntrusted comment: " + trusted_comment + "\n" + minisign_base64(global) + "\n";
}

}  // namespace flipledger::testing
