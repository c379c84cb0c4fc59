#pragma once
// Puts a verified download on disk as a startable installer: a fresh folder in the temporary
// folder, then the installer file in it (or the unpacked archive and the installer inside).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "installer_kind.h"
#include "result.h"

namespace flipledger::update {

enum class InstallerType { Nsis, Msi, Deb };

struct PlacedInstaller {
  InstallerType type;
  std::filesystem::path path;
};

// Fills its argument with random bytes or fails with the system's reason.
using RandomFill = std::function<Result<void>(std::span<std::uint8_t>)>;

// Makes `parent`/NAME-updater-XXXXXX (six random letters and digits), drawing the name again
// when it is taken; "too many temporary files exist" once 65,536 draws were all taken.
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view name, const RandomFill& random);

// Writes a setup program as NAME-installer.exe, a Windows Installer package as
// NAME-installer.msi or a Debian package as NAME-installer.deb into `folder` (the file must not
// exist yet), or unpacks an archive there and picks the first file of the folder itself (not a
// folder or a link), in the order the file system lists them, whose extension is exactly "exe"
// or "msi" ("binary for the current target not found in the archive").
Result<PlacedInstaller> place_installer(std::span<const std::uint8_t> bytes, DownloadKind kind,
                                        const std::filesystem::path& folder, std::string_view name);

}  // namespace flipledger::update
