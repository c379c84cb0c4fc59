#include "backup_copies.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "backup_rotation.h"
#include "durable_file.h"
#include "os_error.h"
#include "store_file_reader.h"

namespace flipledger::backup {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

constexpr std::uint64_t kLargestCopy = 64ull << 20;
constexpr std::size_t kMostEntriesScanned = 10'000;
constexpr std::size_t kMostCopiesListed = 1'000;

struct ReadCopy {
  std::uint64_t bytes = 0;
  int os_error = 0;  // when the file could not be read
  Result<Json> value = Error{""};
};

// The copy's size and its value under `key`, or why it cannot be restored.
ReadCopy read_copy_file(const fs::path& path, const std::string& key) {
  ReadCopy out;
  std::string bytes;
  if (const int error = store::read_file_bytes(path, bytes, kLargestCopy)) {
    out.os_error = error;
    out.value = Error{os_error_text(error)};
    std::error_code ignored;
    out.bytes = fs::file_size(path, ignored);
    if (ignored) out.bytes = 0;
    return out;
  }
  out.bytes = bytes.size();
  auto content = store::parse_store_file(bytes);
  if (content.status != store::StoreFileContent::Status::ok) {
    out.value = Error{content.error};
    return out;
  }
  const auto it = content.entries.find(key);
  if (it == content.entries.end() || !it->is_object()) {
    out.value = Error{"it holds no inventory"};
    return out;
  }
  const auto items = it->find("items");
  if (items == it->end() || !items->is_array()) {
    out.value = Error{"its inventory has no list of items"};
    return out;
  }
  out.value = std::move(*it);
  return out;
}

}  // namespace

Result<bool> copy_file(const BackupFolder& folder, std::string_view id) {
  std::string bytes;
  if (const int error = store::read_file_bytes(folder.file(), bytes, kLargestCopy)) {
    if (error == ENOENT) return false;
    return Error{os_error_text(error)};
  }
  auto written = store::replace_file_durably(folder.copy_path(id), bytes);
  if (!written) return written.error();
  return true;
}

std::vector<std::string> copy_ids(const BackupFolder& folder) {
  std::vector<std::string> ids;
  std::error_code error;
  fs::directory_iterator it(folder.folder(), error);
  for (std::size_t scanned = 0; !error && it != fs::directory_iterator() && scanned < kMostEntriesScanned;
       it.increment(error), ++scanned) {
    if (auto id = folder.id_of(it->path().filename().string())) ids.push_back(std::move(*id));
  }
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

Result<void> rotate(const BackupFolder& folder, std::chrono::year_month_day today) {
  Result<void> result;
  for (const std::string& id : copies_to_remove(copy_ids(folder), today)) {
    if (::unlink(folder.copy_path(id).c_str()) != 0 && errno != ENOENT && result)
      result = Error{os_error_text(errno)};
  }
  return result;
}

std::vector<CopyInfo> list_copies(const BackupFolder& folder, const std::string& key) {
  std::vector<std::string> ids = copy_ids(folder);
  if (ids.size() > kMostCopiesListed) ids.resize(kMostCopiesListed);
  std::vector<CopyInfo> copies;
  copies.reserve(ids.size());
  for (std::string& id : ids) {
    ReadCopy read = read_copy_file(folder.copy_path(id), key);
    CopyInfo info;
    info.id = std::move(id);
    info.bytes = read.bytes;
    if (read.value)
      info.items = read.value->at("items").size();
    else
      info.error = read.value.error().text;
    copies.push_back(std::move(info));
  }
  return copies;
}

Result<Json> read_copy(const BackupFolder& folder, std::string_view id, const std::string& key) {
  if (!date_of_copy(id)) return Error{"not a backup's date"};
  const std::string name(id);
  ReadCopy read = read_copy_file(folder.copy_path(id), key);
  if (read.value) return std::move(read.value);
  if (read.os_error == ENOENT) return Error{"there is no backup of " + name};
  return Error{"the backup of " + name + " cannot be restored: " + read.value.error().text};
}

}  // namespace flipledger::backup
