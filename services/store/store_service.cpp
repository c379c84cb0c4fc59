#include "store_service.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/args.h"
#include "bridge/call_task.h"
#include "bridge/resource_table.h"
#include "bridge/serial_queue.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "store.h"
#include "store_registry.h"

namespace flipledger::store {
namespace {

using bridge::Invocation;
using bridge::Json;
using bridge::Reply;

constexpr Store::Delay kDefaultAutosave{100};
constexpr char kChangeEvent[] = "store://change";
constexpr char kConflictEvent[] = "store://conflict";
constexpr char kUnreadableEvent[] = "store://unreadable";
// A read answered where the call arrives copies and writes out its answer there, on the main
// thread: only answers of about this many bytes at most are made there.
constexpr std::size_t kAnswerHereBytes = 16 * 1024;

// Whether `value`, written out, takes about `budget` bytes at most; looks no further than that.
bool fits(const Json& value, std::size_t& budget) {
  const std::size_t cost = 8 + (value.is_string() ? value.get_ref<const std::string&>().size() : 0);
  if (cost > budget) return false;
  budget -= cost;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key.size() > budget) return false;
      budget -= key.size();
      if (!fits(member, budget)) return false;
    }
  } else if (value.is_array()) {
    for (const Json& member : value)
      if (!fits(member, budget)) return false;
  }
  return true;
}

// The reads that never wait on anything but the entries: what each answers, and whether that
// answer is small enough to be made on the main thread.
struct Read {
  bool needs_key;
  bool (*small)(const Json& entries, const std::string& key);
  Json (*answer)(const Json& entries, const std::string& key);
};

const std::map<std::string, Read, std::less<>>& reads() {
  static const std::map<std::string, Read, std::less<>> table = {
      {"get",
       {true,
        [](const Json& entries, const std::string& key) {
          const auto it = entries.find(key);
          std::size_t budget = kAnswerHereBytes;
          return it == entries.end() || fits(*it, budget);
        },
        [](const Json& entries, const std::string& key) {
          const auto it = entries.find(key);
          if (it == entries.end()) return Json::array({nullptr, false});
          return Json::array({*it, true});
        }}},
      {"has",
       {true, [](const Json&, const std::string&) { return true; },
        [](const Json& entries, const std::string& key) { return Json(entries.contains(key)); }}},
      {"keys",
       {false,
        [](const Json& entries, const std::string&) {
          std::size_t bytes = 0;
          for (const auto& [key, value] : entries.items())
            if ((bytes += key.size() + 8) > kAnswerHereBytes) return false;
          return true;
        },
        [](const Json& entries, const std::string&) {
          Json keys = Json::array();
          for (const auto& [key, value] : entries.items()) keys.push_back(key);
          return keys;
        }}},
      {"length",
       {false, [](const Json&, const std::string&) { return true; },
        [](const Json& entries, const std::string&) { return Json(entries.size()); }}},
  };
  return table;
}

// Counts a store call from the moment it is queued until its work is done.
class Queued {
 public:
  explicit Queued(std::atomic<std::size_t>& count) : count_(count) { count_.fetch_add(1, std::memory_order_relaxed); }
  Queued(const Queued&) = delete;
  Queued& operator=(const Queued&) = delete;
  ~Queued() { count_.fetch_sub(1, std::memory_order_release); }

 private:
  std::atomic<std::size_t>& count_;
};

// `options.autosaveMs`: a whole number of milliseconds, or false for none; true or absent
// gives the default.
Result<std::optional<Store::Delay>> autosave_option(const Invocation& call) {
  auto options = bridge::optional_arg<Json>(call, "options");
  if (!options) return options.error();
  const auto invalid = [&](const Error& error) {
    return Error{bridge::invalid_args_text(call.command, "options", error.text)};
  };
  if (!*options) return std::optional(kDefaultAutosave);
  const Json& object = **options;
  if (!object.is_object()) return invalid(bridge::type_error(object, "a map"));
  const auto it = object.find("autosaveMs");
  if (it == object.end() || it->is_null() || *it == true) return std::optional(kDefaultAutosave);
  if (*it == false) return std::optional<Store::Delay>{};
  auto ms = bridge::ArgReader<std::uint64_t>::read(*it);
  if (!ms) return invalid(ms.error());
  const auto longest = static_cast<std::uint64_t>(std::numeric_limits<Store::Delay::rep>::max());
  return std::optional(Store::Delay(static_cast<Store::Delay::rep>(std::min(*ms, longest))));
}

}  // namespace

struct StoreService::State : std::enable_shared_from_this<State> {
  FolderResolver folder;
  Store::BeforeWrite before_write;
  bridge::HostContext* host = nullptr;
  StoreRegistry registry;
  // Every store call that is not answered where it arrives runs here, one after another in
  // the order the calls came, so a call sees the changes of every earlier one.
  std::once_flag queue_made;
  std::optional<bridge::SerialQueue> queue;
  // Calls given to the queue whose work is not done yet.
  std::atomic<std::size_t> queued{0};

