/*
 * Drives the store service through its named operations with JSON arguments, and checks the
 * replies, the events that reach a fake host and the files left on disk. A test usually loads a
 * file name to get a numeric handle and passes that handle to later operations. Where a reply does
 * not show enough, it takes the store behind the handle from the host's resource table to read its
 * delay or path, or to make it look for outside changes at a chosen moment. Error texts are
 * compared word for word, so new wording in the service must be matched here.
 */
#include "store_service.h"

#include <atomic>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "platform/path_text.h"
#include "store.h"
#include "system_text.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using bridge::Reply;
using testing::call;
using testing::json_of;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The order of the fields matters: app_folder_ is built from folder_, and service_ reads
// app_folder_ whenever it asks for the data folder. Destruction runs the other way, so the service
// goes before the host it was set up with.
class StoreServiceTest : public ::testing::Test {
 protected:
  StoreServiceTest() { service_.setup(host_); }

  // A successful call's value.
  Json ok(const std::string& operation, Json args) {
    const Reply reply = call(service_, operation, std::move(args));
    // EXPECT lets the helper go on after a failure and return the error's JSON, so the caller's
    // own comparison then reports what came back.
    EXPECT_TRUE(reply.ok) << operation << ": " << json_of(reply);
    return json_of(reply);
  }
  // A failed call's error text.
  std::string error(const std::string& operation, Json args) {
    const Reply reply = call(service_, operation, std::move(args));
    EXPECT_FALSE(reply.ok) << operation << " succeeded: " << json_of(reply);
    // A string is returned without its JSON quotes, so tests can compare plain text; any other
    // reply is dumped as JSON.
    return json_of(reply).is_string() ? json_of(reply).get<std::string>() : json_of(reply).dump();
  }
  std::uint32_t load(const std::string& file_name, Json options = nullptr) {
    Json args = {{"fileName", file_name}};
    // Null options leave the key out altogether, so load("x.json") covers a call without options,
    // not one with an explicit null.
    if (!options.is_null()) args["options"] = options;
    return ok("load", args).get<std::uint32_t>();
  }
  // The returned pointer shares ownership: a test that keeps it holds the store alive past the
  // closing of its handle.
  std::shared_ptr<Store> store(std::uint32_t handle) {
    return host_.resources().get_as<Store>(handle);
  }

  TempFolder folder_;
  // Only the path is made here, not the folder. Tests that need a file in place before loading
  // create the folder themselves.
  const fs::path app_folder_ = folder_ / "data" / "com.quorvex.flipledger";
  testing::FakeHost host_;
  StoreService service_{[this] { return std::optional(app_folder_); }};
};

TEST_F(StoreServiceTest, FirstStartOpensWithoutCreatingAnythingAndSaveCreatesTheFile) {
  const auto handle = load("inventory.json", {{"autosaveMs", 200}});
  EXPECT_FALSE(fs::exists(folder_ / "data"));
  // The answer is a pair of value and existence. A missing key gives [null, false], while a key
  // that holds null gives [null, true].
  EXPECT_EQ(ok("get", {{"handle", handle}, {"key", "inventory-data"}}), Json::parse("[null, false]"));
  EXPECT_EQ(ok("save", {{"handle", handle}}), nullptr);
  // An explicit save writes even an unchanged, empty store, and creates the missing parent folders
  // on the way.
  EXPECT_EQ(read_file(app_folder_ / "inventory.json"), "{}");
}

