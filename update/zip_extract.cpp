#include "zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_files.h"

namespace flipledger::update {
namespace {

// Bounds on what an archive may ask of us; an installer's archive holds a few files.
constexpr std::size_t kMostEntries = 16384;
constexpr std::uint64_t kMostUnpackedBytes = std::uint64_t{4} << 30;
constexpr std::size_t kLongestLinkTarget = 4096;

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22, kZip64LocatorSize = 20, kCentralSize = 46, kLocalSize = 30;

constexpr std::uint16_t kFlagEncrypted = 1, kFlagDataDescriptor = 8, kFlagStrongEncryption = 64;
constexpr std::uint16_t kStored = 0, kDeflated = 8;
constexpr unsigned kMadeOnUnix = 3;
// The file-type bits of a Unix mode, as archives made on Unix carry them.
constexpr unsigned kTypeMask = 0170000, kTypeFolder = 0040000, kTypeLink = 0120000;

Error invalid(std::string_view why) { return Error{"invalid Zip archive: " + std::string(why)}; }
Error unsupported(std::string_view why) { return Error{"unsupported Zip archive: " + std::string(why)}; }

Error outside_error(const std::string& name) {
  return invalid("the entry `" + name + "` points outside the folder it is unpacked into");
}

// Little-endian fields at an offset the caller checked.
struct Bytes {
  std::span<const std::uint8_t> all;
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(all[at] | all[at + 1] << 8); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::string_view text(std::size_t at, std::size_t size) const {
    return {reinterpret_cast<const char*>(all.data()) + at, size};
  }
};

enum class EntryType { Folder, File, Link };

struct Entry {
  std::string name;
  EntryType type = EntryType::File;
  std::vector<std::string> parts;  // the path below the folder, one name per level
  unsigned mode = 0644;
  std::uint16_t method = kStored;
  std::uint32_t crc = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t size = 0;
  std::size_t data_at = 0;  // where the entry's packed bytes begin
  std::string link_target;
};

// A name Windows would read as another: a device ("nul.txt" is the null device), or one that
// loses trailing dots and spaces ("setup.exe." is "setup.exe", ".. " is "..").
bool is_device_or_trimmed_name(std::string_view part) {
  if (part.back() == '.' || part.back() == ' ') return true;
  std::string stem(part.substr(0, part.find('.')));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// The path's names, or nothing when it is absolute, names a drive, climbs with "..", or holds
// what some system would read as a separator, a drive, a stream or a device. Empty names and
// "." stay where they are.
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." || is_device_or_trimmed_name(part)) return std::nullopt;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

// Unpacks an entry's bytes piece by piece into `sink`, checking its size and CRC.
template <class Sink>
Result<void> unpack(Bytes archive, const Entry& entry, Sink&& sink) {
  const auto packed = archive.all.subspan(entry.data_at, entry.packed_size);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t produced = 0;
  const auto take = [&](std::string_view piece) -> Result<void> {
    produced += piece.size();
    if (produced > entry.size) return invalid("Zip archive inconsistent");
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                                           static_cast<uInt>(piece.size())));
    return sink(piece);
  };
  if (entry.method == kStored) {
    if (auto taken = take({reinterpret_cast<const char*>(packed.data()), packed.size()}); !taken) return taken;
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return invalid("Compression error");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> closer(&stream, inflateEnd);
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    std::vector<char> buffer(1 << 16);
    for (int status = Z_OK; status != Z_STREAM_END;) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0))
        return invalid("Premature end of file");
      if (status != Z_OK && status != Z_STREAM_END) return invalid("Compression error");
      const std::size_t made = buffer.size() - stream.avail_out;
      if (made > 0)
        if (auto taken = take({buffer.data(), made}); !taken) return taken;
    }
    if (stream.avail_in != 0) return invalid("Zip archive inconsistent");
  }
  if (produced != entry.size) return invalid("Zip archive inconsistent");
  if (crc != entry.crc) return invalid("CRC error");
  return {};
}

