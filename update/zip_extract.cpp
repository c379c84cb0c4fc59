#include "zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"
#include "os_error.h"

namespace flipledger::update {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

// The reader's reason, sorted into what the archive is: broken, or using a feature we lack.
Error archive_error(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  const bool unsupported = code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP ||
                           code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ||
                           code == ZIP_ER_MULTIDISK || code == ZIP_ER_OPNOTSUPP;
  std::string text = unsupported ? "unsupported Zip archive: " : "invalid Zip archive: ";
  text += zip_error_strerror(error);
  return Error{std::move(text)};
}

Error outside_error(const std::string& name) {
  return Error{"invalid Zip archive: the entry `" + name +
               "` points outside the folder it is unpacked into"};
}

enum class EntryType { Folder, File, Link };

struct Entry {
  zip_uint64_t index;
  std::string name;
  EntryType type;
  std::vector<std::string> parts;  // the path below the folder, one name per level
  mode_t mode;
  std::string link_target;
};

// The path's names, or nothing when it is absolute or climbs with "..".
// Empty names and "." stay where they are.
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  EntryReader reader(zip_fopen_index(archive, index, 0));
  if (!reader) return archive_error(zip_get_error(archive));
  std::string content(limit + 1, '\0');
  const zip_int64_t n = zip_fread(reader.get(), content.data(), content.size());
  if (n < 0) return archive_error(zip_file_get_error(reader.get()));
  content.resize(static_cast<std::size_t>(n));
  return content;
}

// Reads the archive's directory and checks every path before anything is written.
Result<std::vector<Entry>> list_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<Entry> entries;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw_name = zip_get_name(archive, i, 0);
    if (!raw_name) return archive_error(zip_get_error(archive));
    Entry entry{i, raw_name, EntryType::File, {}, 0644, {}};
    auto parts = relative_parts(entry.name);
    if (!parts) return outside_error(entry.name);
    entry.parts = std::move(*parts);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) != 0)
      return archive_error(zip_get_error(archive));
    const auto unix_mode = static_cast<mode_t>(attributes >> 16);
    const bool has_unix_mode = opsys == ZIP_OPSYS_UNIX && unix_mode != 0;
    if (entry.name.ends_with('/') || (has_unix_mode && S_ISDIR(unix_mode))) {
      entry.type = EntryType::Folder;
    } else if (has_unix_mode && S_ISLNK(unix_mode)) {
      entry.type = EntryType::Link;
      auto target = read_entry(archive, i, PATH_MAX);
      if (!target) return target.error();
      // A link may only lead further down: with no ".." anywhere, even a chain of links
      // cannot climb out of the folder. The link is made from the text up to its first NUL, so
      // a target holding one would be checked as other bytes than those the link gets.
      if (target->empty() || target->size() > PATH_MAX ||
          target->find('\0') != std::string::npos || !relative_parts(*target))
        return outside_error(entry.name);
      entry.link_target = std::move(*target);
    } else if (has_unix_mode) {
      entry.mode = unix_mode & 0755;
    }
    if (entry.parts.empty() && entry.type != EntryType::Folder) return outside_error(entry.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Opens (making it when missing) each folder on the way, never following a link.
Result<FileDescriptor> open_parent(int root, const std::vector<std::string>& parts, std::size_t depth) {
  FileDescriptor dir(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!dir.valid()) return Error{os_error_text(errno)};
  for (std::size_t k = 0; k < depth; ++k) {
    if (mkdirat(dir.get(), parts[k].c_str(), 0755) != 0 && errno != EEXIST)
      return Error{os_error_text(errno)};
    FileDescriptor next(openat(dir.get(), parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Error{os_error_text(errno)};
    dir = std::move(next);
  }
  return dir;
}

Result<void> write_file(zip_t* archive, const Entry& entry, int dir) {
  EntryReader reader(zip_fopen_index(archive, entry.index, 0));
  if (!reader) return archive_error(zip_get_error(archive));
  FileDescriptor out(openat(dir, entry.parts.back().c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.mode));
  if (!out.valid()) return Error{os_error_text(errno)};
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(reader.get(), buffer.data(), buffer.size());
    if (n < 0) return archive_error(zip_file_get_error(reader.get()));
    if (n == 0) break;
    if (const int error = out.write_all({buffer.data(), static_cast<std::size_t>(n)}))
      return os_error(error);
  }
  if (const int error = out.close()) return os_error(error);
  return {};
}

Result<void> write_entry(zip_t* archive, const Entry& entry, int root) {
  const bool is_folder = entry.type == EntryType::Folder;
  auto dir = open_parent(root, entry.parts, is_folder ? entry.parts.size() : entry.parts.size() - 1);
  if (!dir) return dir.error();
  if (is_folder) return {};
  if (entry.type == EntryType::Link) {
    if (symlinkat(entry.link_target.c_str(), dir->get(), entry.parts.back().c_str()) != 0)
      return Error{os_error_text(errno)};
    return {};
  }
  return write_file(archive, entry, dir->get());
}

}  // namespace

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    Error e = archive_error(&error);
    zip_error_fini(&error);
    return e;
  }
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);  // still ours when the archive did not open
    Error e = archive_error(&error);
    zip_error_fini(&error);
    return e;
  }
  zip_error_fini(&error);

  auto entries = list_entries(archive.get());
  if (!entries) return entries.error();
  FileDescriptor root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return Error{os_error_text(errno)};
  for (const Entry& entry : *entries) {
    auto written = write_entry(archive.get(), entry, root.get());
    if (!written) return written.error();
  }
  return {};
}

}  // namespace flipledger::update