TEST_F(StoreServiceTest, EveryOperationAndItsChangeNotifications) {
  // Autosave is off so that the last check, that no folder has appeared, does not depend on how
  // long the test takes.
  const auto h = load("inventory.json", {{"autosaveMs", false}});
  const std::string path = platform::utf8_of(app_folder_ / "inventory.json");
  EXPECT_EQ(ok("set", {{"handle", h}, {"key", "b"}, {"value", {{"status", "x"}, {"id", "i1"}}}}),
            nullptr);
  ok("set", {{"handle", h}, {"key", "a"}, {"value", nullptr}});
  EXPECT_EQ(ok("get", {{"handle", h}, {"key", "a"}}), Json::parse("[null, true]"));
  EXPECT_EQ(ok("get", {{"handle", h}, {"key", "b"}}),
            Json::parse(R"([{"id": "i1", "status": "x"}, true])"));
  EXPECT_EQ(ok("has", {{"handle", h}, {"key", "a"}}), true);
  EXPECT_EQ(ok("has", {{"handle", h}, {"key", "zz"}}), false);
  // "b" was set before "a", and arrays compare in order, so this requires keys sorted by name, not
  // by time of insertion.
  EXPECT_EQ(ok("keys", {{"handle", h}}), Json::parse(R"(["a", "b"])"));
  EXPECT_EQ(ok("values", {{"handle", h}}), Json::parse(R"([null, {"id": "i1", "status": "x"}])"));
  EXPECT_EQ(ok("entries", {{"handle", h}}),
            Json::parse(R"([["a", null], ["b", {"id": "i1", "status": "x"}]])"));
  EXPECT_EQ(ok("length", {{"handle", h}}), 2);
  // Deleting a missing key answers false and sends no event: the expected list below has no entry
  // for "zz".
  EXPECT_EQ(ok("delete", {{"handle", h}, {"key", "zz"}}), false);
  EXPECT_EQ(ok("delete", {{"handle", h}, {"key", "a"}}), true);
  ok("set", {{"handle", h}, {"key", "c"}, {"value", 12.5}});
  EXPECT_EQ(ok("clear", {{"handle", h}}), nullptr);
  EXPECT_EQ(ok("length", {{"handle", h}}), 0);
  ok("set", {{"handle", h}, {"key", "d"}, {"value", 1}});
  EXPECT_EQ(ok("reset", {{"handle", h}}), nullptr);
  EXPECT_EQ(ok("keys", {{"handle", h}}), Json::array());

  // A set to null and a removal both carry a null value; only `exists` tells them apart, as the
  // two events for "a" show.
  const auto change = [&](const std::string& key, Json value, bool exists) {
    return std::make_pair(std::string("store://change"),
                          Json({{"path", path}, {"resourceId", h}, {"key", key},
                                {"value", std::move(value)}, {"exists", exists}}));
  };
  const std::vector<std::pair<std::string, Json>> expected = {
      change("b", {{"id", "i1"}, {"status", "x"}}, true),
      change("a", nullptr, true),
      change("a", nullptr, false),
      change("c", 12.5, true),
      change("b", nullptr, false),  // clear: one per removed key
      change("c", nullptr, false),
      change("d", 1, true),
      change("d", nullptr, false),  // reset
  };
  // The whole list is compared, so an extra, missing or reordered event fails, as does an added
  // field such as `outside` on a change made through the service.
  EXPECT_EQ(host_.events(), expected);
  EXPECT_FALSE(fs::exists(app_folder_)) << "autosave off: nothing written yet";
}

