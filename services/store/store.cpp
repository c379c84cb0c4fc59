#include "store.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

#include "conflict_copy.h"
#include "durable_file.h"
#include "json_nesting.h"
#include "os_error.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "private_copies.h"
#include "regular_file.h"
#include "store_file_reader.h"
#include "store_file_writer.h"

namespace flipledger::store {
namespace {

using Status = StoreFileContent::Status;

// Longer delays would overflow the clock's arithmetic; a century is "never" in practice.
constexpr Store::Delay kLongestDelay = std::chrono::hours(24 * 365 * 100);

bool needs_setting_aside(Status status) {
  return status == Status::unreadable || status == Status::invalid;
}

// A writer that writes in pieces gets this long after its last piece; the file is looked at no
// later than kLongestCheckWait after the first.
constexpr std::chrono::milliseconds kCheckQuiet{200};
constexpr std::chrono::milliseconds kLongestCheckWait{800};

// The file's bytes and content, stamped before reading: whatever changes after the stamp
// differs from it.
struct FileRead {
  FileStamp stamp;
  std::string bytes;
  StoreFileContent content;
};

FileRead read_with_stamp(const std::filesystem::path& path) {
  FileRead read;
  read.stamp = stamp_of(path);
  RegularFile file = read_regular_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!file.ok()) {
    read.content.status = file.missing() ? Status::missing : Status::unreadable;
    read.content.error = std::move(file.error);
  } else {
    read.bytes = std::move(file.bytes);
    read.content = parse_store_file(read.bytes);
  }
  return read;
}

}  // namespace

Store::Store(Private, std::filesystem::path path, std::optional<Delay> autosave,
             asio::any_io_executor executor, WriteObserver observer, ChangeListener changed,
             BeforeWrite before_write, OutsideListener outside)
    : path_(std::move(path)),
      autosave_(autosave ? std::optional<Delay>(std::clamp(*autosave, Delay::zero(), kLongestDelay))
                         : std::nullopt),
      observer_(std::move(observer)),
      changed_(std::move(changed)),
      before_write_(std::move(before_write)),
      outside_(std::move(outside)),
      timer_(executor),
      check_timer_(executor) {}

std::shared_ptr<Store> Store::open(std::filesystem::path path, std::optional<Delay> autosave,
                                   asio::any_io_executor executor, WriteObserver observer,
                                   ChangeListener changed, BeforeWrite before_write,
                                   OutsideListener outside) {
  auto store = std::make_shared<Store>(Private{}, std::move(path), autosave, std::move(executor),
                                       std::move(observer), std::move(changed),
                                       std::move(before_write), std::move(outside));
  remove_stale_temporaries(store->path_);
  FileRead read = read_with_stamp(store->path_);
  // Not shared yet, so no lock: the registry opens stores under its own lock, and a store's
  // lock is never taken inside the registry's (change events ask the registry for a handle).
  // The watch starts last; what it tells of reaches the store through the executor.
  if (read.content.status == Status::ok) store->entries_ = std::move(read.content.entries);
  store->set_aside_first_ = needs_setting_aside(read.content.status);
  if (read.stamp.exists) store->known_ = KnownFile(read.stamp, read.bytes);
  store->watch_folder();
  return store;
}

Store::~Store() {
  // No other holder is left, so the flags need no lock; a timer completion that is still
  // queued finds the store gone and does nothing.
  const bool was_pending = cancel_autosave();
  watch_.reset();
  if (was_pending || unsaved_) (void)write(WriteKind::exit);
  if (release_hook_) release_hook_();
}

std::pair<Store::Json, bool> Store::get(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return {Json(nullptr), false};
  return {*it, true};
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(entries_mutex_);
  return entries_.contains(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [key, value] : entries_.items()) out.push_back(key);
  return out;
}

