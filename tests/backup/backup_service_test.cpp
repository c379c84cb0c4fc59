/*
 * Drives the backup operations "list", "restore" and "keep" through a fake host and checks the
 * replies against real files in a temporary folder. Tests plant copies by writing bytes straight
 * to disk, so they can include broken ones, or let "keep" make them. Time comes from a settable
 * clock that starts at 2026-12-14 15:04:05 UTC, which makes the names of kept copies predictable.
 * A store service over the same folder shows that a restored inventory can be saved again, and a
 * daily backup hooked into a store shows how a failed copy is reported.
 */
#include "backup_service.h"

#include <map>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "backup_names.h"
#include "durable_file.h"
#include "fake_host.h"
#include "store.h"
#include "store_file_writer.h"
#include "store_service.h"
#include "system_text.h"
#include "temp_folder.h"

namespace flipledger::backup {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using bridge::Json;
using bridge::Reply;
using store::testing::call;
using store::testing::json_of;
using store::testing::read_file;
using store::testing::TempFolder;
using store::testing::write_file;

// Numbers follow from the count: two names give nextNumber 3, none gives 1. Starting from
// Json::array() keeps the empty case a list, as a default Json would be null and not count as a
// list of items.
Json inventory(std::initializer_list<const char*> names) {
  Json items = Json::array();
  for (const char* name : names) items.push_back({{"name", name}, {"status", "in stock"}});
  return {{"items", items}, {"nextNumber", items.size() + 1}};
}

// Uses the store's own serialiser, so tests can compare the result byte for byte with a file that
// the store has saved.
std::string file_holding(const Json& state) {
  return store::store_file_bytes({{"inventory-data", state}});
}

// Member order matters: file_ is built from temp_ and folder_ from file_, and the services'
// callbacks read these members through this. Being declared first, temp_ is destroyed last, after
// the services that work in it.
class BackupServiceTest : public ::testing::Test {
 protected:
  // The folder of copies is made up front so that tests can write into it directly. Both services
  // share one host.
  BackupServiceTest() {
    fs::create_directories(folder_.folder());
    backups_.setup(host_);
    stores_.setup(host_);
  }

  Reply backup(const std::string& operation, Json args = Json::object()) {
    return call(backups_, operation, std::move(args));
  }
  // Goes past the service and its checks, so a test can place any bytes under a copy's name,
  // damaged ones included.
  void copy(const std::string& id, const std::string& bytes) {
    write_file(folder_.copy_path(id), bytes);
  }