// What the page hears of another writer: changes taken in, marked as such with the version's
// number; a conflict copy with the other version's entries; a file it cannot read. A value set
// with an older version's number is refused.
TEST_F(StoreServiceTest, EventsOfChangesMadeByAnotherWriter) {
  fs::create_directories(app_folder_);
  const fs::path file = app_folder_ / "inventory.json";
  write_file(file, R"({"inventory-data": 1})");
  // The file is loaded with value 1 before anyone else writes it; the outside versions below are
  // counted from this state, which has number 0.
  const auto h = load("inventory.json", {{"autosaveMs", false}});
  const auto page_store = store(h);
  const std::string path = platform::utf8_of(file);

  // The store has no unwritten changes at this point, so the new value 2 is simply taken in and
  // announced as version 1.
  testing::replace_by_rename(file, R"({"inventory-data": 2})");
  page_store->check_outside();
  // `seen` is 1, the number just announced, so the set is accepted. The next one still says 0 and
  // is refused without an event.
  ok("set", {{"handle", h}, {"key", "inventory-data"}, {"value", 3}, {"seen", 1}});
  EXPECT_EQ(error("set", {{"handle", h}, {"key", "inventory-data"}, {"value", 4}, {"seen", 0}}), kNotSeenText);
  // Now both sides differ: the store holds an unwritten 3 and the file says 5. Neither may be
  // lost, so the store keeps 3 and the file's version goes into a copy.
  testing::replace_by_rename(file, R"({"inventory-data": 5})");
  page_store->check_outside();
  const std::string refused = error("save", {{"handle", h}});
  // The JSON breaks off after the colon, so it cannot be parsed.
  testing::replace_by_rename(file, "{\"inventory-data\": ");
  page_store->check_outside();

  const auto events = host_.events();
  // Four events in all: the check and the refused save together report the conflict once. ASSERT
  // stops the test here, since the lines below index into the list.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], std::make_pair(std::string("store://change"),
                                      Json({{"path", path}, {"resourceId", h}, {"key", "inventory-data"}, {"value", 2},
                                            {"exists", true}, {"outside", true}, {"version", 1}})));
  EXPECT_EQ(events[1].first, "store://change");  // the page's own set
  EXPECT_FALSE(events[1].second.contains("outside"));
  EXPECT_EQ(events[2].first, "store://conflict");
  const std::string copy = events[2].second.at("copy");
  // `entries` carries the file's 5, not the page's 3, and the version moves on from 1 to 2.
  EXPECT_EQ(events[2].second, Json({{"path", path}, {"resourceId", h}, {"copy", copy},
                                    {"entries", {{"inventory-data", 5}}}, {"version", 2}}));
  EXPECT_TRUE(copy.starts_with(platform::utf8_of(app_folder_ / "backups" / "inventory-conflict-"))) << copy;
  EXPECT_EQ(refused, kChangedOutsideText + copy);
  EXPECT_EQ(events[3].first, "store://unreadable");
  EXPECT_FALSE(events[3].second.at("error").get<std::string>().empty());
}

TEST_F(StoreServiceTest, OneStorePerPathAndTheFirstDelayStays) {
  const auto first = load("inventory.json", {{"autosaveMs", 200}});
  const auto second = load("inventory.json", {{"autosaveMs", 5}});
  // The second load finds the store already open and gets the same handle; its delay of 5 is
  // ignored in favour of the first 200.
  EXPECT_EQ(first, second);
  EXPECT_EQ(store(first)->autosave_delay(), std::chrono::milliseconds(200));
  const auto absolute = load(platform::utf8_of(app_folder_ / "inventory.json"));
  EXPECT_EQ(absolute, first);

  EXPECT_EQ(ok("find", {{"fileName", "inventory.json"}}), first);
  EXPECT_EQ(ok("find", {{"fileName", "other.json"}}), nullptr);

  // After close (the host's `handle.close`) the path is free; a new load reads the file again.
  ok("set", {{"handle", first}, {"key", "kept"}, {"value", true}});
  // The file is read straight after closing, without waiting out the 200 ms, so closing itself has
  // to write the pending change.
  ASSERT_TRUE(host_.resources().close(first));
  EXPECT_EQ(read_file(app_folder_ / "inventory.json"), "{\n  \"kept\": true\n}");
  EXPECT_EQ(ok("find", {{"fileName", "inventory.json"}}), nullptr);
  EXPECT_EQ(error("get", {{"handle", first}, {"key", "kept"}}),
            "The resource id " + std::to_string(first) + " is invalid.");
  const auto reopened = load("inventory.json", {{"autosaveMs", 5}});
  // A fresh handle matters: if the number were reused at once, a caller with the old handle would
  // silently reach the new store.
  EXPECT_NE(reopened, first);
  EXPECT_EQ(store(reopened)->autosave_delay(), std::chrono::milliseconds(5));
  EXPECT_EQ(ok("get", {{"handle", reopened}, {"key", "kept"}}), Json::parse("[true, true]"));
}

