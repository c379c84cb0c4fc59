/*
 * Looks up each call in a table of free functions and runs the match as a task on the host's
 * executor, which sends a single reply. The task holds the shared, const settings and a function
 * pointer rather than the service, so it does not need the service object once queued. Failures
 * come back as Result and become error replies, as do standard exceptions. setup must come before
 * handle, which reaches the executor through host_. News of a failed daily copy goes another way,
 * as an event sent through the shared Teller.
 */
#include "backup_service.h"

#include <atomic>
#include <exception>
#include <map>

#include <asio/post.hpp>

#include "backup_copies.h"
#include "bridge/args.h"
#include "store_registry.h"

namespace flipledger::backup {

struct BackupService::Settings {
  DailyBackup::FileResolver inventory;
  std::string key;
  DailyBackup::Clock clock;
  // One listing serves every `list` call, so what it holds lasts from one call to the next. The
  // const on Settings does not reach through this pointer.
  std::shared_ptr<CopyListing> listing = std::make_shared<CopyListing>();
};

// Holds the host apart from the service, so that a callback handed out before setup finds the host
// once setup has stored it. Atomic because the callback may run on another thread than setup.
struct BackupService::Teller {
  std::atomic<bridge::HostContext*> host = nullptr;
};

namespace {

constexpr char kFailedEvent[] = "backup://failed";

using bridge::Invocation;
using bridge::Json;
using Settings = BackupService::Settings;
using Operation = Result<Json> (*)(const Settings&, const Invocation&);

// An empty resolver and one that gives no file end in the same error. The path is normalised as in
// DailyBackup, so both derive the same folder from the same file.
Result<BackupFolder> folder_of(const Settings& settings) {
  auto file = settings.inventory ? settings.inventory() : std::nullopt;
  if (!file) return Error{"unknown path"};
  return BackupFolder(store::StoreRegistry::normalise(*file));
}

Result<Json> list(const Settings& settings, const Invocation&) {
  auto folder = folder_of(settings);
  if (!folder) return folder.error();
  Json out = Json::array();
  for (CopyInfo& copy : settings.listing->list(*folder, settings.key)) {
    Json entry = Json::object();
    // Carries the whole id, not just the day: a kept copy shows as "2026-01-31-142530", and
    // `restore` expects that same text back.
    entry["date"] = std::move(copy.id);
    entry["size"] = copy.bytes;
    // Both members come from one optional: a copy of an empty inventory is readable with 0 items,
    // while an unreadable one has null items and an `error` text.
    entry["readable"] = copy.items.has_value();
    entry["items"] = copy.items ? Json(*copy.items) : Json(nullptr);
    if (!copy.items) entry["error"] = std::move(copy.error);
    entry["made"] = copy.made ? Json(copy.made->time_since_epoch().count()) : Json(nullptr);
    entry["reason"] = copy.reason.empty() ? Json(nullptr) : Json(std::move(copy.reason));
    out.push_back(std::move(entry));
  }
  return out;
}

Result<Json> restore(const Settings& settings, const Invocation& call) {
  auto date = bridge::arg<std::string>(call, "date");
  if (!date) return date.error();
  // Must come before a path is built from the text, since copy_path takes only ids. "2026-02-30"
  // has the right form but is refused because no such date exists.
  if (!date_of_copy(*date))
    return Error{bridge::invalid_args_text(call.command, "date", "expected a backup's date")};
  auto folder = folder_of(settings);
  if (!folder) return folder.error();
  return read_copy(*folder, *date, settings.key);
}

// Keeps the inventory the page holds (`inventory`), or without it the store file as it is now,
// as a copy of this moment under a name no other copy has; the copy's id, or null when there is
// no file to keep. `reason` (is_keep_reason) says why, for the listing.
Result<Json> keep(const Settings& settings, const Invocation& call) {
  // Two layers: the Result fails when the argument has the wrong type, and the optional inside it
  // is empty when the argument was left out.
  auto inventory = bridge::optional_arg<Json>(call, "inventory");
  if (!inventory) return inventory.error();
  auto reason = bridge::optional_arg<std::string>(call, "reason");
  if (!reason) return reason.error();
  if (*reason && !is_keep_reason(**reason))
    return Error{bridge::invalid_args_text(call.command, "reason", "expected \"import\" or \"restore\"")};
  auto folder = folder_of(settings);
  if (!folder) return folder.error();
  const auto failed = [](const std::string& why) { return Error{"the inventory could not be kept: " + why}; };
  std::optional<CopySource> source;
  if (*inventory) {
    auto held = file_holding(*folder, settings.key, **inventory);
    if (!held) return failed(held.error().text);
    // Kept only when a restore could give it back.
    if (auto items = count_items(held->bytes, settings.key); !items) return failed(items.error().text);
    source = std::move(*held);
  } else {
    auto current = current_file(*folder);
    if (!current) return failed(current.error().text);
    source = std::move(*current);
  }
  // Only the branch that reads the current file can leave this empty; an inventory sent by the
  // page has always set it.
  if (!source) return Json(nullptr);
  // Cut down to whole seconds, as the id has no finer part: 14:25:30.9 gives "-142530".
  const std::string id = moment_id(std::chrono::floor<std::chrono::seconds>(settings.clock()));
  auto kept = keep_copy(*folder, id, *source, settings.key, reason->value_or(""));
  if (!kept) return failed(kept.error().text);
  // The id comes from keep_copy, as it can differ from `id` when another copy was kept in the same
  // second.
  return Json(*kept);
}

const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"list", &list},
      {"restore", &restore},
      {"keep", &keep},
  };
  return table;
}

}  // namespace

BackupService::BackupService(DailyBackup::FileResolver inventory, std::string key,
                             DailyBackup::Clock clock)
    : settings_(std::make_shared<const Settings>(
          Settings{std::move(inventory), std::move(key), std::move(clock)})),
      teller_(std::make_shared<Teller>()) {}

void BackupService::setup(bridge::HostContext& host) {
  host_ = &host;
  teller_->host = &host;
}

// The callback holds the Teller weakly, so it does not prolong its life. A failed lock means the
// service is gone, and a null host means setup has not run; the text is dropped in both cases.
DailyBackup::Failed BackupService::failure_teller() const {
  return [weak = std::weak_ptr<Teller>(teller_)](const std::string& text) {
    const auto teller = weak.lock();
    bridge::HostContext* host = teller ? teller->host.load() : nullptr;
    if (host) host->emit(kFailedEvent, Json{{"error", text}});
  };
}

bool BackupService::handle(Invocation call, bridge::Respond respond) {
  const auto it = operations().find(call.operation);
  // Checked before `call` and `respond` are moved from, so on false the caller's `respond` has not
  // been used.
  if (it == operations().end()) return false;
  asio::post(host_->executor(), [settings = settings_, operation = it->second,
                                 call = std::move(call), respond = std::move(respond)] {
    bridge::Reply reply;
    try {
      auto result = operation(*settings, call);
      reply = result ? bridge::Reply::value(std::move(result.value()))
                     : bridge::Reply::error(result.error().text);
    } catch (const std::exception& e) {
      reply = bridge::Reply::error(e.what());
    }
    // Outside the try, so an exception thrown while responding is not turned into a second reply.
    respond(std::move(reply));
  });
  return true;
}

}  // namespace flipledger::backup
