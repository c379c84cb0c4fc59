#include "bench_signing.h"

#include <sodium.h>

#include <array>

namespace flipledger::update::bench {
namespace {

std::string base64(const void* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

Signed sign_prehashed(const std::vector<std::uint8_t>& data) {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk;
  crypto_sign_keypair(pk.data(), sk.data());
  const std::array<unsigned char, 8> key_id{1, 2, 3, 4, 5, 6, 7, 8};

  std::vector<unsigned char> key_line{'E', 'd'};
  key_line.insert(key_line.end(), key_id.begin(), key_id.end());
  key_line.insert(key_line.end(), pk.begin(), pk.end());

  std::array<unsigned char, 64> digest;
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  std::vector<unsigned char> sig_line{'E', 'D'};
  sig_line.insert(sig_line.end(), key_id.begin(), key_id.end());
  std::array<unsigned char, crypto_sign_BYTES> sig;
  crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk.data());
  sig_line.insert(sig_line.end(), sig.begin(), sig.end());

  const std::string comment = "timestamp:1700000000\tfile:setup.exe";
  std::vector<unsigned char> global_input(sig.begin(), sig.end());
  global_input.insert(global_input.end(), comment.begin(), comment.end());
  std::array<unsigned char, crypto_sign_BYTES> global;
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), sk.data());

  const std::string key_text =
      "untrusted comment: bench key\n" + base64(key_line.data(), key_line.size()) + "\n";
  const std::string sig_text = "untrusted comment: bench signature\n" +
                               base64(sig_line.data(), sig_line.size()) + "\ntrusted comment: " +
                               comment + "\n" + base64(global.data(), global.size()) + "\n";
  return {base64(key_text.data(), key_text.size()), base64(sig_text.data(), sig_text.size())};
}

}  // namespace flipledger::update::bench