// The end-of-directory record: the last one whose comment reaches exactly to the end.
std::optional<std::size_t> find_end_record(Bytes archive) {
  const std::size_t size = archive.all.size();
  if (size < kEndSize) return std::nullopt;
  const std::size_t lowest = size > kEndSize + 0xffff ? size - kEndSize - 0xffff : 0;
  for (std::size_t at = size - kEndSize + 1; at-- > lowest;)
    if (archive.u32(at) == kEndSignature && at + kEndSize + archive.u16(at + 20) == size) return at;
  return std::nullopt;
}

// Reads one central-directory record at `at` and the local header it points to, and checks
// that they agree and that the entry's bytes lie inside the archive.
Result<Entry> read_entry(Bytes archive, std::size_t& at, std::size_t directory_at) {
  if (at + kCentralSize > archive.all.size() || archive.u32(at) != kCentralSignature)
    return invalid("Zip archive inconsistent");
  const std::uint16_t made_by = archive.u16(at + 4), flags = archive.u16(at + 8), method = archive.u16(at + 10);
  const std::size_t name_size = archive.u16(at + 28), extra_size = archive.u16(at + 30),
                    comment_size = archive.u16(at + 32);
  const std::uint16_t first_disk = archive.u16(at + 34);
  const std::uint32_t external = archive.u32(at + 38), local_at = archive.u32(at + 42);
  Entry entry;
  entry.method = method;
  entry.crc = archive.u32(at + 16);
  entry.packed_size = archive.u32(at + 20);
  entry.size = archive.u32(at + 24);
  const std::size_t record_end = at + kCentralSize + name_size + extra_size + comment_size;
  if (record_end > archive.all.size()) return invalid("Zip archive inconsistent");
  entry.name = std::string(archive.text(at + kCentralSize, name_size));
  at = record_end;

  if (entry.packed_size == 0xffffffff || entry.size == 0xffffffff || local_at == 0xffffffff ||
      first_disk == 0xffff)
    return unsupported("Zip64 archives are not supported");
  if (first_disk != 0) return unsupported("Multi-disk zip archives not supported");
  if (flags & (kFlagEncrypted | kFlagStrongEncryption)) return unsupported("Encryption method not supported");
  if (method != kStored && method != kDeflated) return unsupported("Compression method not supported");
  if (method == kStored && entry.packed_size != entry.size) return invalid("Zip archive inconsistent");

  if (std::size_t{local_at} + kLocalSize > directory_at || archive.u32(local_at) != kLocalSignature)
    return invalid("Zip archive inconsistent");
  const std::uint16_t local_flags = archive.u16(local_at + 6), local_method = archive.u16(local_at + 8);
  const std::uint32_t local_crc = archive.u32(local_at + 14), local_packed = archive.u32(local_at + 18),
                      local_size = archive.u32(local_at + 22);
  const std::size_t local_name_size = archive.u16(local_at + 26), local_extra_size = archive.u16(local_at + 28);
  entry.data_at = local_at + kLocalSize + local_name_size + local_extra_size;
  if (entry.data_at + entry.packed_size > directory_at) return invalid("Zip archive inconsistent");
  // A local header that gives its sizes after the data may leave them zero here.
  const bool sizes_later = (local_flags & kFlagDataDescriptor) && local_crc == 0 && local_packed == 0 &&
                           local_size == 0;
  const bool sizes_agree = local_crc == entry.crc && local_packed == entry.packed_size && local_size == entry.size;
  if (local_method != method || (local_flags & kFlagEncrypted) ||
      archive.text(local_at + kLocalSize, local_name_size) != entry.name || !(sizes_agree || sizes_later))
    return invalid("Zip archive inconsistent");

  auto parts = relative_parts(entry.name);
  if (!parts) return outside_error(entry.name);
  entry.parts = std::move(*parts);
  const unsigned unix_mode = external >> 16;
  const bool has_unix_mode = (made_by >> 8) == kMadeOnUnix && unix_mode != 0;
  if (entry.name.ends_with('/') || (has_unix_mode && (unix_mode & kTypeMask) == kTypeFolder)) {
    entry.type = EntryType::Folder;
  } else if (has_unix_mode && (unix_mode & kTypeMask) == kTypeLink) {
    entry.type = EntryType::Link;
    if (entry.size > kLongestLinkTarget) return outside_error(entry.name);
    auto read = unpack(archive, entry, [&](std::string_view piece) -> Result<void> {
      entry.link_target.append(piece);
      return {};
    });
    if (!read) return read.error();
    // A link may only lead further down: with no ".." anywhere, even a chain of links cannot
    // climb out of the folder. A link is made from the text up to its first NUL, so a target
    // holding one would be checked as other bytes than those the link gets.
    if (entry.link_target.empty() || entry.link_target.find('\0') != std::string::npos ||
        !relative_parts(entry.link_target))
      return outside_error(entry.name);
  } else if (has_unix_mode) {
    entry.mode = unix_mode & 0755;
  }
  if (entry.parts.empty() && entry.type != EntryType::Folder) return outside_error(entry.name);
  return entry;
}

