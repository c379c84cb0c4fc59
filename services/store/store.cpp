#include "store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "durable_file.h"
#include "json_nesting.h"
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

}  // namespace

Store::Store(Private, std::filesystem::path path, std::optional<Delay> autosave,
             asio::any_io_executor executor, WriteObserver observer, ChangeListener changed,
             BeforeWrite before_write)
    : path_(std::move(path)),
      autosave_(autosave ? std::optional<Delay>(std::clamp(*autosave, Delay::zero(), kLongestDelay))
                         : std::nullopt),
      observer_(std::move(observer)),
      changed_(std::move(changed)),
      before_write_(std::move(before_write)),
      timer_(std::move(executor)) {}

std::shared_ptr<Store> Store::open(std::filesystem::path path, std::optional<Delay> autosave,
                                   asio::any_io_executor executor, WriteObserver observer,
                                   ChangeListener changed, BeforeWrite before_write) {
  auto store = std::make_shared<Store>(Private{}, std::move(path), autosave, std::move(executor),
                                       std::move(observer), std::move(changed),
                                       std::move(before_write));
  remove_stale_temporaries(store->path_);
  StoreFileContent content = read_store_file(store->path_);
  if (content.status == Status::ok) store->entries_ = std::move(content.entries);
  store->set_aside_first_ = needs_setting_aside(content.status);
  return store;
}

Store::~Store() {
  // No other holder is left, so the flags need no lock; a timer completion that is still
  // queued finds the store gone and does nothing.
  const bool was_pending = cancel_autosave();
  if (was_pending || unsaved_) (void)write();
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

Result<void> Store::set(const std::string& key, Json value) {
  // The value sits one level down in the file's object.
  if (!json_within_nesting(value, kJsonNestingLimit - 1))
    return Error{"the value is " + nesting_error_text(kJsonNestingLimit - 1)};
  {
    std::lock_guard lock(entries_mutex_);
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
  StoreFileContent content = read_store_file(path_);
  std::lock_guard lock(entries_mutex_);
  set_aside_first_ = needs_setting_aside(content.status);
  if (content.status != Status::ok) return Error{content.error};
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
  return write();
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
  return needed ? write() : Result<void>{};
}

bool Store::file_missing() const {
  struct stat info {};
  return ::stat(path_.c_str(), &info) != 0 && errno == ENOENT;
}

void Store::report_change(const std::string& key, const Json* value) const {
  if (changed_) changed_(*this, key, value);
}

void Store::schedule_autosave() {
  if (!autosave_) return;
  if (*autosave_ == Delay::zero()) {
    (void)write();  // an autosave failure reaches no one; the entries stay in memory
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
  (void)write();
}

bool Store::cancel_autosave() {
  std::lock_guard lock(pending_mutex_);
  const bool was_pending = pending_;
  pending_ = false;
  timer_.cancel();
  return was_pending;
}

Result<void> Store::write() {
  std::lock_guard lock(entries_mutex_);
  if (before_write_) before_write_(path_);
  Result<void> result = [&]() -> Result<void> {
    if (set_aside_first_) {
      auto aside = set_file_aside(path_);
      if (!aside) return aside.error();
      if (*aside)
        std::fprintf(stderr, "flipledger: the store file %s could not be read; it was kept as %s\n",
                     path_.c_str(), aside->value().c_str());
      set_aside_first_ = false;
    }
    buffer_.clear();
    append_layout(buffer_, entries_);
    return replace_file_durably(path_, buffer_);
  }();
  if (result) unsaved_ = false;
  if (observer_) observer_(result);
  return result;
}

}  // namespace flipledger::store
