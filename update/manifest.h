#pragma once
// The update manifest an endpoint serves, the choice of its entry for this platform, and the
// version comparison that decides whether it is an update.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/payload.h"
#include "platform_identity.h"
#include "result.h"
#include "rfc3339.h"
#include "semver.h"

namespace flipledger::update {

struct ManifestPlatformEntry {
  std::string url;  // exactly as the manifest gives it
  std::string signature;
};

struct UpdateManifest {
  SemVer version;                   // "version" (or "name"), leading "v"s removed
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // The map form; without it the top-level entry serves every platform.
  std::optional<std::map<std::string, ManifestPlatformEntry>> platforms;
  std::optional<ManifestPlatformEntry> flat;
  nlohmann::ordered_json raw;  // the whole manifest as received, members in their order

  // Fails with the reader's text, e.g. "missing field `version`". The manifest is kept as `raw`.
  static Result<UpdateManifest> from_json(nlohmann::ordered_json manifest);
};

// The platform keys to try, in order: the target alone when one is given; otherwise
// "os-arch-kind" then "os-arch", or "os-arch" alone when the kind is unknown.
std::vector<std::string> platform_keys(const PlatformIdentity& identity,
                                       const std::optional<std::string>& target);

// The first key that yields an entry. The failure text names the target, or lists the
// fallback keys.
Result<ManifestPlatformEntry> choose_platform_entry(const UpdateManifest& manifest,
                                                    const std::vector<std::string>& keys,
                                                    bool target_given);

// Strictly newer, or with `allow_downgrades` any difference at all (build metadata included).
bool is_update(const SemVer& running, const SemVer& published, bool allow_downgrades);

}  // namespace flipledger::update
