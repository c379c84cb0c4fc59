#pragma once
// Asking the configured endpoints whether a newer version is published.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "http_client.h"
#include "manifest.h"
#include "platform_identity.h"
#include "result.h"
#include "semver.h"
#include "updater_config.h"

namespace flipledger::update {

// A manifest is a few hundred bytes; a longer body is refused unread.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{4} << 20;

// What the page may pass with a check.
struct CheckOptions {
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // replaces the OS name in placeholders and platform keys
  bool allow_downgrades = false;
  const std::atomic<bool>* abandoned = nullptr;  // set by the host, see HttpOptions
};

struct UpdateFound {
  UpdateManifest manifest;
  ManifestPlatformEntry entry;  // the entry chosen for this platform
};

// The client settings every updater request shares: the configuration's TLS switches and the
// given headers, time limit and proxy.
HttpOptions updater_request_options(const UpdaterConfig& config, HttpHeaders headers,
                                    std::optional<std::chrono::milliseconds> timeout,
                                    std::optional<std::string> proxy);

// The endpoint with its {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}
// placeholders (plain or percent-encoded braces) replaced.
std::string fill_endpoint_placeholders(const std::string& endpoint, const SemVer& running,
                                       const std::string& os, const PlatformIdentity& identity);

// The update when the endpoints publish one for this platform, std::nullopt when they say
// there is none or the published version is not an update, or the failure's text.
Result<std::optional<UpdateFound>> check_for_update(const UpdaterConfig& config,
                                                    const PlatformIdentity& identity,
                                                    const SemVer& running,
                                                    const CheckOptions& options);

}  // namespace flipledger::update
