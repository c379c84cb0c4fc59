#pragma once
// Semantic versions: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+".

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace flipledger {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // "" when none
  std::string build;  // "" when none
  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace flipledger