  bridge::SerialQueue& calls() {
    std::call_once(queue_made, [this] { queue.emplace(host->executor()); });
    return *queue;
  }

  using Operation = Result<Json> (State::*)(Invocation&);
  using StoreOperation = Result<Json> (State::*)(Store&, Invocation&);

  static const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = {
        {"load", &State::load},
        {"find", &State::find},
        {"set", &State::on_store<&State::set>},
        {"delete", &State::on_store<&State::remove>},
        {"clear", &State::on_store<&State::clear>},
        {"reset", &State::on_store<&State::clear>},
        {"values", &State::on_store<&State::values>},
        {"entries", &State::on_store<&State::entries>},
        {"reload", &State::on_store<&State::reload>},
        {"save", &State::on_store<&State::save>},
    };
    return table;
  }

  Result<std::filesystem::path> resolve(const std::string& file_name) const {
    const std::filesystem::path name = platform::path_from_utf8(file_name);
    if (name.is_absolute()) return name;
    auto base = folder ? folder() : std::nullopt;
    if (!base) return Error{"unknown path"};
    return *base / name;
  }

  // An operation on the store named by the call's `handle`.
  template <StoreOperation operation>
  Result<Json> on_store(Invocation& call) {
    auto handle = bridge::arg<std::uint32_t>(call, "handle");
    if (!handle) return handle.error();
    auto store = host->resources().get_as<Store>(*handle);
    if (!store) return Error{bridge::ResourceTable::invalid_id_text(*handle)};
    return (this->*operation)(*store, call);
  }

  // A read of the store named by the call's `handle`. Without `wait`, nothing when the answer
  // cannot be made at once: the entries are held by a write, or the answer is large.
  std::optional<Result<Json>> read(const Read& read, Invocation& call, bool wait) {
    auto handle = bridge::arg<std::uint32_t>(call, "handle");
    if (!handle) return handle.error();
    auto store = host->resources().get_as<Store>(*handle);
    if (!store) return Error{bridge::ResourceTable::invalid_id_text(*handle)};
    std::string key;
    if (read.needs_key) {
      auto given = bridge::arg<std::string>(call, "key");
      if (!given) return given.error();
      key = std::move(*given);
    }
    std::optional<Json> answer;
    const bool ran = store->read_entries(
        [&](const Json& entries) {
          if (wait || read.small(entries, key)) answer = read.answer(entries, key);
        },
        wait);
    if (!ran || !answer) return std::nullopt;
    return std::move(*answer);
  }

  Json event_payload(const Store& store) const {
    const auto handle = registry.handle_of(store, host->resources());
    Json payload = Json::object();
    payload["path"] = platform::utf8_of(store.path());
    payload["resourceId"] = handle ? Json(*handle) : Json(nullptr);
    return payload;
  }

  // Runs with the store's entries lock held, so events leave in the order of the changes. A
  // change that came in with another writer's version says so, with the version's number.
  void notify(const Store& store, const std::string& key, const Json* value, bool outside) {
    Json payload = event_payload(store);
    payload["key"] = key;
    payload["value"] = value ? *value : Json(nullptr);
    payload["exists"] = value != nullptr;
    if (outside) {
      payload["outside"] = true;
      payload["version"] = store.outside_version();
    }
    host->emit(kChangeEvent, payload);
  }

  // Another writer's version that the store could not take in: kept as a conflict copy (with
  // its entries, for the page to merge), or unreadable for now.
  void notify_outside(const Store& store, const Store::Outside& found) {
    Json payload = event_payload(store);
    if (found.kind == Store::Outside::Kind::conflict) {
      payload["copy"] = platform::utf8_of(found.copy);
      payload["entries"] = found.entries ? *found.entries : Json::object();
      payload["version"] = store.outside_version();
      host->emit(kConflictEvent, payload);
    } else {
      payload["error"] = found.error;
      host->emit(kUnreadableEvent, payload);
    }
  }

  Result<Json> load(Invocation& call) {
    auto file_name = bridge::arg<std::string>(call, "fileName");
    if (!file_name) return file_name.error();
    auto autosave = autosave_option(call);
    if (!autosave) return autosave.error();
    auto path = resolve(*file_name);
    if (!path) return path.error();
    auto executor = host->executor();
    // A store may outlive the service (the host's handle table holds it); once the service is
    // gone, its changes reach no one.
    Store::ChangeListener changed = [weak = weak_from_this()](const Store& store, const std::string& key,
                                                              const Json* value, bool outside) {
      if (auto self = weak.lock()) self->notify(store, key, value, outside);
    };
    Store::OutsideListener outside = [weak = weak_from_this()](const Store& store,
                                                               const Store::Outside& found) {
      if (auto self = weak.lock()) self->notify_outside(store, found);
    };
    return Json(registry.open(*path, host->resources(), [&](const std::filesystem::path& normalised) {
      return Store::open(normalised, *autosave, executor, {}, std::move(changed), before_write,
                         std::move(outside));
    }));
  }

  Result<Json> find(Invocation& call) {
    auto file_name = bridge::arg<std::string>(call, "fileName");
    if (!file_name) return file_name.error();
    auto path = resolve(*file_name);
    if (!path) return path.error();
    const auto handle = registry.find(*path, host->resources());
    return handle ? Json(*handle) : Json(nullptr);
  }

  Result<Json> set(Store& store, Invocation& call) {
    auto key = bridge::arg<std::string>(call, "key");
    if (!key) return key.error();
    auto seen = bridge::optional_arg<std::uint64_t>(call, "seen");
    if (!seen) return seen.error();
    auto value = bridge::take_arg(call, "value");
    if (!value) return value.error();
    auto stored = store.set(*key, std::move(*value), *seen);
    if (!stored) {
      if (stored.error().text == kNotSeenText) return stored.error();
      return Error{bridge::invalid_args_text(call.command, "value", stored.error().text)};
    }
    return Json(nullptr);
  }

  Result<Json> remove(Store& store, Invocation& call) {
    auto key = bridge::arg<std::string>(call, "key");
    if (!key) return key.error();
    return Json(store.remove(*key));
  }

  // `clear`, and `reset`: a store has no default values to return to.
  Result<Json> clear(Store& store, Invocation&) {
    store.clear();
    return Json(nullptr);
  }

  Result<Json> values(Store& store, Invocation&) { return Json(store.values()); }

  Result<Json> entries(Store& store, Invocation&) {
    Json out = Json::array();
    for (auto& [key, value] : store.entries())
      out.push_back(Json::array({Json(std::move(key)), std::move(value)}));
    return out;
  }

  Result<Json> reload(Store& store, Invocation& call) {
    auto replace_all = bridge::optional_arg<bool>(call, "replaceAll");
    if (!replace_all) return replace_all.error();
    auto reloaded = store.reload(replace_all->value_or(false));
    if (!reloaded) return reloaded.error();
    return Json(nullptr);
  }

  Result<Json> save(Store& store, Invocation&) {
    auto saved = store.save();
    if (!saved) return saved.error();
    return Json(nullptr);
  }
};

