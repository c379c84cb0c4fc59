#pragma once
// An "ED" minisign signature made with libgcrypt for the benchmarks, so that signing 100 MB
// does not need the minisign program or a key file.

#include <cstdint>
#include <string>
#include <vector>

namespace flipledger::update::bench {

// A fresh key and an "ED" signature of `data`, both as the base64 of minisign's file texts.
struct Signed {
  std::string public_key;
  std::string signature;
};

Signed sign_prehashed(const std::vector<std::uint8_t>& data);

}  // namespace flipledger::update::bench
