#pragma once
// Installing a pending update: download it and check its signature; then put the installer
// on disk, release what the page holds, start the installer and end the process.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "installer_download.h"
#include "installer_placement.h"
#include "pending_update.h"
#include "platform/random.h"
#include "process_handover.h"
#include "result.h"

namespace flipledger::update {

// What installing needs from the operating system; tests replace it.
struct InstallerPlatform {
  ProcessControl process = ProcessControl::system();
  RandomFill random = platform::fill_random;
  std::function<std::filesystem::path()> temporary_root = update::temporary_root;
};

// The install call's own options.
struct DownloadOverrides {
  std::optional<HttpHeaders> headers;                // replace the headers kept from the check
  std::optional<std::chrono::milliseconds> timeout;  // none: no time limit
  const std::atomic<bool>* abandoned = nullptr;      // set by the host, see HttpOptions
};

// Downloads the update's installer with progress events and checks its minisign signature
// against the configured key. Nothing is written to disk.
Result<std::vector<std::uint8_t>> download_and_verify(const PendingUpdate& update,
                                                      const DownloadOverrides& overrides,
                                                      const ProgressEvent& on_event);

// Places verified bytes as an installer in a new temporary folder, runs the update's pre-exit
// clean-up, starts the installer and ends the process with 0. Returns an error when the
// installer could not be placed; returns success only when `platform.process.exit` returns.
Result<void> install_verified(std::span<const std::uint8_t> bytes, const PendingUpdate& update,
                              const InstallerPlatform& platform);

}  // namespace flipledger::update
