/*
 * Puts copies of a store file into its backups folder, drops old ones and hands their content
 * back. Bytes from current_file or file_holding go through make_copy, which keep_copy repeats
 * under further names while a name is taken. CopyListing first reuses what it remembers of a file
 * whose identity is unchanged, then tries the record beside the copy, and reads the copy only when
 * neither fits. count_items, a streaming pass by ItemCounter, decides both what a listing shows as
 * restorable and what read_copy returns. A lost record costs one more read of the copy and the
 * note of why it was kept.
 */
#include "backup_copies.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "backup_rotation.h"
#include "durable_file.h"
#include "json_nesting.h"
#include "os_error.h"
#include "platform/files.h"
#include "private_copies.h"
#include "regular_file.h"
#include "store_file_reader.h"
#include "store_file_writer.h"

namespace flipledger::backup {
namespace {

namespace fs = std::filesystem;
using platform::FileInfo;
using store::RegularFile;
using store::read_regular_file;
using bridge::Json;

constexpr std::uint64_t kLargestCopy = 64ull << 20;
// Ample for what write_record makes: four numbers of at most 20 characters, three spaces, "
// restore" and the newline come to 92 bytes.
constexpr std::uint64_t kLargestRecord = 256;
constexpr std::size_t kMostEntriesScanned = 10'000;
constexpr std::size_t kMostCopiesListed = 1'000;
// The number must fit the two digits that date_of_copy accepts after the time; "-100" would make
// an id it refuses.
constexpr int kMostCopiesInASecond = 99;
// BackupFolder::id_of wants ".json" at the end, so copy_ids does not take a record for a copy.
constexpr std::string_view kRecordSuffix = ".items";

// Counts the items of the inventory under a key without building the document: a listing may
// read many copies, and a built document costs several times the reading. Only the first three
// levels matter (the file's object, the inventory, its items), so nesting below them is only
// counted and bounded.
class ItemCounter final : public nlohmann::json_sax<Json> {
 public:
  explicit ItemCounter(const std::string& key) : key_(key) {}