StoreService::StoreService(FolderResolver folder, Store::BeforeWrite before_write)
    : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->before_write = std::move(before_write);
}

StoreService::~StoreService() = default;

void StoreService::setup(bridge::HostContext& host) { state_->host = &host; }

namespace {

Reply reply_of(Result<Json> result) {
  return result ? Reply::value(std::move(result.value())) : Reply::error(result.error().text);
}

}  // namespace

bool StoreService::handle(Invocation call, bridge::Respond respond) {
  State& state = *state_;
  const auto& operations = State::operations();
  const auto operation = operations.find(call.operation);
  const auto read = reads().find(call.operation);
  if (operation == operations.end() && read == reads().end()) return false;

  // A read with no earlier call still queued is answered here and now, from the entries in
  // memory: without the hop to a worker and back. It waits for nothing; when it would have to
  // (a write holds the entries) or its answer is large, it is queued like any other call.
  if (read != reads().end() && state.queued.load(std::memory_order_acquire) == 0) {
    bool queue_it = false;
    bridge::run_call_task(respond, [&](const bridge::Respond& answer) {
      auto result = state.read(read->second, call, false);
      if (!result) {
        queue_it = true;
        return;
      }
      answer(reply_of(std::move(*result)));
    });
    if (!queue_it) return true;
  }

  auto queued = std::make_shared<Queued>(state.queued);
  bridge::CallTask task = [state = state_, queued = std::move(queued),
                           operation = operation == operations.end() ? nullptr : operation->second,
                           read = read == reads().end() ? nullptr : &read->second,
                           call = std::move(call)](const bridge::Respond& respond) mutable {
    auto result = operation ? ((*state).*operation)(call) : *state->read(*read, call, true);
    queued.reset();  // done: a read that comes now sees what this call did
    respond(reply_of(std::move(result)));
  };
  state.calls().post([respond = std::move(respond), task = std::move(task)] { bridge::run_call_task(respond, task); });
  return true;
}

void StoreService::on_exit() {
  for (const auto& store : state_->registry.open_stores()) (void)store->write_if_needed();
}

StoreService::FolderResolver app_data_folder(std::string identifier) {
  return [identifier = std::move(identifier)]() -> std::optional<std::filesystem::path> {
    auto root = platform::app_data_root();
    if (!root) return std::nullopt;
    return *root / identifier;
  };
}

}  // namespace flipledger::store
