#pragma once
// Minisign keys and signatures made in-process with libgcrypt, for what cannot run the minisign
// program: the Windows tests under Wine and the benchmarks that sign 100 MB.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace flipledger::testing {

class MinisignSigner {
 public:
  MinisignSigner();  // a fresh Ed25519 key with a random key id
  ~MinisignSigner();
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  // The public-key file's text.
  std::string public_key_text() const;
  // The signature file's text for `data`: prehashed ("ED", over its BLAKE2b-512) or legacy ("Ed").
  std::string sign(std::string_view data, bool legacy, const std::string& trusted_comment) const;

 private:
  std::string signature_of(std::string_view message) const;  // 64 bytes
  void* secret_key_;  // gcry_sexp_t
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

std::string minisign_base64(std::string_view bytes);

}  // namespace flipledger::testing