  TempFolder temp_;
  const fs::path file_ = temp_ / "inventory.json";
  const BackupFolder folder_{file_};
  // A copy kept at this moment gets the id 2026-12-14-150405. Tests that need another moment
  // assign to it before the call.
  sys_seconds now_ = sys_days(2026y / December / 14) + 15h + 4min + 5s;
  store::testing::FakeHost host_;
  // The clock callback reads now_ when it is called, so a change made in the middle of a test
  // counts from the next operation on.
  BackupService backups_{[this] { return std::optional(file_); }, "inventory-data",
                         [this] { return system_clock::time_point(now_); }};
  // Takes the folder rather than the file; the "load" operation then names inventory.json within
  // it.
  store::StoreService stores_{[this] { return std::optional(temp_.path()); }};
};

TEST_F(BackupServiceTest, ListsEveryCopyNewestFirstWithItsItemsAndSize) {
  const std::string two = file_holding(inventory({"Lamp", "Jacket"}));
  copy("2026-12-13", two);
  copy("2026-12-14-093000", file_holding(inventory({})));
  // Cut off inside the list, so it does not parse. The next two parse but lack the inventory and
  // its items, in that order. All three must still be listed, as unreadable.
  copy("2026-11-30", "{\"inventory-data\": {\"items\": [");
  copy("2026-11-29", "{\"other\": 1}");
  copy("2026-11-28", file_holding({{"nextNumber", 1}}));
  write_file(folder_.folder() / "notes.txt", "not a copy");
  // Holds a sound inventory, so only its name, with the leading dot and the .tmp ending, can keep
  // it out of the list.
  write_file(folder_.folder() / ".inventory-2026-12-12.json.tmp-1-0", two);

  const Reply reply = backup("list");
  ASSERT_TRUE(reply.ok) << json_of(reply);
  const Json& list = json_of(reply);
  // Seven files were written and five of them bear a copy's name.
  ASSERT_EQ(list.size(), 5u) << list;
  const struct {
    const char* date;
    // Null marks a copy that cannot be restored, and the checks on "readable" and "error" are
    // derived from it. Zero is different: an empty inventory is readable.
    Json items;
  } expected[] = {{"2026-12-14-093000", 0},  {"2026-12-13", 2},  {"2026-11-30", nullptr},
                  {"2026-11-29", nullptr}, {"2026-11-28", nullptr}};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    EXPECT_EQ(entry["date"], expected[i].date);
    EXPECT_EQ(entry["items"], expected[i].items) << entry;
    EXPECT_EQ(entry["readable"], !expected[i].items.is_null()) << entry;
    EXPECT_EQ(entry["size"], fs::file_size(folder_.copy_path(expected[i].date))) << entry;
    EXPECT_EQ(entry.contains("error"), expected[i].items.is_null()) << entry;
  }
}

TEST_F(BackupServiceTest, TheListingCountsWhatARestoreWouldGive) {
  // The listing counts items without building the document; restore builds it. Both must agree
  // on which copies can be restored and how many items they hold.
  const char* bodies[] = {
      R"({"inventory-data": {"items": [{"a": [1, {"items": [1, 2]}]}, [], 3, "x", null], "nextNumber": 2}})",
      R"({"a": {"inventory-data": {"items": []}}, "inventory-data": {"items": [{}, {}]}})",
      R"({"inventory-data": {"other": {"items": [1]}, "items": [true, false]}})",
      R"({"inventory-data": {"items": {"0": 1}}})",
      R"({"inventory-data": [{"items": []}]})",
      R"({"items": [1, 2]})",
      R"([{"inventory-data": {"items": []}}])",
      R"({"inventory-data": {"items": []}} x)",
      R"({"inventory-data": {"items": [1,]}})",
      "\xEF\xBB\xBF{\"inventory-data\": {\"items\": []}}",
      R"({"inventory-data": {"items": []}})",
      "",
  };
  std::vector<std::string> ids;
  for (int day = 1; const char* body : bodies) {
    // The bodies get the ids 2026-12-01 to 2026-12-12 in the order written. The list is newest
    // first, so the first body is the last entry.
    ids.push_back(day_id(sys_days(2026y / December / day++)));
    copy(ids.back(), body);
  }
  const Json list = json_of(backup("list"));
  ASSERT_EQ(list.size(), ids.size());
  for (const Json& entry : list) {
    const std::string date = entry["date"];
    // Every listed copy is really restored, so a change to either way of reading that makes them
    // disagree fails here, whichever of the two is right.
    const Reply restored = backup("restore", {{"date", date}});
    EXPECT_EQ(entry["readable"], restored.ok) << date << ": " << json_of(restored);
    // A refused restore answers with an error text, which has no items to count.
    if (restored.ok) {
      EXPECT_EQ(entry["items"], json_of(restored)["items"].size()) << date;
    }
  }
  // The first three are inventories; the rest are not.
  EXPECT_EQ(list[ids.size() - 1]["items"], 5);
  // Index 10 of 12 is the copy of 2026-12-02, the second body: its count is 2 because the
  // inventory nested under "a" is passed over. The third body likewise counts only its own two
  // items, not the one under "other".
  EXPECT_EQ(list[ids.size() - 2]["items"], 2);
  EXPECT_EQ(list[ids.size() - 3]["items"], 2);
}