std::vector<Store::Json> Store::values() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<Json> out;
  out.reserve(entries_.size());
  for (const Json& value : entries_) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, Store::Json>> Store::entries() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<std::pair<std::string, Json>> out;
  out.reserve(entries_.size());
  for (const auto& [key, value] : entries_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t Store::size() const {
  std::lock_guard lock(entries_mutex_);
  return entries_.size();
}

Result<void> Store::set(const std::string& key, Json value, std::optional<std::uint64_t> seen) {
  // The value sits one level down in the file's object.
  if (!json_within_nesting(value, kJsonNestingLimit - 1))
    return Error{"the value is " + nesting_error_text(kJsonNestingLimit - 1)};
  {
    std::lock_guard lock(entries_mutex_);
    if (seen && *seen < outside_version_) return Error{kNotSeenText};
    if (!seen && taken_in_) set_without_seeing_ = true;
    Json& stored = entries_[key];
    stored = std::move(value);
    unsaved_ = true;
    report_change(key, &stored);
  }
  schedule_autosave();
  return {};
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(entries_mutex_);
    if (entries_.erase(key) == 0) return false;
    unsaved_ = true;
    report_change(key, nullptr);
  }
  schedule_autosave();
  return true;
}

std::vector<std::string> Store::clear() {
  std::vector<std::string> removed;
  {
    std::lock_guard lock(entries_mutex_);
    for (const auto& [key, value] : entries_.items()) removed.push_back(key);
    entries_ = Json::object();
    unsaved_ = unsaved_ || !removed.empty();
    for (const std::string& key : removed) report_change(key, nullptr);
  }
  schedule_autosave();
  return removed;
}

Result<void> Store::reload(bool replace_all) {
  FileRead read = read_with_stamp(path_);
  StoreFileContent& content = read.content;
  std::lock_guard lock(entries_mutex_);
  set_aside_first_ = needs_setting_aside(content.status);
  if (content.status != Status::ok) return Error{content.error};
  known_ = KnownFile(read.stamp, read.bytes);
  unreadable_.reset();
  if (replace_all) {
    entries_ = std::move(content.entries);
    unsaved_ = false;
    return {};
  }
  const std::size_t file_members = content.entries.size();
  for (auto& [key, value] : content.entries.items()) entries_[key] = std::move(value);
  // Keys the file lacks stay in memory only, until the next write.
  if (entries_.size() != file_members) unsaved_ = true;
  return {};
}

Result<void> Store::save() {
  cancel_autosave();
  return write(WriteKind::save);
}

Result<void> Store::write_if_needed() {
  const bool was_pending = cancel_autosave();
  bool needed = false;
  {
    std::lock_guard lock(entries_mutex_);
    // A file that could not be read is replaced (after it was set aside) at the latest here.
    needed = was_pending || unsaved_ || set_aside_first_ || file_missing();
  }
  // A change that lands between the check and the write is written with it.
  return needed ? write(WriteKind::exit) : Result<void>{};
}

bool Store::file_missing() const {
  platform::FileInfo info;
  return platform::is_not_found(platform::status_of(path_, info));
}

void Store::report_change(const std::string& key, const Json* value, bool outside) const {
  if (changed_) changed_(*this, key, value, outside);
}

void Store::schedule_autosave() {
  if (!autosave_) return;
  if (*autosave_ == Delay::zero()) {
    (void)write(WriteKind::autosave);  // a failure reaches no one; the entries stay in memory
    return;
  }
  std::lock_guard lock(pending_mutex_);
  deadline_ = std::chrono::steady_clock::now() + *autosave_;
  if (pending_) return;  // the running wait sees the later deadline and waits again
  pending_ = true;
  arm_timer_locked();
}

void Store::arm_timer_locked() {
  timer_.expires_at(deadline_);
  timer_.async_wait([weak = weak_from_this(), generation = ++generation_](const std::error_code&) {
    if (auto self = weak.lock()) self->on_timer(generation);
  });
}

void Store::on_timer(std::uint64_t generation) {
  {
    std::lock_guard lock(pending_mutex_);
    if (!pending_ || generation != generation_) return;  // cancelled, or an older wait
    if (std::chrono::steady_clock::now() < deadline_) {
      arm_timer_locked();  // changes came in meanwhile: wait the whole delay from the last one
      return;
    }
    pending_ = false;
  }
  (void)write(WriteKind::autosave);
}

bool Store::cancel_autosave() {
  std::lock_guard lock(pending_mutex_);
  const bool was_pending = pending_;
  pending_ = false;
  timer_.cancel();
  return was_pending;
}

