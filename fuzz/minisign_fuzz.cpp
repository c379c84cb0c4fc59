// The minisign public key and signature files as an update brings them: the input is the key
// file, a NUL, the signature file, a NUL and the signed bytes. Both files are base64-encoded
// here, as the configuration and the manifest carry them, so the mutations reach the files'
// own lines. A signature that checks out binds exactly those bytes.

#include <cstdint>
#include <span>
#include <string>

#include "base64_encode.h"
#include "fuzz_check.h"
#include "minisign_verify.h"

using flipledger::fuzz::check;

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = flipledger::fuzz::split_parts(flipledger::fuzz::as_text(data, size), 3);
  const std::string key = flipledger::fuzz::base64_encode(parts[0]);
  const std::string signature = flipledger::fuzz::base64_encode(parts[1]);
  const auto verified = flipledger::update::verify_minisign(bytes_of(parts[2]), signature, key);
  if (!verified) {
    check(!verified.error().text.empty(), "a refusal says why");
    return 0;
  }
  const std::string changed = std::string(parts[2]) + "!";
  check(!flipledger::update::verify_minisign(bytes_of(changed), signature, key),
        "a signature does not hold for other bytes");
  return 0;
}
