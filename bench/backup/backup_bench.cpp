// Listing a backups folder of copies, each an inventory of the page's shape. A first listing
// describes the copies the program made from the records made with them (goal: 42 copies of
// 10,000 items in 100 ms or less); copies without records (made before records were kept) are
// read and counted, and get a record then. The backup service's later listings read nothing
// they have seen. Goal for those: 50 ms or less.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "backup_copies.h"
#include "store_file_writer.h"

namespace {

namespace fs = std::filesystem;
using flipledger::bridge::Json;
using namespace std::chrono;

// Texts built by appending (GCC 12 warns falsely about `"literal" + std::string`).
std::string text(std::string out, long long n) {
  out += std::to_string(n);
  return out;
}

Json inventory(int count) {
  Json items = Json::array();
  for (int n = count; n >= 1; --n) {
    const bool sold = n % 3 == 0;
    items.push_back({{"id", text("i", 1700000000000 + n)},
                     {"number", text("ITM-", 10000 + n).erase(4, 1)},
                     {"name", text("Vintage Pyrex bowl \"Butterfly Gold\", lot ", n)},
                     {"cost", 4.5 + n % 17},
                     {"askPrice", 19.99 + n % 23},
                     {"platform", n % 2 ? "eBay" : "Facebook Marketplace"},
                     {"status", sold ? "sold" : "instock"},
                     {"soldPrice", sold ? 24.5 : 0},
                     {"shipCharged", sold ? 5 : 0},
                     {"shipCost", sold ? 4.1 : 0},
                     {"fees", sold ? 3.2 : 0},
                     {"added", "2026-03-14"},
                     {"soldDate", sold ? "2026-04-02" : ""}});
  }
  return {{"items", items}, {"nextNumber", count + 1}};
}

// A data folder under $TMPDIR (or /tmp) whose backups folder holds `copies` copies of an
// inventory of `items` items, one a day back from 2026-12-14, made as the program makes them;
// removed at the end.
class Folder {
 public:
  Folder(int copies, int items) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/flipledger-bench-XXXXXX";
    root_ = mkdtemp(pattern.data());
    folder_.emplace(root_ / "inventory.json");
    const flipledger::backup::CopySource source{
        flipledger::store::store_file_bytes({{"inventory-data", inventory(items)}})};
    bytes_ = source.bytes.size();
    for (int day = 0; day < copies; ++day) {
      const std::string id = flipledger::backup::day_id(sys_days(2026y / December / 14) - days(day));
      auto made = flipledger::backup::make_copy(*folder_, id, source, "inventory-data");
      if (!made) throw std::runtime_error(made.error().text);
    }
  }
  ~Folder() { fs::remove_all(root_); }
  const flipledger::backup::BackupFolder& backups() const { return *folder_; }
  std::size_t bytes_per_copy() const { return bytes_; }
  // Removes the records, as for copies made before records were kept.
  void forget_records() const {
    for (const auto& entry : fs::directory_iterator(folder_->folder()))
      if (entry.path().filename().string().ends_with(".items")) fs::remove(entry.path());
  }

 private:
  fs::path root_;
  std::optional<flipledger::backup::BackupFolder> folder_;
  std::size_t bytes_ = 0;
};

void check(benchmark::State& state, const std::vector<flipledger::backup::CopyInfo>& copies, std::size_t count) {
  if (copies.size() != count || !copies.back().items) state.SkipWithError("a copy was not described");
}

void ListCopies(benchmark::State& state) {
  const auto copies = static_cast<std::size_t>(state.range(0));
  const Folder folder(static_cast<int>(copies), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto listed = flipledger::backup::list_copies(folder.backups(), "inventory-data");
    check(state, listed, copies);
    benchmark::DoNotOptimize(listed);
  }
  state.counters["copy_bytes"] = static_cast<double>(folder.bytes_per_copy());
}
BENCHMARK(ListCopies)->Args({42, 10000})->Args({400, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

void ListCopiesWithoutRecords(benchmark::State& state) {
  const auto copies = static_cast<std::size_t>(state.range(0));
  const Folder folder(static_cast<int>(copies), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    folder.forget_records();
    state.ResumeTiming();
    auto listed = flipledger::backup::list_copies(folder.backups(), "inventory-data");
    check(state, listed, copies);
    benchmark::DoNotOptimize(listed);
  }
  state.counters["copy_bytes"] = static_cast<double>(folder.bytes_per_copy());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(copies * folder.bytes_per_copy()));
}
BENCHMARK(ListCopiesWithoutRecords)->Args({42, 10000})->Args({400, 100})->Unit(benchmark::kMillisecond)->UseRealTime();

void ListCopiesAgain(benchmark::State& state) {
  const auto copies = static_cast<std::size_t>(state.range(0));
  const Folder folder(static_cast<int>(copies), static_cast<int>(state.range(1)));
  flipledger::backup::CopyListing listing;
  (void)listing.list(folder.backups(), "inventory-data");
  for (auto _ : state) {
    auto listed = listing.list(folder.backups(), "inventory-data");
    check(state, listed, copies);
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(ListCopiesAgain)->Args({42, 10000})->Args({400, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