std::filesystem::path Store::writers_lock(const std::filesystem::path& file) {
  std::filesystem::path name = ".";
  name += file.filename();  // not its text, which Windows would read back in its code page
  name += ".lock";
  return file.parent_path() / name;
}

Result<void> Store::write(WriteKind kind) {
  std::lock_guard lock(entries_mutex_);
  // Held from the look to the rename: another window's write lands before the look or after
  // the rename, never in between. The first write makes the folder.
  auto writers = [&]() -> Result<platform::FileLock> {
    if (const int error = platform::make_folders(path_.parent_path())) return os_error(error);
    return platform::FileLock::acquire(writers_lock(path_), copy_mode_of(path_));
  }();
  if (!writers) {
    const Result<void> failed = writers.error();
    if (observer_) observer_(failed);
    return failed;
  }
  const Look look = look_outside_locked();
  switch (look.found) {
    case Found::unchanged:
    case Found::conflict:
      break;
    case Found::taken_in:
      return {};  // the file holds exactly this store's entries now
    case Found::uncopied:
      return Error{look.detail};
    case Found::unreadable:
      if (kind == WriteKind::save && unreadable_refused_) {
        set_aside_first_ = true;  // the user was told and saves: the file goes aside, not away
        break;
      }
      if (kind == WriteKind::save) {
        unreadable_refused_ = true;
        return Error{kUnreadableOutsideText};
      }
      if (kind == WriteKind::exit && unsaved_) keep_own_version_locked();
      return {};
  }
  if (conflict_copy_ && kind != WriteKind::exit) {
    // The other version is safe in its copy and the listener merges it before the next save;
    // at exit no one is left to merge, so this store's version is written over it.
    if (kind == WriteKind::autosave) return {};
    return Error{kChangedOutsideText + std::exchange(conflict_copy_, std::nullopt)->string()};
  }
  if (set_without_seeing_ && unsaved_) {
    // A change made without a look at the version taken in: that version is kept first.
    FileRead read = read_with_stamp(path_);
    if (read.content.status == Status::ok && known_.hash() == content_hash(read.bytes)) {
      const Look kept = keep_other_version_locked(read.bytes, read.content.entries);
      if (kept.found == Found::uncopied) return Error{kept.detail};
    }
  }
  return write_locked();
}

Store::Look Store::look_outside_locked() {
  const FileStamp now = stamp_of(path_);
  if (!known_.may_differ(now)) return {};
  if (!now.exists) {
    // Removed by someone else: there is nothing to take in, and nothing a write would lose.
    known_ = KnownFile();
    unreadable_.reset();
    return {};
  }
  FileRead read = read_with_stamp(path_);
  if (read.content.status == Status::missing) {
    known_ = KnownFile();
    unreadable_.reset();
    return {};
  }
  if (known_.stamp().exists && content_hash(read.bytes) == known_.hash()) {
    known_ = KnownFile(read.stamp, read.bytes);  // touched, or rewritten with the same bytes
    unreadable_.reset();
    return {};
  }
  if (read.content.status != Status::ok) {
    if (unreadable_ != read.stamp) {
      unreadable_ = read.stamp;
      unreadable_refused_ = false;
      if (outside_) outside_(*this, {Outside::Kind::unreadable, {}, nullptr, read.content.error});
    }
    return {Found::unreadable, {}};
  }
  unreadable_.reset();
  if (!unsaved_) {
    known_ = KnownFile(read.stamp, read.bytes);
    set_aside_first_ = false;
    take_in_locked(std::move(read.content.entries));
    return {Found::taken_in, {}};
  }
  Look look = keep_other_version_locked(read.bytes, read.content.entries);
  if (look.found == Found::conflict) {
    known_ = KnownFile(read.stamp, read.bytes);  // kept safe: a later write may replace it
    conflict_copy_ = look.detail;
  }
  return look;
}

void Store::take_in_locked(Json entries) {
  ++outside_version_;
  taken_in_ = true;
  const Json before = std::exchange(entries_, std::move(entries));
  for (const auto& [key, value] : entries_.items()) {
    const auto old = before.find(key);
    if (old == before.end() || *old != value) report_change(key, &value, true);
  }
  for (const auto& [key, value] : before.items())
    if (!entries_.contains(key)) report_change(key, nullptr, true);
}

