#include "installer_kind.h"

#include <algorithm>
#include <array>

namespace flipledger::update {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

Result<DownloadKind> recognise_download(std::span<const std::uint8_t> bytes) {
  // Local file header, empty archive, spanned archive; and the marker some tools put before
  // the first local file header.
  static constexpr std::array<std::uint8_t, 4> kZipLocal{'P', 'K', 3, 4}, kZipEmpty{'P', 'K', 5, 6},
      kZipSpanned{'P', 'K', 7, 8};
  static constexpr std::array<std::uint8_t, 8> kZipMarked{'P', 'K', '0', '0', 'P', 'K', 3, 4};
  static constexpr std::array<std::uint8_t, 2> kProgram{'M', 'Z'};
  static constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0,
                                                             0xA1, 0xB1, 0x1A, 0xE1};
  if (starts_with(bytes, kZipLocal) || starts_with(bytes, kZipEmpty) ||
      starts_with(bytes, kZipSpanned) || starts_with(bytes, kZipMarked))
    return DownloadKind::Archive;
  if (starts_with(bytes, kProgram)) return DownloadKind::SetupProgram;
  if (starts_with(bytes, kCompoundFile)) return DownloadKind::MsiPackage;
  return Error{"invalid updater binary format"};
}

}  // namespace flipledger::update