TEST_F(StoreServiceTest, OneStorePerFileHoweverItsNameIsWritten) {
  const auto h = load("inventory.json");
  const std::string absolute = platform::utf8_of(app_folder_);
  // The last spelling leaves the data folder and comes back in by its name, so `..` has to be
  // resolved in absolute names too.
  for (const std::string& name : std::vector<std::string>{
           "./inventory.json", "x/../inventory.json", "./x/./../inventory.json", absolute + "/inventory.json",
           absolute + "//./inventory.json", absolute + "/../com.quorvex.flipledger/inventory.json"}) {
    EXPECT_EQ(load(name), h) << name;
    EXPECT_EQ(ok("find", {{"fileName", name}}), h) << name;
  }
  EXPECT_EQ(store(h)->path(), app_folder_ / "inventory.json");
  // Folders that are really part of the name must survive: this is another file and needs its own
  // store.
  EXPECT_NE(load("x/inventory.json"), h);
}

// Changes of one key from many calls at once: the last event agrees with what the store holds.
TEST_F(StoreServiceTest, ChangeEventsLeaveInTheOrderTheValuesWereApplied) {
  const auto h = load("inventory.json", {{"autosaveMs", false}});
  for (int round = 0; round < 40; ++round) {
    // Emptied each round, so the count below covers this round's 500 calls only.
    host_.clear_events();
    constexpr int kCalls = 500;
    // Replies may come from several threads. The atomic increment gives each a different number,
    // so exactly one sees 500 and fulfils the promise, which can be done only once.
    std::atomic<int> answered{0};
    std::promise<void> all_answered;
    for (int i = 0; i < kCalls; ++i) {
      bridge::Invocation set;
      set.command = "store.set";
      set.operation = "set";
      set.args = Json{{"handle", h}, {"key", "k"}, {"value", {{"round", round}, {"call", i}}}};
      ASSERT_TRUE(service_.handle(std::move(set), [&](Reply) {
        if (++answered == kCalls) all_answered.set_value();
      }));
    }
    // The callbacks refer to this round's locals, so the round must not end before they have all
    // answered.
    all_answered.get_future().wait();
    const auto events = host_.events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kCalls));
    const Json held = ok("get", {{"handle", h}, {"key", "k"}})[0];
    // Which call wins is left open. What must hold is that a page following the events ends with
    // the value the store has; sending them in another order than the values were applied would
    // break that.
    ASSERT_EQ(events.back().second["value"], held) << "round " << round;
  }
}

// A call still running on a closed store keeps it alive; a load meanwhile gets that same store
// under a new handle, so two stores never write one file.
TEST_F(StoreServiceTest, AStoreStillInUseAfterCloseIsHandedOutAgain) {
  const auto h = load("inventory.json", {{"autosaveMs", false}});
  ok("set", {{"handle", h}, {"key", "a"}, {"value", 1}});
  // This pointer plays the part of the running call: it keeps the store alive after its handle is
  // closed.
  const auto in_use = store(h);
  ASSERT_TRUE(host_.resources().close(h));
  // Being alive is not enough for `find`: without an open handle the answer is null, yet the next
  // load still gets this store.
  EXPECT_EQ(ok("find", {{"fileName", "inventory.json"}}), nullptr);
  const auto again = load("inventory.json");
  EXPECT_NE(again, h);
  EXPECT_EQ(store(again), in_use);
  EXPECT_EQ(ok("get", {{"handle", again}, {"key", "a"}}), Json::parse("[1, true]"));
}