Store::Look Store::keep_other_version_locked(std::string_view bytes, const Json& entries) {
  auto copy = keep_conflict_copy(path_, bytes);
  if (!copy) {
    std::fprintf(stderr, "flipledger: the store file %s was changed by another program; it could not be kept: %s\n",
                 path_.string().c_str(), copy.error().text.c_str());
    return {Found::uncopied, copy.error().text};
  }
  std::fprintf(stderr, "flipledger: the store file %s was changed by another program; that version was kept as %s\n",
               path_.string().c_str(), copy->string().c_str());
  ++outside_version_;
  if (outside_) outside_(*this, {Outside::Kind::conflict, *copy, &entries, {}});
  return {Found::conflict, copy->string()};
}

void Store::keep_own_version_locked() {
  buffer_.clear();
  append_layout(buffer_, entries_);
  auto copy = keep_conflict_copy(path_, buffer_);
  if (copy) unsaved_ = false;  // kept: the release after the exit need not keep it again
  if (copy)
    std::fprintf(stderr, "flipledger: the store file %s cannot be read and was left as it is; this program's version was kept as %s\n",
                 path_.string().c_str(), copy->string().c_str());
  else
    std::fprintf(stderr, "flipledger: the store file %s cannot be read and was left as it is; this program's version could not be kept: %s\n",
                 path_.string().c_str(), copy.error().text.c_str());
}

void Store::check_outside() {
  std::lock_guard lock(entries_mutex_);
  (void)look_outside_locked();
}

void Store::watch_folder() {
  auto changed = [weak = weak_from_this(), name = path_.filename().string()](const std::string& file) {
    if (!file.empty() && file != name) return;
    if (auto self = weak.lock()) self->file_touched();
  };
  watch_ = platform::FolderWatch::start(path_.parent_path(), check_timer_.get_executor(), std::move(changed));
}

void Store::file_touched() {
  std::lock_guard lock(check_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!check_pending_) {
    check_pending_ = true;
    check_first_ = now;
  }
  check_deadline_ = std::min(now + kCheckQuiet, check_first_ + kLongestCheckWait);
  check_timer_.expires_at(check_deadline_);
  check_timer_.async_wait([weak = weak_from_this(), generation = ++check_generation_](const std::error_code&) {
    if (auto self = weak.lock()) self->on_check_timer(generation);
  });
}

void Store::on_check_timer(std::uint64_t generation) {
  {
    std::lock_guard lock(check_mutex_);
    if (generation != check_generation_) return;  // a later change restarted the wait
    check_pending_ = false;
  }
  check_outside();
}

Result<void> Store::keep_replaced_locked(std::string_view replaced) {
  if (known_.stamp().exists && content_hash(replaced) == known_.hash()) return {};
  // Written by something that does not take the writers' lock, after the look.
  StoreFileContent content = parse_store_file(std::string(replaced));
  const Look kept = keep_other_version_locked(replaced, content.entries);
  if (kept.found == Found::uncopied) return Error{kept.detail};
  return {};
}

Result<void> Store::write_locked() {
  if (before_write_) before_write_(path_);
  Result<void> result = [&]() -> Result<void> {
    if (set_aside_first_) {
      auto aside = set_file_aside(path_);
      if (!aside) return aside.error();
      if (*aside)
        std::fprintf(stderr, "flipledger: the store file %s could not be read; it was kept as %s\n",
                     path_.string().c_str(), aside->value().string().c_str());
      set_aside_first_ = false;
    }
    buffer_.clear();
    append_layout(buffer_, entries_);
    return replace_file_durably(path_, buffer_,
                                [this](std::string_view replaced) { return keep_replaced_locked(replaced); });
  }();
  if (result) {
    unsaved_ = false;
    taken_in_ = false;
    set_without_seeing_ = false;
    known_ = KnownFile(stamp_of(path_), buffer_);
    unreadable_.reset();
    unreadable_refused_ = false;
    if (!watch_) watch_folder();  // the write may have made the folder
  }
  if (observer_) observer_(result);
  return result;
}

}  // namespace flipledger::store
