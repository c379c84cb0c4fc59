#include "update_install.h"

#include "installer_args.h"
#include "minisign_verify.h"

namespace flipledger::update {

Result<std::vector<std::uint8_t>> download_and_verify(const PendingUpdate& update,
                                                      const DownloadOverrides& overrides,
                                                      const ProgressEvent& on_event) {
  HttpOptions options;
  options.headers = overrides.headers.value_or(update.headers);
  options.timeout = overrides.timeout;
  options.proxy = update.proxy;
  options.accept_invalid_certs = update.config.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = update.config.dangerous_accept_invalid_hostnames;
  options.abandoned = overrides.abandoned;
  auto bytes = download_installer(update.download_url, std::move(options), on_event);
  if (!bytes) return bytes.error();
  if (auto verified = verify_minisign(*bytes, update.signature, update.config.pubkey); !verified)
    return verified.error();
  return bytes;
}

Result<void> install_verified(std::span<const std::uint8_t> bytes, const PendingUpdate& update,
                              const InstallerPlatform& platform) {
  auto kind = recognise_download(bytes);
  if (!kind) return kind.error();
  const std::string name = update.product_name + "-" + update.version;
  auto folder = create_update_folder(platform.temporary_root(), name, platform.random);
  if (!folder) return folder.error();
  auto installer = place_installer(bytes, *kind, *folder, name);
  if (!installer) return installer.error();

  const WindowsInstallConfig windows = update.config.windows.value_or(WindowsInstallConfig{});
  const std::vector<std::string> handed_on(
      update.process_args.empty() ? update.process_args.end() : update.process_args.begin() + 1,
      update.process_args.end());
  const InstallerCommand command =
      installer_command(*installer, windows.install_mode, handed_on, windows.installer_args);

  if (update.pre_exit_cleanup) update.pre_exit_cleanup();
  start_and_exit(platform.process, command.program, command.parameters);
  return {};
}

}  // namespace flipledger::update
