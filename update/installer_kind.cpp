#include "installer_kind.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace flipledger::update {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A decimal field of an ar header: digits, then spaces to its end.
bool ar_number(std::string_view field, std::size_t& value) {
  const std::size_t digits = field.find_first_not_of("0123456789");
  const std::string_view number = field.substr(0, digits);
  if (number.empty()) return false;
  if (digits != std::string_view::npos && field.find_first_not_of(' ', digits) != std::string_view::npos)
    return false;
  value = 0;
  for (char c : number) value = value * 10 + static_cast<std::size_t>(c - '0');  // at most 10 digits
  return true;
}

// An ar archive ("!<arch>\n") whose first member is named "debian-binary" (space padded, or
// with the "/" some ar writers end names with) and holds a format version "2.…" line.
bool is_debian_package(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kArMagic = "!<arch>\n";
  constexpr std::size_t kHeaderSize = 60, kNameSize = 16, kSizeAt = 48, kSizeSize = 10, kEndAt = 58;
  constexpr std::size_t kLongestVersion = 16;  // "2.0\n" in every package made so far
  const std::string_view text = text_of(bytes);
  if (!text.starts_with(kArMagic) || text.size() < kArMagic.size() + kHeaderSize) return false;
  const std::string_view header = text.substr(kArMagic.size(), kHeaderSize);
  if (header.substr(kEndAt) != "`\n") return false;

  std::string_view name = header.substr(0, kNameSize);
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  if (name.ends_with('/')) name.remove_suffix(1);
  if (name != "debian-binary") return false;

  std::size_t size = 0;
  if (!ar_number(header.substr(kSizeAt, kSizeSize), size) || size < 4 || size > kLongestVersion)
    return false;
  const std::string_view content = text.substr(kArMagic.size() + kHeaderSize);
  if (content.size() < size) return false;
  const std::string_view version = content.substr(0, size);
  return version.starts_with("2.") && version.ends_with('\n');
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
  if (is_debian_package(bytes)) return DownloadKind::DebianPackage;
  return Error{"invalid updater binary format"};
}

bool installs_on(DownloadKind kind, const PlatformIdentity& identity) {
  if (kind == DownloadKind::DebianPackage) return identity.kind == InstallerKind::deb;
  return identity.os == "windows";
}

}  // namespace flipledger::update