TEST_F(StoreServiceTest, AutosaveOption) {
  // Missing options, an empty object and `true` all mean the default of 100 ms. Zero is a delay of
  // its own and differs from `false`, which gives no delay at all.
  const struct {
    Json options;
    std::optional<std::chrono::milliseconds> delay;
  } cases[] = {
      {nullptr, std::chrono::milliseconds(100)},
      {Json::object(), std::chrono::milliseconds(100)},
      {{{"autosaveMs", true}}, std::chrono::milliseconds(100)},
      {{{"autosaveMs", false}}, std::nullopt},
      {{{"autosaveMs", 0}}, std::chrono::milliseconds(0)},
      {{{"autosaveMs", 200}}, std::chrono::milliseconds(200)},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs a new file name, because loading a store that is already open keeps its
    // first delay.
    const auto handle = load("store-" + std::to_string(n++) + ".json", c.options);
    EXPECT_EQ(store(handle)->autosave_delay(), c.delay) << c.options;
  }
}

TEST_F(StoreServiceTest, ArgumentErrorsAndUnknownHandles) {
  const auto h = load("inventory.json");
  // Bad autosave values are reported under `options`, the argument that holds them. A set without
  // `value` is an error, although an explicit null is stored. Handle -1 already fails as a number,
  // while 999 is well formed and fails only at the lookup.
  const struct {
    const char* operation;
    Json args;
    std::string text;
  } cases[] = {
      {"load", {{"fileName", "a.json"}, {"options", {{"autosaveMs", -1}}}},
       "invalid args `options` for command `store.load`: invalid value: integer `-1`, expected u64"},
      {"load", {{"fileName", "a.json"}, {"options", {{"autosaveMs", 1.5}}}},
       "invalid args `options` for command `store.load`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"load", {{"fileName", "a.json"}, {"options", 7}},
       "invalid args `options` for command `store.load`: invalid type: integer `7`, expected a map"},
      {"load", Json::object(),
       "invalid args `fileName` for command `store.load`: command store.load missing required key "
       "fileName"},
      {"find", {{"fileName", 3}},
       "invalid args `fileName` for command `store.find`: invalid type: integer `3`, expected a "
       "string"},
      {"get", {{"handle", h}, {"key", 5}},
       "invalid args `key` for command `store.get`: invalid type: integer `5`, expected a string"},
      {"set", {{"handle", h}, {"key", "k"}},
       "invalid args `value` for command `store.set`: command store.set missing required key value"},
      {"reload", {{"handle", h}, {"replaceAll", "yes"}},
       "invalid args `replaceAll` for command `store.reload`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"save", {{"handle", -1}},
       "invalid args `handle` for command `store.save`: invalid value: integer `-1`, expected u32"},
      {"save", {{"handle", 999}}, "The resource id 999 is invalid."},
      {"has", {{"handle", 999}, {"key", "k"}}, "The resource id 999 is invalid."},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.operation, c.args), c.text) << c.operation;

  bridge::Invocation unknown;
  unknown.command = "store.compact";
  unknown.operation = "compact";
  // For an unknown operation `handle` returns false and must leave the callback uncalled; an
  // answer as well would fail the test.
  EXPECT_FALSE(service_.handle(unknown, [](Reply) { ADD_FAILURE() << "answered"; }));
}

