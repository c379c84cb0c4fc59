// The update manifest an endpoint serves: read as the check reads it, then the entry for
// this platform chosen and the version compared, as a check does before it answers the page.

#include <cstdint>

#include "fuzz_check.h"
#include "json_nesting.h"
#include "manifest.h"

using flipledger::fuzz::check;
using namespace flipledger::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = flipledger::fuzz::as_text(data, size);
  // The check refuses deeper text before parsing it, as here.
  if (!flipledger::json_text_within_nesting(text)) return 0;
  auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  const auto manifest = UpdateManifest::from_json(std::move(json));
  if (!manifest) {
    check(!manifest.error().text.empty(), "a refused manifest says why");
    return 0;
  }
  check(manifest->flat.has_value() != manifest->platforms.has_value(),
        "a manifest has either one entry or a map of them");
  const PlatformIdentity identity{"windows", "x86_64", InstallerKind::nsis};
  for (const bool target_given : {false, true}) {
    const auto keys = platform_keys(identity, target_given ? std::optional<std::string>("linux")
                                                           : std::nullopt);
    const auto entry = choose_platform_entry(*manifest, keys, target_given);
    check(entry.ok() || !entry.error().text.empty(), "a missing entry says why");
  }
  const auto running = SemVer::parse("1.0.1");
  check(running.ok(), "the running version reads");
  if (is_update(*running, manifest->version, false))
    check(manifest->version > *running, "an update is newer");
  return 0;
}
