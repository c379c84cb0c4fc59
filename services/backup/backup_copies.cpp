#include "backup_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  int os_error = 0;  // when the file could not be read
  Result<Json> value = Error{""};
};

// The copy's value under `key`, or why it cannot be restored.
ReadCopy read_copy_file(const fs::path& path, const std::string& key) {
  ReadCopy out;
  std::string bytes;
  if (const int error = store::read_file_bytes(path, bytes, kLargestCopy)) {
    out.os_error = error;
    out.value = Error{os_error_text(error)};
    return out;
  }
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

// Counts the items of the inventory under a key without building the document: a listing reads
// every copy, and a built document costs several times the reading. Only the first three levels
// matter (the file's object, the inventory, its items), so nesting below them is only counted.
class ItemCounter final : public nlohmann::json_sax<Json> {
 public:
  explicit ItemCounter(const std::string& key) : key_(key) {}

  // The number of items, or why there is none.
  Result<std::uint64_t> result() const {
    if (!error_.empty()) return Error{error_};
    if (!root_object_) return Error{"the file holds no map"};
    if (inventory_ != Found::yes) return Error{"it holds no inventory"};
    if (items_ != Found::yes) return Error{"its inventory has no list of items"};
    return count_;
  }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) member_ = name == key_ ? Member::inventory : Member::other;
    else if (depth_ == 2 && role(1) == Role::inventory) member_ = name == "items" ? Member::items : Member::other;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

 private:
  enum class Role : unsigned char { root, inventory, items, other };
  enum class Member : unsigned char { other, inventory, items };
  enum class Found : unsigned char { no, yes, wrong };

  Role role(std::size_t depth) const { return depth < roles_.size() ? roles_[depth] : Role::other; }

  // A value begins inside the container at `depth_`; the flags say what it opens, if anything.
  Role begin_value(bool is_object, bool is_array) {
    if (depth_ == 0) {
      root_object_ = is_object;
      return Role::root;
    }
    const Role parent = role(depth_ - 1);
    if (parent == Role::items) ++count_;
    if (parent == Role::root && member_ == Member::inventory) {
      inventory_ = is_object ? Found::yes : Found::wrong;
      return is_object ? Role::inventory : Role::other;
    }
    if (parent == Role::inventory && member_ == Member::items) {
      items_ = is_array ? Found::yes : Found::wrong;
      return is_array ? Role::items : Role::other;
    }
    return Role::other;
  }

  bool scalar() {
    begin_value(false, false);
    return true;
  }
  bool open(bool is_object) {
    const Role opened = begin_value(is_object, !is_object);
    if (depth_ < roles_.size()) roles_[depth_] = opened;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  const std::string& key_;
  std::array<Role, 3> roles_{};
  std::size_t depth_ = 0;
  Member member_ = Member::other;
  bool root_object_ = false;
  Found inventory_ = Found::no;
  Found items_ = Found::no;
  std::uint64_t count_ = 0;
  std::string error_;
};

// The size of the copy at `path` and the number of its items, or why it cannot be restored.
std::pair<std::uint64_t, Result<std::uint64_t>> count_copy_items(const fs::path& path,
                                                                const std::string& key) {
  std::string bytes;
  if (const int error = store::read_file_bytes(path, bytes, kLargestCopy)) {
    std::error_code ignored;
    const auto size = fs::file_size(path, ignored);
    return {ignored ? 0 : size, Error{os_error_text(error)}};
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return {bytes.size(), Error{"the file starts with a byte-order mark"}};
  ItemCounter counter(key);
  Json::sax_parse(bytes, &counter);
  return {bytes.size(), counter.result()};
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

namespace {

CopyInfo describe_copy(const BackupFolder& folder, std::string id, const std::string& key) {
  auto [bytes, items] = count_copy_items(folder.copy_path(id), key);
  CopyInfo info;
  info.id = std::move(id);
  info.bytes = bytes;
  if (items)
    info.items = *items;
  else
    info.error = items.error().text;
  return info;
}

std::vector<std::string> listed_ids(const BackupFolder& folder) {
  std::vector<std::string> ids = copy_ids(folder);
  if (ids.size() > kMostCopiesListed) ids.resize(kMostCopiesListed);
  return ids;
}

}  // namespace

std::vector<CopyInfo> list_copies(const BackupFolder& folder, const std::string& key) {
  std::vector<CopyInfo> copies;
  for (std::string& id : listed_ids(folder)) copies.push_back(describe_copy(folder, std::move(id), key));
  return copies;
}

std::vector<CopyInfo> CopyListing::list(const BackupFolder& folder, const std::string& key) {
  std::lock_guard lock(mutex_);
  std::map<std::string, Seen> seen;
  std::vector<CopyInfo> copies;
  for (std::string& id : listed_ids(folder)) {
    const std::string path = folder.copy_path(id).string();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      copies.push_back(describe_copy(folder, std::move(id), key));
      continue;
    }
    const Seen now{static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_size),
                   status.st_ctim.tv_sec * 1'000'000'000ll + status.st_ctim.tv_nsec, {}};
    const auto it = seen_.find(path);
    const bool same = it != seen_.end() && it->second.inode == now.inode &&
                      it->second.bytes == now.bytes && it->second.changed_ns == now.changed_ns;
    Seen& entry = seen[path] = same ? it->second : now;
    if (!same) entry.info = describe_copy(folder, std::move(id), key);
    copies.push_back(entry.info);
  }
  seen_ = std::move(seen);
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