  // The number of items, or why there is none.
  Result<std::uint64_t> result() const {
    // The error comes first: after a stop the other fields describe only the part read so far.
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
    // The document reader keeps the last of two equal members; the counter would see both.
    // A copy that names its inventory or its items twice is refused, by both alike.
    if (depth_ == 1) {
      // member_ stays set until the next name at this level, so begin_value can tell whose value
      // begins. An earlier value of the wrong type counts as a first one too: with the key "inv",
      // {"inv":1,"inv":{}} stops at the second name.
      member_ = name == key_ ? Member::inventory : Member::other;
      if (member_ == Member::inventory && inventory_ != Found::no) return fail("it holds two inventories");
    } else if (depth_ == 2 && role(1) == Role::inventory) {
      member_ = name == "items" ? Member::items : Member::other;
      if (member_ == Member::items && items_ != Found::no) return fail("its inventory has two lists of items");
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  enum class Role : unsigned char { root, inventory, items, other };
  enum class Member : unsigned char { other, inventory, items };
  enum class Found : unsigned char { no, yes, wrong };

  // Only three levels are stored. Anything deeper reads as `other`, so a value nested inside an
  // item is neither counted nor taken for a list of items.
  Role role(std::size_t depth) const { return depth < roles_.size() ? roles_[depth] : Role::other; }

  bool fail(std::string text) {
    // Returning false makes the parser stop, so the first error is the one reported.
    error_ = std::move(text);
    return false;
  }

  // A value begins inside the container at `depth_`; the flags say what it opens, if anything.
  Role begin_value(bool is_object, bool is_array) {
    if (depth_ == 0) {
      root_object_ = is_object;
      return Role::root;
    }
    const Role parent = role(depth_ - 1);
    // Counts direct elements of any type, before they open: {"inv":{"items":[{"a":1},[2,3],4]}}
    // gives 3, because the values inside the first two have a parent with the role `other`.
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
    // Checked before the level is entered, so at most kJsonNestingLimit containers are open at
    // once.
    if (depth_ == kJsonNestingLimit) return fail("the file is " + nesting_error_text());
    const Role opened = begin_value(is_object, !is_object);
    if (depth_ < roles_.size()) roles_[depth_] = opened;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // A reference, so the string must outlive the counter; count_items keeps both within one call.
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

CopyIdentity identity_of(const FileInfo& info) { return {info.identity, info.size, info.changed_ns}; }

fs::path record_path(const BackupFolder& folder, std::string_view id) {
  fs::path name = ".";
  // `+=` joins without a separator: for store.json and the id 2024-05-06 the name becomes
  // ".store-2024-05-06.json.items".
  name += folder.copy_path(id).filename();  // not its text, which Windows reads in its code page
  name += std::string(kRecordSuffix);
  return folder.folder() / name;
}

// What a record notes.
struct Record {
  std::uint64_t items = 0;
  CopyIdentity copy;
  std::string reason;
};

// The record: "<items> <inode> <size> <change time in ns>", then " <reason>" for a kept copy.
void write_record(const BackupFolder& folder, std::string_view id, const Record& record) {
  std::string text = std::to_string(record.items);
  for (const std::int64_t n : {static_cast<std::int64_t>(record.copy.inode), static_cast<std::int64_t>(record.copy.bytes),
                               record.copy.changed_ns}) {
    text += ' ';
    text += std::to_string(n);
  }
  if (!record.reason.empty()) text += ' ' + record.reason;
  text += '\n';
  // Only a hint: without it, a listing reads the copy.
  (void)store::replace_file_durably(record_path(folder, id), text);
}

// The record of `id`, when it is one.
std::optional<Record> read_record(const BackupFolder& folder, std::string_view id) {
  // Any departure from the written form gives nothing, which describe_copy treats like a missing
  // record.
  const RegularFile file = read_regular_file(record_path(folder, id), kLargestRecord);
  if (!file.ok()) return std::nullopt;
  std::array<std::int64_t, 4> fields{};
  const char* at = file.bytes.data();
  const char* const end = at + file.bytes.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Exactly one space stands before the second to fourth numbers. from_chars skips no white
    // space, so "7  12" is refused.
    if (i > 0 && (at == end || *at++ != ' ')) return std::nullopt;
    const auto [next, error] = std::from_chars(at, end, fields[i]);
    // Negative numbers are refused because the first three become unsigned below.
    if (error != std::errc{} || fields[i] < 0) return std::nullopt;
    at = next;
  }
  std::string_view rest(at, static_cast<std::size_t>(end - at));
  // The newline shows that the text is whole; without this check a record cut within its last
  // number would pass with a smaller one. From "12 5 340 99 import\n" the part " import" is left
  // for the reason.
  if (!rest.ends_with('\n')) return std::nullopt;
  rest.remove_suffix(1);
  Record record{static_cast<std::uint64_t>(fields[0]),
                {static_cast<std::uint64_t>(fields[1]), static_cast<std::uint64_t>(fields[2]), fields[3]}, {}};
  if (!rest.empty()) {
    if (!rest.starts_with(' ') || !is_keep_reason(rest.substr(1))) return std::nullopt;
    record.reason = rest.substr(1);
  }
  return record;
}

CopyInfo describe_copy(const BackupFolder& folder, std::string id, const std::string& key, const CopyIdentity& copy) {
  CopyInfo info;
  info.bytes = copy.bytes;
  // A matching record answers without opening the copy. Otherwise the copy is read and counted,
  // and a success is recorded; a copy that cannot be counted gets no record, so a listing that
  // remembers nothing reads it again.
  const std::optional<Record> record = read_record(folder, id);
  // Why a copy was kept is only a label, so it outlasts a change to the copy (a sync tool
  // writing it again); the count does not.
  if (record) info.reason = record->reason;
  // An item takes at least two bytes ("{}" and a separator), which bounds a forged count.
  if (record && record->copy == copy && record->items <= copy.bytes / 2) {
    // `id` is moved away only just before a return, since the paths of the record and the copy are
    // made from it.
    info.id = std::move(id);
    info.items = record->items;
    return info;
  }
  const RegularFile file = read_regular_file(folder.copy_path(id), kLargestCopy);
  if (!file.ok()) {
    info.id = std::move(id);
    info.error = file.error;
    return info;
  }
  // The size and the recorded identity come from this read, not from the earlier `copy`, so they
  // belong to the bytes counted even if the file was replaced in between.
  info.bytes = file.bytes.size();
  if (const auto items = count_items(file.bytes, key)) {
    info.items = *items;
    // A copy made before records were kept gets one, so the next start lists it at once.
    write_record(folder, id, {*items, identity_of(file.info), info.reason});
  } else {
    info.error = items.error().text;
  }
  info.id = std::move(id);
  return info;
}

// When the copy `id` with the modification time `modified` was made (CopyInfo::made).
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> made_at(std::string_view id,
                                                                      std::optional<std::int64_t> modified_ns) {
  using namespace std::chrono;
  if (const auto moment = moment_of_copy(id)) return time_point_cast<milliseconds>(*moment);
  const auto date = date_of_copy(id);
  if (!date || !modified_ns) return std::nullopt;
  const sys_time<milliseconds> modified{duration_cast<milliseconds>(nanoseconds(*modified_ns))};
  // Days are UTC days. For the id 2024-05-06, a modification time of 2024-05-07 00:10 says nothing
  // about when the copy was made, and the time stays unknown.
  if (floor<days>(modified) != sys_days(*date)) return std::nullopt;
  return modified;
}

// Newest first: by when made, a day's copy of unknown time at the start of its day.
bool newer(const CopyInfo& a, const CopyInfo& b) {
  const auto when = [](const CopyInfo& copy) {
    if (copy.made) return *copy.made;
    const auto date = date_of_copy(copy.id);
    return std::chrono::sys_time<std::chrono::milliseconds>(date ? std::chrono::sys_days(*date) : std::chrono::sys_days{});
  };
  const auto ta = when(a), tb = when(b);
  // Within one moment the greater id goes first, so "2024-05-06-101530-02" stands before
  // "2024-05-06-101530", which is its prefix.
  return ta != tb ? ta > tb : a.id > b.id;
}

std::vector<std::string> listed_ids(const BackupFolder& folder) {
  std::vector<std::string> ids = copy_ids(folder);
  // copy_ids sorts newest first, so the cut drops the oldest.
  if (ids.size() > kMostCopiesListed) ids.resize(kMostCopiesListed);
  return ids;
}

}  // namespace

// read_record drops a whole record whose reason is not accepted here, and describe_copy may then
// replace it with one that has no reason. A new reason must therefore be added here before it is
// written.
bool is_keep_reason(std::string_view reason) { return reason == "import" || reason == "restore"; }

Result<std::uint64_t> count_items(const std::string& bytes, const std::string& key) {
  // The JSON reader would skip a byte-order mark; a store file must not start with one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return Error{"the file starts with a byte-order mark"};
  ItemCounter counter(key);
  // The returned bool can be ignored: syntax errors and the counter's own refusals both end up in
  // its error text, which result() checks.
  Json::sax_parse(bytes, &counter);
  return counter.result();
}

Result<std::optional<CopySource>> current_file(const BackupFolder& folder) {
  RegularFile file = read_regular_file(folder.file(), kLargestCopy);
  // A missing file is a success holding nothing; only a file that exists but cannot be read is an
  // error.
  if (file.missing()) return std::optional<CopySource>();
  if (!file.ok()) return Error{file.error};
  // The mask leaves just the permission bits of the mode.
  return std::optional(CopySource{std::move(file.bytes), file.info.mode & 0777});
}

Result<CopySource> file_holding(const BackupFolder& folder, const std::string& key, const Json& inventory) {
  // The nested braces build an object with the single member `key`, since the first of the pair is
  // a string.
  return CopySource{store::store_file_bytes(Json{{key, inventory}}), store::copy_mode_of(folder.file())};
}

Result<bool> make_copy(const BackupFolder& folder, std::string_view id, const CopySource& source,
                       const std::string& key, std::string_view reason) {
  // The reading side has the same limit, so a larger copy could be written but not restored.
  if (source.bytes.size() > kLargestCopy) return Error{os_error_text(platform::too_large_code())};
  if (const int error = store::make_private_folder(folder.folder())) return Error{os_error_text(error)};
  auto created = store::create_file_durably(folder.copy_path(id), source.bytes, source.mode);
  // Passes on a failure as well as "taken". In both cases no record is written, so the record of
  // another instance's copy is left alone.
  if (!created || !*created) return created;
  FileInfo info;
  const auto items = count_items(source.bytes, key);
  // The status is taken once the copy has its final name, because a rename moves the change time
  // and an identity from before it would not match in a listing. If the count or the status fails,
  // the copy still stands, just without a record.
  if (items && platform::status_of(folder.copy_path(id), info) == 0)
    write_record(folder, id, {*items, identity_of(info), std::string(reason)});
  return true;
}

Result<std::string> keep_copy(const BackupFolder& folder, std::string_view id, const CopySource& source,
                              const std::string& key, std::string_view reason) {
  // Tries `id`, then `id`-02 up to `id`-99. Only a taken name leads to the next try; any failure
  // ends the loop at once. `id` should name a moment, since a day's id with "-02" appended is not
  // one date_of_copy accepts.
  for (int n = 1; n <= kMostCopiesInASecond; ++n) {
    std::string candidate = n == 1 ? std::string(id) : another_id(id, n);
    auto made = make_copy(folder, candidate, source, key, reason);
    if (!made) return made.error();
    if (*made) return candidate;
  }
  return Error{"every name for a copy of this second is taken"};
}

std::vector<std::string> copy_ids(const BackupFolder& folder) {
  std::vector<std::string> ids;
  std::error_code error;
  fs::directory_iterator it(folder.folder(), error);
  // A missing folder or an error on the way ends the scan quietly, with the ids found so far.
  for (std::size_t scanned = 0; !error && it != fs::directory_iterator() && scanned < kMostEntriesScanned;
       it.increment(error), ++scanned) {
    if (auto id = folder.id_of(it->path().filename().string())) ids.push_back(std::move(*id));
  }
  // The fields have fixed widths and run from year to second, so descending text order is newest
  // first; "2024-05-06-101530" comes before "2024-05-06".
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

Result<void> rotate(const BackupFolder& folder, std::chrono::year_month_day today) {
  Result<void> result;
  // Goes on after a failure and keeps the first one's text. A file that is already gone is no
  // failure.
  const auto remove = [&](const fs::path& path) {
    const int error = platform::remove_file(path);
    if (error && !platform::is_not_found(error) && result) result = Error{os_error_text(error)};
  };
  for (const std::string& id : copies_to_remove(copy_ids(folder), today)) {
    // The copy goes before its record: if the work stops between the two, the leftover record is
    // found by the scan below on a later run.
    remove(folder.copy_path(id));
    remove(record_path(folder, id));
  }
  // Records whose copy went some other way.
  std::error_code error;
  fs::directory_iterator it(folder.folder(), error);
  for (std::size_t scanned = 0; !error && it != fs::directory_iterator() && scanned < kMostEntriesScanned;
       it.increment(error), ++scanned) {
    const std::string name = it->path().filename().string();
    // The length test keeps the subtraction below from wrapping: ".items" alone passes both other
    // tests but has 6 characters, and 6 - 1 - 6 is below zero.
    if (name.size() <= 1 + kRecordSuffix.size() || !name.starts_with('.') || !name.ends_with(kRecordSuffix)) continue;
    const auto id = folder.id_of(std::string_view(name).substr(1, name.size() - 1 - kRecordSuffix.size()));
    FileInfo info;
    // Only a definite "not found" removes the record; after any other status error the copy may
    // still exist.
    if (id && platform::is_not_found(platform::status_of(folder.copy_path(*id), info, platform::Links::refuse)))
      remove(it->path());
  }
  store::remove_stale_temporaries_in(folder.folder());
  return result;
}

std::vector<CopyInfo> CopyListing::list(const BackupFolder& folder, const std::string& key) {
  // Held for the whole listing, reads included, so a second caller waits and then profits from
  // what the first remembered.
  std::lock_guard lock(mutex_);
  // Built anew each time, so copies that are gone drop out of the memory when it replaces seen_.
  std::map<std::string, Seen> seen;
  std::vector<CopyInfo> copies;
  for (std::string& id : listed_ids(folder)) {
    const std::string path = folder.copy_path(id).string();
    FileInfo status;
    // The copy is still listed, with the error, but not remembered, so the next listing asks
    // again.
    if (const int error = platform::status_of(folder.copy_path(id), status)) {
      CopyInfo gone;
      gone.error = os_error_text(error);
      gone.made = made_at(id, std::nullopt);
      gone.id = std::move(id);
      copies.push_back(std::move(gone));
      continue;
    }
    const CopyIdentity now = identity_of(status);
    // The lookup goes by path alone, so one CopyListing must be used with one key per folder.
    const auto it = seen_.find(path);
    const bool same = it != seen_.end() && it->second.identity == now;
    Seen& entry = seen[path] = same ? it->second : Seen{now, {}};
    // `id` may be moved here because `path` was made before; an unchanged entry brings its own id
    // along.
    if (!same) entry.info = describe_copy(folder, std::move(id), key, now);
    copies.push_back(entry.info);
    // Filled in on the returned element only, from the current modification time, which the
    // identity does not include.
    copies.back().made = made_at(copies.back().id, status.modified_ns);
  }
  seen_ = std::move(seen);
  // An id without a time is the day's copy, whatever its record says. This runs on the returned
  // list, after the memory was stored.
  for (CopyInfo& copy : copies)
    if (!moment_of_copy(copy.id)) copy.reason = "daily";
  std::sort(copies.begin(), copies.end(), newer);
  return copies;
}

std::vector<CopyInfo> list_copies(const BackupFolder& folder, const std::string& key) {
  // The temporary listing forgets everything, but records on disk still spare most of the reading.
  return CopyListing().list(folder, key);
}

Result<Json> read_copy(const BackupFolder& folder, std::string_view id, const std::string& key) {
  // An accepted id consists of digits and dashes alone, so no path separator or ".." reaches
  // copy_path.
  if (!date_of_copy(id)) return Error{"not a backup's date"};
  const std::string name(id);
  const auto refused = [&](const std::string& why) { return Error{"the backup of " + name + " cannot be restored: " + why}; };
  const RegularFile file = read_regular_file(folder.copy_path(id), kLargestCopy);
  if (file.missing()) return Error{"there is no backup of " + name};
  if (!file.ok()) return refused(file.error);
  auto content = store::parse_store_file(file.bytes);
  if (content.status != store::StoreFileContent::Status::ok) return refused(content.error);
  // The listing's rule decides; the document is read only to hand it over.
  if (auto items = count_items(file.bytes, key); !items) return refused(items.error().text);
  // count_items has refused any file without the member `key` before this lookup; moving avoids
  // copying a large document.
  return std::move(content.entries.at(key));
}

}  // namespace flipledger::backup