TEST_F(StoreServiceTest, UnknownPathWhenThereIsNoDataFolder) {
  // With no data folder a relative name cannot be placed, so both `load` and `find` fail instead
  // of falling back to some other folder.
  StoreService service([] { return std::optional<fs::path>(); });
  service.setup(host_);
  const Reply reply = call(service, "load", {{"fileName", "inventory.json"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(json_of(reply), "unknown path");
  EXPECT_EQ(json_of(call(service, "find", {{"fileName", "inventory.json"}})), "unknown path");
  // An absolute name needs no folder.
  EXPECT_TRUE(call(service, "load", {{"fileName", platform::utf8_of(folder_ / "x.json")}}).ok);
}

TEST_F(StoreServiceTest, SaveFailureTextAndReload) {
  write_file(folder_ / "blocker", "");
  // "blocker" is an ordinary file used as a folder. Loading beneath it still succeeds; the error
  // appears only when saving has to write there.
  const auto blocked = load(platform::utf8_of(folder_ / "blocker" / "inventory.json"));
  EXPECT_EQ(error("save", {{"handle", blocked}}), testing::system_text("Not a directory (os error 20)", 267 /* ERROR_DIRECTORY */));

  fs::create_directories(app_folder_);
  write_file(app_folder_ / "inventory.json", R"({"a": 1, "b": 2})");
  const auto h = load("inventory.json", {{"autosaveMs", false}});
  // The file now has only "a". A plain reload merges: "a" becomes 10 and "b", known only in
  // memory, stays 2. With `replaceAll` the file's content is all that remains, so "b" goes.
  write_file(app_folder_ / "inventory.json", R"({"a": 10})");
  EXPECT_EQ(ok("reload", {{"handle", h}}), nullptr);
  EXPECT_EQ(ok("entries", {{"handle", h}}), Json::parse(R"([["a", 10], ["b", 2]])"));
  EXPECT_EQ(ok("reload", {{"handle", h}, {"replaceAll", true}}), nullptr);
  EXPECT_EQ(ok("entries", {{"handle", h}}), Json::parse(R"([["a", 10]])"));
  fs::remove(app_folder_ / "inventory.json");
  // A file that has vanished makes reload fail; it is not treated as an empty store.
  EXPECT_EQ(error("reload", {{"handle", h}}), testing::system_text("No such file or directory (os error 2)", 2 /* ERROR_FILE_NOT_FOUND */));
}

// The write at exit leaves a file that another instance wrote alone when this one changed
// nothing; the first run's "{}" is still written.
TEST_F(StoreServiceTest, ExitWritesOnlyStoresWithUnwrittenChangesOrNoFile) {
  fs::create_directories(app_folder_);
  write_file(app_folder_ / "inventory.json", R"({"inventory-data": "old"})");
  const auto idle = load("inventory.json", {{"autosaveMs", 200}});
  ok("get", {{"handle", idle}, {"key", "inventory-data"}});
  // The idle store still holds "old" in memory, so writing it at exit would undo the other
  // instance's save.
  write_file(app_folder_ / "inventory.json", R"({"inventory-data": "saved by another instance"})");
  const auto changed = load("changed.json", {{"autosaveMs", false}});
  ok("set", {{"handle", changed}, {"key", "x"}, {"value", 1}});
  service_.on_exit();
  host_.pre_exit_cleanup();
  EXPECT_EQ(read_file(app_folder_ / "inventory.json"), R"({"inventory-data": "saved by another instance"})");
  EXPECT_EQ(read_file(app_folder_ / "changed.json"), "{\n  \"x\": 1\n}");
}

// Exit writes every open store with changes or without a file yet; the clean-up after it
// writes nothing more.
TEST_F(StoreServiceTest, ExitWritesEveryOpenStore) {
  // The delay is one hour, so a write during the test can come only from the exit.
  const auto a = load("a.json", {{"autosaveMs", 3600000}});
  // Never changed and with autosave off, this store is written at exit only because it has no file
  // yet.
  load("b.json", {{"autosaveMs", false}});
  ok("set", {{"handle", a}, {"key", "x"}, {"value", "last"}});
  service_.on_exit();
  EXPECT_EQ(read_file(app_folder_ / "a.json"), "{\n  \"x\": \"last\"\n}");
  EXPECT_EQ(read_file(app_folder_ / "b.json"), "{}");
  const auto written = fs::last_write_time(app_folder_ / "a.json");
  // Two traces would give away a second write: b.json would be back, or a.json would have a newer
  // time.
  fs::remove(app_folder_ / "b.json");
  host_.pre_exit_cleanup();
  EXPECT_FALSE(fs::exists(app_folder_ / "b.json"));
  EXPECT_EQ(fs::last_write_time(app_folder_ / "a.json"), written);
}

}  // namespace
}  // namespace flipledger::store
