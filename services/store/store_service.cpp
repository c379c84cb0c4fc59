#include "store_service.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "bridge/args.h"
#include "bridge/call_task.h"
#include "bridge/resource_table.h"
#include "platform/folders.h"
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

  using Operation = Result<Json> (State::*)(Invocation&);
  using StoreOperation = Result<Json> (State::*)(Store&, Invocation&);

  static const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = {
        {"load", &State::load},
        {"find", &State::find},
        {"get", &State::on_store<&State::get>},
        {"set", &State::on_store<&State::set>},
        {"has", &State::on_store<&State::has>},
        {"delete", &State::on_store<&State::remove>},
        {"clear", &State::on_store<&State::clear>},
        {"reset", &State::on_store<&State::clear>},
        {"keys", &State::on_store<&State::keys>},
        {"values", &State::on_store<&State::values>},
        {"entries", &State::on_store<&State::entries>},
        {"length", &State::on_store<&State::length>},
        {"reload", &State::on_store<&State::reload>},
        {"save", &State::on_store<&State::save>},
    };
    return table;
  }

  Result<std::filesystem::path> resolve(const std::string& file_name) const {
    std::filesystem::path name(file_name);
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

  Json event_payload(const Store& store) const {
    const auto handle = registry.handle_of(store, host->resources());
    Json payload = Json::object();
    payload["path"] = store.path().string();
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
      payload["copy"] = found.copy.string();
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

  Result<Json> get(Store& store, Invocation& call) {
    auto key = bridge::arg<std::string>(call, "key");
    if (!key) return key.error();
    auto [value, exists] = store.get(*key);
    return Json::array({std::move(value), exists});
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

  Result<Json> has(Store& store, Invocation& call) {
    auto key = bridge::arg<std::string>(call, "key");
    if (!key) return key.error();
    return Json(store.has(*key));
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

  Result<Json> keys(Store& store, Invocation&) { return Json(store.keys()); }

  Result<Json> values(Store& store, Invocation&) { return Json(store.values()); }

  Result<Json> entries(Store& store, Invocation&) {
    Json out = Json::array();
    for (auto& [key, value] : store.entries())
      out.push_back(Json::array({Json(std::move(key)), std::move(value)}));
    return out;
  }

  Result<Json> length(Store& store, Invocation&) { return Json(store.size()); }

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

bool StoreService::handle(Invocation call, bridge::Respond respond) {
  const auto& operations = State::operations();
  const auto it = operations.find(call.operation);
  if (it == operations.end()) return false;
  bridge::post_call_task(state_->host->executor(), std::move(respond),
                         [state = state_, operation = it->second,
                          call = std::move(call)](const bridge::Respond& respond) mutable {
                           auto result = ((*state).*operation)(call);
                           respond(result ? Reply::value(std::move(result.value()))
                                          : Reply::error(result.error().text));
                         });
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