TEST_F(BackupServiceTest, AListingSeesCopiesReplacedRemovedAndAddedSinceTheLast) {
  // Collects the listing by date, so these checks do not depend on its order. The reply is a named
  // local so that it lives through the loop over its JSON.
  const auto items_listed = [&] {
    std::map<std::string, Json> out;
    const Reply reply = backup("list");
    for (const Json& entry : json_of(reply)) out[entry["date"]] = entry["items"];
    return out;
  };
  copy("2026-12-12", file_holding(inventory({"Lamp"})));
  copy("2026-12-13", file_holding(inventory({"Lamp", "Jacket"})));
  // This first listing gives the service the chance to remember the copies; without it the later
  // ones would prove nothing about stale results.
  ASSERT_EQ(items_listed(), (std::map<std::string, Json>{{"2026-12-12", 1}, {"2026-12-13", 2}}));

  // Replaced as the host writes copies, and in place with the same size.
  ASSERT_TRUE(store::replace_file_durably(folder_.copy_path("2026-12-13"), file_holding(inventory({"A", "B", "C"}))));
  // "Lamq" is as long as "Lamp", so this text has the size of the copy now on disk. The assertion
  // after it makes sure the size alone cannot give the change away.
  const std::string same_size = file_holding(inventory({"Lamq"}));
  ASSERT_EQ(same_size.size(), fs::file_size(folder_.copy_path("2026-12-12")));
  // Blanks are no JSON, so the count must turn from 1 to null although the size stays the same.
  copy("2026-12-12", std::string(same_size.size(), ' '));
  copy("2026-12-14", file_holding(inventory({})));
  EXPECT_EQ(items_listed(),
            (std::map<std::string, Json>{{"2026-12-12", nullptr}, {"2026-12-13", 3}, {"2026-12-14", 0}}));

  fs::remove(folder_.copy_path("2026-12-13"));
  EXPECT_EQ(items_listed(), (std::map<std::string, Json>{{"2026-12-12", nullptr}, {"2026-12-14", 0}}));
}

TEST_F(BackupServiceTest, RestoreGivesTheCopysInventoryAndTheStoreSavesIt) {
  write_file(file_, file_holding(inventory({"Today's lamp"})));
  const Json yesterday = inventory({"Lamp", "Jacket", "Camera"});
  copy("2026-12-13", file_holding(yesterday));

  // What the page does: keep the present state, load the copy, save it.
  const Reply kept = backup("keep");
  ASSERT_TRUE(kept.ok) << json_of(kept);
  // The id is the clock's moment, 15:04:05, written without colons.
  EXPECT_EQ(json_of(kept), "2026-12-14-150405");
  // No inventory was passed, so the copy is the file's exact bytes.
  EXPECT_EQ(read_file(folder_.copy_path("2026-12-14-150405")), read_file(file_));

  const Reply restored = backup("restore", {{"date", "2026-12-13"}});
  ASSERT_TRUE(restored.ok) << json_of(restored);
  EXPECT_EQ(json_of(restored), yesterday);

  // The handle in this reply names the opened store in the "set" and "save" calls that follow.
  const Reply handle = call(stores_, "load", {{"fileName", "inventory.json"}});
  ASSERT_TRUE(handle.ok) << json_of(handle);
  ASSERT_TRUE(call(stores_, "set",
                   {{"handle", json_of(handle)}, {"key", "inventory-data"}, {"value", json_of(restored)}})
                  .ok);
  ASSERT_TRUE(call(stores_, "save", {{"handle", json_of(handle)}}).ok);
  // Only the store writes the inventory file; the restore itself merely returned the document.
  EXPECT_EQ(read_file(file_), file_holding(yesterday));
  // The state before the restore is still there to go back to.
  EXPECT_EQ(json_of(backup("restore", {{"date", "2026-12-14-150405"}})), inventory({"Today's lamp"}));
}

