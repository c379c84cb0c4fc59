// Semantic versions from manifests and the page: a version that reads writes back to a text
// that reads as the same version, and the order agrees with equality.

#include <compare>
#include <cstdint>

#include "fuzz_check.h"
#include "semver.h"

using flipledger::fuzz::check;
using flipledger::update::SemVer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = flipledger::fuzz::as_text(data, size);
  const auto version = SemVer::parse(text);
  if (!version) return 0;
  const std::string written = version->to_string();
  check(written == text, "a version is written as it was read");
  const auto again = SemVer::parse(written);
  check(again.ok() && *again == *version, "the written version reads as the same version");
  check((*version <=> *again) == std::strong_ordering::equal, "equal versions order as equal");
  return 0;
}
