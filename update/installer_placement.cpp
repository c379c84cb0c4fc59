/*
 * Puts a downloaded installer on disk in a form that can be started. create_update_folder makes a
 * new private folder with a random suffix, and place_installer fills the folder it is given
 * according to the download's kind. A program or package is written as one file named after
 * `name`; an archive is unpacked and the folder then searched for an installer, whose extension
 * decides the type.
 */
#include "installer_placement.h"

#include <array>
#include <system_error>

#include "os_error.h"
#include "platform/installer_files.h"
#include "zip_extract.h"

namespace flipledger::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNameSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameDraws = 65536;
constexpr std::size_t kSuffixLength = 6;

// Six symbols drawn evenly: bytes past the last whole multiple of 62 are thrown away.
Result<std::string> random_suffix(const RandomFill& random) {
  std::string suffix;
  std::array<std::uint8_t, 16> pool;
  // 256 % 62 is 8, so kUsable is 248: bytes 0 to 247 give each symbol exactly four chances, while
  // 248 to 255 would favour the first eight symbols.
  constexpr unsigned kUsable = 256 - 256 % kNameSymbols.size();
  while (suffix.size() < kSuffixLength) {
    auto filled = random(pool);
    if (!filled) return filled.error();
    for (std::uint8_t b : pool) {
      if (b < kUsable && suffix.size() < kSuffixLength) suffix += kNameSymbols[b % kNameSymbols.size()];
    }
  }
  return suffix;
}

Result<PlacedInstaller> find_unpacked_installer(const fs::path& folder) {
  std::error_code ec;
  // Only the folder's own entries are looked at, in the unspecified order the file system gives
  // them, and the first match wins. A failure to open or advance also ends the loop, which is why
  // ec is tested after it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::path extension = path.filename().extension();
    if (extension != ".exe" && extension != ".msi") continue;
    // Only a file the archive itself made: never a folder, and never what a link leads to.
    std::error_code type_error;
    // An entry whose status cannot be read is not regular and is skipped; type_error is separate
    // from ec so that this does not end the search.
    if (it->symlink_status(type_error).type() != fs::file_type::regular) continue;
    const InstallerType type = extension == ".exe" ? InstallerType::Nsis : InstallerType::Msi;
    // Archives made on Windows carry no permissions; the platform needs the bit to start it.
    if (type == InstallerType::Nsis)
      if (auto runnable = platform::make_runnable(path); !runnable) return runnable.error();
    return PlacedInstaller{type, path};
  }
  if (ec) return Error{os_error_text(ec.value())};
  return Error{"binary for the current target not found in the archive"};
}

}  // namespace

Result<fs::path> create_update_folder(const fs::path& parent, std::string_view name,
                                      const RandomFill& random) {
  for (int draw = 0; draw < kNameDraws; ++draw) {
    auto suffix = random_suffix(random);
    if (!suffix) return suffix.error();
    fs::path folder = parent / (std::string(name) + "-updater-" + *suffix);
    auto made = platform::make_new_private_folder(folder);
    if (!made) return made.error();
    // False means the name was already taken, so another suffix is drawn; other failures have
    // returned above.
    if (*made) return folder;
  }
  return Error{"too many temporary files exist"};
}

Result<PlacedInstaller> place_installer(std::span<const std::uint8_t> bytes, DownloadKind kind,
                                        const fs::path& folder, std::string_view name) {
  switch (kind) {
    case DownloadKind::SetupProgram:
    case DownloadKind::MsiPackage: {
      const bool msi = kind == DownloadKind::MsiPackage;
      PlacedInstaller placed{msi ? InstallerType::Msi : InstallerType::Nsis,
                             folder / (std::string(name) + "-installer" + (msi ? ".msi" : ".exe"))};
      // Executable for the owner, so the platform can start it.
      auto written = platform::write_new_file(placed.path, bytes, /*runnable=*/true);
      if (!written) return written.error();
      return placed;
    }
    case DownloadKind::DebianPackage: {
      // Only read, by the package tool.
      PlacedInstaller placed{InstallerType::Deb, folder / (std::string(name) + "-installer.deb")};
      auto written = platform::write_new_file(placed.path, bytes, /*runnable=*/false);
      if (!written) return written.error();
      return placed;
    }
    case DownloadKind::Archive: {
      // The search covers the whole folder, so it should be empty beforehand: an .exe already
      // there could be picked instead of the unpacked one.
      auto unpacked = extract_zip(bytes, folder);
      if (!unpacked) return unpacked.error();
      return find_unpacked_installer(folder);
    }
  }
  // Each case above returns, so only a value outside the enumerators gets here.
  return Error{"invalid updater binary format"};
}

}  // namespace flipledger::update