TEST_F(BackupServiceTest, ADamagedCopyIsRefusedAndNothingIsLost) {
  const std::string present = file_holding(inventory({"Lamp"}));
  write_file(file_, present);
  const struct {
    const char* date;
    std::string bytes;
    // Compared as a prefix, because in the first case the message goes on with the parser's own
    // words.
    const char* error;
  } cases[] = {
      {"2026-12-10", "{\"inventory-data\": {\"items\": [", "the backup of 2026-12-10 cannot be restored: "},
      {"2026-12-11", "[1, 2]", "the backup of 2026-12-11 cannot be restored: invalid type: sequence, expected a map"},
      {"2026-12-12", "{\"settings\": {}}", "the backup of 2026-12-12 cannot be restored: it holds no inventory"},
      {"2026-12-13", file_holding({{"items", "many"}}),
       "the backup of 2026-12-13 cannot be restored: its inventory has no list of items"},
  };
  for (const auto& c : cases) {
    copy(c.date, c.bytes);
    const Reply reply = backup("restore", {{"date", c.date}});
    ASSERT_FALSE(reply.ok) << c.date;
    EXPECT_TRUE(json_of(reply).get<std::string>().starts_with(c.error)) << json_of(reply);
    // Refusing a copy must leave its bytes alone, and the present inventory too, as the check
    // after the loop shows.
    EXPECT_EQ(read_file(folder_.copy_path(c.date)), c.bytes) << c.date;
  }
  EXPECT_EQ(read_file(file_), present);
}

TEST_F(BackupServiceTest, NamesACopyByItsDateOnly) {
  // Lies beside the backups folder with a sound inventory. Put into a copy's path unchecked,
  // "2026-12-14/../../secret" would give backups/inventory-2026-12-14/../../secret.json, which
  // normalises to this very file.
  write_file(temp_ / "secret.json", file_holding(inventory({"Not a copy"})));
  const struct {
    Json date;
    const char* error;
  } cases[] = {
      {"../secret", "invalid args `date` for command `backup.restore`: expected a backup's date"},
      {"2026-12-14/../../secret", "invalid args `date` for command `backup.restore`: expected a backup's date"},
      {"2026-02-30", "invalid args `date` for command `backup.restore`: expected a backup's date"},
      {"", "invalid args `date` for command `backup.restore`: expected a backup's date"},
      {7, "invalid args `date` for command `backup.restore`: invalid type: integer `7`, expected a string"},
      {"2026-12-01", "there is no backup of 2026-12-01"},
  };
  for (const auto& c : cases) {
    const Reply reply = backup("restore", {{"date", c.date}});
    ASSERT_FALSE(reply.ok) << c.date;
    EXPECT_EQ(json_of(reply), c.error) << c.date;
  }
}

// What the page holds is kept, not the file: a save that failed (a read-only file) leaves the
// file behind the page, and those items must not be dropped by the restore.
// The day's copy that cannot be made reaches the page, not only the log; the save goes ahead.
TEST_F(BackupServiceTest, ADaysCopyThatCannotBeMadeIsToldToThePage) {
  write_file(file_, file_holding(inventory({"Lamp"})));
  // fs::remove deletes a directory only when it is empty, so this must come before any copy is
  // made. The plain file then takes the folder's place.
  fs::remove(folder_.folder());
  write_file(folder_.folder(), "a file where the backups folder should be");
  // The last argument ties the daily backup to the service: a failure told to it becomes an event
  // on the fixture's host.
  DailyBackup daily([this] { return std::optional(file_); }, "inventory-data",
                    [this] { return system_clock::time_point(now_); }, backups_.failure_teller());
  asio::thread_pool pool(1);
  // The hook runs before the store writes its file and refers to daily, so the store is declared
  // after both daily and the pool and is released first.
  auto store = store::Store::open(file_, std::nullopt, pool.get_executor(), {}, {},
                                  [&](const fs::path& written) { daily.before_write(written); });
  ASSERT_TRUE(store->set("inventory-data", inventory({"Lamp", "Jacket"})).ok());
  ASSERT_TRUE(store->save().ok());
  EXPECT_EQ(Json::parse(read_file(file_))["inventory-data"], inventory({"Lamp", "Jacket"}));
  const auto events = host_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "backup://failed");
  // The reason is the system's own message, so the expected text differs by platform.
  EXPECT_EQ(events[0].second,
            (Json{{"error", store::testing::system_text("Not a directory (os error 20)", 267 /* ERROR_DIRECTORY */)}}));
}

