/*
 * Takes a pending update from download to hand-over. download_and_verify gives the bytes back only
 * once their signature has been accepted. install_verified relies on that having happened: it
 * recognises the kind of installer, writes it to a new folder and passes it to the package
 * installer or to start_windows_installer. Since it returns nothing, its failures reach the caller
 * through `failed`.
 */
#include "update_install.h"

#include <string>

#include "installer_args.h"
#include "minisign_verify.h"
#include "package_install.h"

namespace flipledger::update {
namespace {

void start_windows_installer(const PlacedInstaller& installer, const PendingUpdate& update,
                             const InstallerPlatform& platform) {
  // Without a "windows" section the defaults apply: passive mode and no extra arguments.
  const WindowsInstallConfig windows = update.config.windows.value_or(WindowsInstallConfig{});
  const InstallerCommand command =
      installer_command(installer, windows.install_mode, handed_on_arguments(update), windows.installer_args);
  // Run as late as possible, with the command already built, because the next call ends the
  // process.
  if (update.pre_exit_cleanup) update.pre_exit_cleanup();
  start_installer_and_exit(platform.process, command.program, command.parameters);
}

}  // namespace

Result<std::vector<std::uint8_t>> download_and_verify(const PendingUpdate& update,
                                                      const DownloadOverrides& overrides,
                                                      const ProgressEvent& on_event) {
  HttpOptions options;
  // Override headers replace the kept ones as a whole; the two sets are not merged.
  options.headers = overrides.headers.value_or(update.headers);
  options.timeout = overrides.timeout;
  options.proxy = update.proxy;
  options.accept_invalid_certs = update.config.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = update.config.dangerous_accept_invalid_hostnames;
  options.abandoned = overrides.abandoned;
  auto bytes = download_installer(update.download_url, std::move(options), on_event);
  if (!bytes) return bytes.error();
  // The signature covers the complete download, so it is checked only once all bytes are in
  // memory.
  if (auto verified = verify_minisign(*bytes, update.signature, update.config.pubkey); !verified)
    return verified.error();
  return bytes;
}

void install_verified(std::span<const std::uint8_t> bytes, std::shared_ptr<const PendingUpdate> update,
                      const PlatformIdentity& identity, const InstallerPlatform& platform,
                      InstallFailed failed) {
  // The kind comes from the bytes themselves, and only then is it compared with what this identity
  // can install.
  auto kind = recognise_download(bytes);
  if (!kind) return failed(kind.error());
  if (!installs_on(*kind, identity)) return failed(Error{"invalid updater binary format"});
  std::filesystem::path program;
  // Settled before the folder is created, so a copy that cannot install packages fails without
  // leaving files behind. Both callbacks are optional, and calling an empty std::function would
  // throw.
  if (*kind == DownloadKind::DebianPackage) {
    if (!platform.packaged_program || !platform.install_package)
      return failed(package_not_installed("this build installs no Debian packages"));
    auto packaged = platform.packaged_program(platform.paths);
    if (!packaged) return failed(package_not_installed(packaged.error().text));
    program = std::move(*packaged);
  }
  const std::string name = update->product_name + "-" + update->version;
  auto folder = create_update_folder(platform.temporary_root(), name, platform.random);
  if (!folder) return failed(folder.error());
  auto installer = place_installer(bytes, *kind, *folder, name);
  if (!installer) return failed(installer.error());
  // Only this branch gives `update` away, and it returns, so the Windows path below can still
  // dereference it.
  if (installer->type == InstallerType::Deb)
    return platform.install_package(*installer, program, std::move(update), platform, std::move(failed));
  start_windows_installer(*installer, *update, platform);
}

}  // namespace flipledger::update
