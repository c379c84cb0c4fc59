/*
 * Turns a received JSON manifest into an UpdateManifest and answers two questions about it: which
 * entry fits this platform, and whether its version counts as an update. from_json reads the
 * fields from a by-name copy, stops at the first bad one with its error, and fills either the
 * platform map or the single flat entry. platform_keys lists the keys from specific to general,
 * and choose_platform_entry tries them in that order against what from_json stored.
 */
#include "manifest.h"

#include <algorithm>

#include "json_fields.h"
#include "url.h"

namespace flipledger::update {

namespace {

using bridge::Json;

// A present but null field counts as absent.
const Json* field(const Json& object, const char* key) {
  auto it = object.find(key);
  // The pointer leads into `object`, so it may be used only while that object lives and is
  // unchanged.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A "version" member that is present is used even when it is null; "name" is looked at only when
// "version" is missing altogether.
Result<SemVer> read_version(const Json& manifest) {
  const Json* value = manifest.contains("version") ? &manifest.at("version") : field(manifest, "name");
  if (!value) return Error{"missing field `version`"};
  auto text = bridge::ArgReader<std::string>::read(*value);
  if (!text) return text.error();
  const std::string_view version(*text);
  // For "vv1.2.0" the first other character is at 2, leaving "1.2.0". For "v" the search gives
  // npos, which min cuts to the size 1, so substr yields an empty text instead of throwing.
  return SemVer::parse(version.substr(std::min(version.find_first_not_of('v'), version.size())));
}

// Parsing only checks the address; the text is returned as the manifest wrote it.
Result<std::string> read_url(const Json& object) {
  auto url = required_field<std::string>(object, "url");
  if (!url) return url.error();
  if (auto parsed = parse_url(*url); !parsed) return parsed.error();
  return url;
}

Result<ManifestPlatformEntry> read_entry(const Json& entry) {
  if (auto is_object = expect_object(entry); !is_object) return is_object.error();
  auto url = read_url(entry);
  if (!url) return url.error();
  auto signature = required_field<std::string>(entry, "signature");
  if (!signature) return signature.error();
  return ManifestPlatformEntry{std::move(*url), std::move(*signature)};
}

// The null checks come before the typed reads so that an absent or null field gets the text of the
// flat form instead of "missing field".
Result<ManifestPlatformEntry> read_flat_entry(const Json& manifest) {
  if (!field(manifest, "url"))
    return Error{"the `url` field was not set on the updater response"};
  auto url = read_url(manifest);
  if (!url) return url.error();
  if (!field(manifest, "signature"))
    return Error{"the `signature` field was not set on the updater response"};
  auto signature = required_field<std::string>(manifest, "signature");
  if (!signature) return signature.error();
  return ManifestPlatformEntry{std::move(*url), std::move(*signature)};
}

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

}  // namespace

Result<UpdateManifest> UpdateManifest::from_json(nlohmann::ordered_json received) {
  const Json manifest(received);  // the fields are read by name
  if (auto is_object = expect_object(manifest); !is_object) return is_object.error();
  UpdateManifest m;
  auto version = read_version(manifest);
  if (!version) return version.error();
  m.version = std::move(*version);

  auto notes = optional_field<std::string>(manifest, "notes");
  if (!notes) return notes.error();
  m.notes = std::move(*notes);

  auto pub_date = optional_field<std::string>(manifest, "pub_date");
  if (!pub_date) return pub_date.error();
  if (*pub_date) {
    auto date = parse_rfc3339(**pub_date);
    if (!date) return Error{"invalid value for `pub_date`: " + date.error().text};
    m.pub_date = *date;
  }

  // A null "platforms" falls through to the flat form. When the map is there, a top-level "url" is
  // not read.
  if (const Json* platforms = field(manifest, "platforms")) {
    if (auto is_object = expect_object(*platforms); !is_object) return is_object.error();
    // Engaged before the loop, so an empty object still counts as the map form and the later
    // choice fails for lack of a key.
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_entry(value);
      // One malformed entry fails the whole manifest, even if it belongs to another platform.
      if (!entry) return entry.error();
      m.platforms->emplace(key, std::move(*entry));
    }
  } else {
    auto flat = read_flat_entry(manifest);
    if (!flat) return flat.error();
    m.flat = std::move(*flat);
  }
  // Moved last: `manifest` is a separate copy, so the reads above never depended on `received`.
  m.raw = std::move(received);
  return m;
}

std::vector<std::string> platform_keys(const PlatformIdentity& identity,
                                       const std::optional<std::string>& target) {
  if (target) return {*target};
  const std::string os_arch = identity.os + "-" + identity.arch;
  if (identity.kind == InstallerKind::unknown) return {os_arch};
  return {os_arch + "-" + std::string(installer_kind_name(identity.kind)), os_arch};
}

Result<ManifestPlatformEntry> choose_platform_entry(const UpdateManifest& manifest,
                                                    const std::vector<std::string>& keys,
                                                    bool target_given) {
  // A flat entry carries no platform name, so it answers whatever the keys are, provided there is
  // at least one.
  if (manifest.flat && !keys.empty()) return *manifest.flat;
  if (manifest.platforms) {
    for (const std::string& key : keys)
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  }
  if (target_given)
    return Error{"the platform `" + (keys.empty() ? std::string() : keys.front()) +
                 "` was not found in the response `platforms` object"};
  return Error{"None of the fallback platforms `" + quoted_list(keys) +
               "` were found in the response `platforms` object"};
}

// With 2.1.0 running and 2.0.0 published, the result is true only if downgrades are allowed; an
// equal version is no update either way.
bool is_update(const SemVer& running, const SemVer& published, bool allow_downgrades) {
  return allow_downgrades ? published != running : published > running;
}

}  // namespace flipledger::update