// Reads the archive's directory and checks every entry before anything is written.
Result<std::vector<Entry>> list_entries(Bytes archive) {
  const auto end = find_end_record(archive);
  if (!end) return invalid("Not a zip archive");
  if (archive.u16(*end + 4) != 0 || archive.u16(*end + 6) != 0 || archive.u16(*end + 8) != archive.u16(*end + 10))
    return unsupported("Multi-disk zip archives not supported");
  const std::size_t count = archive.u16(*end + 10);
  const std::uint32_t directory_size = archive.u32(*end + 12), directory_at = archive.u32(*end + 16);
  if (count == 0xffff || directory_size == 0xffffffff || directory_at == 0xffffffff ||
      (*end >= kZip64LocatorSize && archive.u32(*end - kZip64LocatorSize) == kZip64LocatorSignature))
    return unsupported("Zip64 archives are not supported");
  if (std::size_t{directory_at} + directory_size > *end) return invalid("Not a zip archive");
  if (count > kMostEntries) return unsupported("more than " + std::to_string(kMostEntries) + " entries");

  std::vector<Entry> entries;
  std::uint64_t unpacked = 0;
  std::size_t at = directory_at;
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = read_entry(archive, at, directory_at);
    if (!entry) return entry.error();
    unpacked += entry->size;
    if (unpacked > kMostUnpackedBytes)
      return unsupported("the entries unpack to more than " + std::to_string(kMostUnpackedBytes) + " bytes");
    entries.push_back(std::move(*entry));
  }
  if (at != std::size_t{directory_at} + directory_size) return invalid("Zip archive inconsistent");
  return entries;
}

Result<void> write_entry(Bytes archive, const Entry& entry, platform::UnpackFolder& folder) {
  switch (entry.type) {
    case EntryType::Folder: return folder.make_folders(entry.parts);
    case EntryType::Link: return folder.make_link(entry.parts, entry.link_target);
    case EntryType::File: break;
  }
  auto file = folder.create_file(entry.parts, entry.mode);
  if (!file) return file.error();
  auto written = unpack(archive, entry, [&](std::string_view piece) { return (*file)->write(piece); });
  auto closed = (*file)->close();
  if (!written) return written;
  return closed;
}

}  // namespace

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  const Bytes archive{bytes};
  auto entries = list_entries(archive);
  if (!entries) return entries.error();
  auto root = platform::UnpackFolder::open(folder);
  if (!root) return root.error();
  for (const Entry& entry : *entries) {
    auto written = write_entry(archive, entry, **root);
    if (!written) return written.error();
  }
  return {};
}

}  // namespace flipledger::update