TEST_F(BackupServiceTest, KeepKeepsWhatThePageHoldsUnderANameOfItsOwn) {
  write_file(file_, file_holding(inventory({"Saved lamp"})));
  // Read-only, as in the case where the page is ahead of the file: the jacket exists on screen
  // alone.
  fs::permissions(file_, fs::perms::owner_read);
  const Json on_screen = inventory({"Saved lamp", "Unsaved jacket"});

  const Reply kept = backup("keep", {{"inventory", on_screen}});
  ASSERT_TRUE(kept.ok) << json_of(kept);
  EXPECT_EQ(json_of(kept), "2026-12-14-150405");
  // Getting the jacket back proves that the argument was kept and not the file.
  EXPECT_EQ(json_of(backup("restore", {{"date", "2026-12-14-150405"}})), on_screen);

  // A second keep in the same second, from another window, takes a name of its own.
  const Json other_window = inventory({"Other"});
  const Reply again = backup("keep", {{"inventory", other_window}});
  ASSERT_TRUE(again.ok) << json_of(again);
  // The clock has not moved, so the plain id is taken and a counter is added, starting at 02. The
  // third copy gets 03.
  EXPECT_EQ(json_of(again), "2026-12-14-150405-02");
  // The first copy must survive the second keep; overwriting it would lose the other window's
  // state.
  EXPECT_EQ(json_of(backup("restore", {{"date", "2026-12-14-150405"}})), on_screen);
  EXPECT_EQ(json_of(backup("restore", {{"date", "2026-12-14-150405-02"}})), other_window);
  // Without the page's state, the file is kept as it is, again under a new name.
  const Reply file_kept = backup("keep");
  ASSERT_TRUE(file_kept.ok) << json_of(file_kept);
  EXPECT_EQ(json_of(file_kept), "2026-12-14-150405-03");
  EXPECT_EQ(read_file(folder_.copy_path("2026-12-14-150405-03")), read_file(file_));

  // Only what a restore could give back is kept.
  const struct {
    Json inventory;
    const char* error;
  } refused[] = {
      {{{"items", "many"}}, "the inventory could not be kept: its inventory has no list of items"},
      {5, "the inventory could not be kept: it holds no inventory"},
  };
  for (const auto& c : refused) {
    const Reply reply = backup("keep", {{"inventory", c.inventory}});
    ASSERT_FALSE(reply.ok) << c.inventory;
    EXPECT_EQ(json_of(reply), c.error) << c.inventory;
  }
  // The three copies kept above and no more: a refused keep leaves nothing behind.
  EXPECT_EQ(json_of(backup("list")).size(), 3u);
}

