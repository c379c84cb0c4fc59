#pragma once
// Semantic versions (major.minor.patch[-pre.release][+build.metadata]) read strictly, and a
// total order in which build metadata decides when everything else is equal.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace flipledger::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"
  std::vector<std::string> build;        // identifiers after "+"

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Numbers, then pre-release (a version without one is greater), then build metadata (none
  // is smallest). Identifiers of either list compare as pre-release identifiers do: numeric
  // ones by value, before alphanumeric ones, which compare by their bytes; a shorter list that
  // is a prefix of a longer one is smaller. Numerically equal build identifiers with different
  // leading zeros fall back to their bytes, so only identical versions compare equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

}  // namespace flipledger::update
