#pragma once
// Installing a pending update: download it and check its signature; then put the installer
// on disk and hand over to it. A Windows installer is started and the process ends; a Debian
// package is installed by the system's package tool while the program waits, and on success
// the installed program starts in its place.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "installer_download.h"
#include "installer_placement.h"
#include "package_install_paths.h"
#include "pending_update.h"
#include "platform/folders.h"
#include "platform/installer_files.h"
#include "platform/process_launch.h"
#include "platform/random.h"
#include "platform_identity.h"
#include "process_handover.h"
#include "result.h"

namespace flipledger::update {

// Starts a program and reports its end from a thread of its own.
using WatchedStart = std::function<Result<void>(const std::string& program, const std::vector<std::string>& arguments,
                                                const platform::RunOptions& options,
                                                std::function<void(platform::ProcessOutcome)> on_end)>;

// Receives the reason an install did not happen; the process then goes on running.
using InstallFailed = std::function<void(Error)>;

struct InstallerPlatform;
// Runs the installed program in its install mode for a placed Debian package (package_install.h).
using PackageInstallStart = std::function<void(const PlacedInstaller& package, const std::filesystem::path& program,
                                               std::shared_ptr<const PendingUpdate> update,
                                               const InstallerPlatform& platform, InstallFailed failed)>;

// What installing needs from the operating system; tests replace it.
struct InstallerPlatform {
  ProcessControl process = ProcessControl::system();
  RandomFill random = platform::fill_random;
  std::function<std::filesystem::path()> temporary_root = platform::temporary_folder;
  std::function<bool()> runs_as_administrator = platform::runs_as_administrator;
  PackageInstallPaths paths;  // as compiled in
  WatchedStart start_watched = platform::start_watched_process;  // the install mode
  // A build that installs Debian packages sets both (package_origin.h, package_install.h): the
  // program to run in its install mode, or why this copy does not update itself; and running it.
  std::function<Result<std::filesystem::path>(const PackageInstallPaths&)> packaged_program;
  PackageInstallStart install_package;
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

// Places verified bytes as an installer in a new temporary folder and hands over to it:
//  - a Windows kind (on a Windows identity): runs the update's pre-exit clean-up, starts the
//    installer and ends the process with 0;
//  - a Debian package (on an identity that installs them, through `install_package`), only
//    when this program came from the package: runs the installed program in its install mode, through the prompt unless
//    already the administrator, and returns at once. That side reads the package into a folder
//    of its own and checks it again before the package tool runs. Once it succeeded, from the
//    thread that waited for it, runs the clean-up, starts the installed program with the
//    process's arguments and ends with 0; when the host is already gone (the window closed
//    meanwhile) it leaves the end to the closing program.
// A kind the identity does not install is "invalid updater binary format". Every failure,
// the install mode's included, goes to `failed` and nothing is cleaned up.
void install_verified(std::span<const std::uint8_t> bytes, std::shared_ptr<const PendingUpdate> update,
                      const PlatformIdentity& identity, const InstallerPlatform& platform,
                      InstallFailed failed);

}  // namespace flipledger::update