// Two copies of one count are told apart by when and why they were made, newest first: the
// day's copy taken at the first save after an import's copy is listed above it.
TEST_F(BackupServiceTest, TheListingSaysWhenAndWhyEachCopyWasMade) {
  // A daily copy's id holds a date but no time, so its "made" value has to come from the file's
  // modification time, which this sets.
  const auto set_modified = [&](const std::string& id, sys_time<milliseconds> when) {
    store::testing::set_modified_at(folder_.copy_path(id), when);
  };
  const sys_days today = sys_days(2026y / December / 14);
  write_file(file_, file_holding(inventory({"Lamp"})));
  now_ = today + 9h + 30min;
  ASSERT_TRUE(backup("keep", {{"reason", "import"}}).ok);
  copy("2026-12-14", file_holding(inventory({"Lamp"})));
  // One and a half seconds after the import's copy, so it must be listed above it although its id
  // is the shorter one. The half second shows that milliseconds are kept.
  set_modified("2026-12-14", today + 9h + 30min + 1500ms);
  now_ = today + 15h + 4min + 5s;
  ASSERT_TRUE(backup("keep", {{"inventory", inventory({"Lamp"})}, {"reason", "restore"}}).ok);
  // Same second as the keep before it, so it becomes 150405-02, and having no reason it lists
  // null.
  ASSERT_TRUE(backup("keep").ok);
  // A day's copy whose file time is not on its day tells no time.
  copy("2026-12-13", file_holding(inventory({"Lamp"})));
  // This moment is 01:00 on the 14th, a day after the copy's own date, so "made" must be null.
  set_modified("2026-12-13", today + 1h);

  const auto ms = [](sys_time<milliseconds> t) { return Json(t.time_since_epoch().count()); };
  // The kept copies are expected at the moments in their ids, although the files were really
  // written when the test ran.
  const Json expected = Json::array({
      {{"date", "2026-12-14-150405-02"}, {"made", ms(today + 15h + 4min + 5s)}, {"reason", nullptr}},
      {{"date", "2026-12-14-150405"}, {"made", ms(today + 15h + 4min + 5s)}, {"reason", "restore"}},
      {{"date", "2026-12-14"}, {"made", ms(today + 9h + 30min + 1500ms)}, {"reason", "daily"}},
      {{"date", "2026-12-14-093000"}, {"made", ms(today + 9h + 30min)}, {"reason", "import"}},
      {{"date", "2026-12-13"}, {"made", nullptr}, {"reason", "daily"}},
  });
  for (int listing = 0; listing < 2; ++listing) {  // the second from what the first remembered
    Json listed = Json::array();
    const Reply listing_reply = backup("list");
    for (const Json& entry : json_of(listing_reply)) {
      EXPECT_EQ(entry["items"], 1) << entry;
      listed.push_back({{"date", entry["date"]}, {"made", entry["made"]}, {"reason", entry["reason"]}});
    }
    EXPECT_EQ(listed, expected);
  }

  // Why is one of a few words, checked before anything is kept.
  for (const Json& reason : {Json("backup"), Json("import "), Json(5)}) {
    // "import " with its trailing blank is refused, so the word must match exactly; the number 5
    // is refused for its type.
    const Reply refused = backup("keep", {{"reason", reason}});
    ASSERT_FALSE(refused.ok) << reason;
    EXPECT_NE(json_of(refused).get<std::string>().find("reason"), std::string::npos) << json_of(refused);
  }
  EXPECT_EQ(json_of(backup("list")).size(), 5u);
}

// The fixture creates no inventory.json, so there is nothing to copy. That is a success with null
// in place of an id, not an error.
TEST_F(BackupServiceTest, KeepingWithoutAFileMakesNoCopy) {
  const Reply kept = backup("keep");
  ASSERT_TRUE(kept.ok) << json_of(kept);
  EXPECT_EQ(json_of(kept), nullptr);
  EXPECT_TRUE(json_of(backup("list")).empty());
}

TEST(BackupServiceWithoutFolder, FailsWithUnknownPath) {
  store::testing::FakeHost host;
  // Here the callback has no path to give, unlike the case above where the path is known but the
  // file is absent; this one must fail.
  BackupService service([] { return std::optional<fs::path>(); }, "inventory-data");
  service.setup(host);
  for (const char* operation : {"list", "keep"}) {
    const Reply reply = call(service, operation);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(json_of(reply), "unknown path") << operation;
  }
}

}  // namespace
}  // namespace flipledger::backup
