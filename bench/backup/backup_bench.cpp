// Listing a backups folder of 400 copies, each an inventory of the page's shape: the first
// listing reads every copy and counts its items; the backup service's later listings read only
// the copies they have not seen. Goal: 50 ms or less.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "backup_copies.h"
#include "durable_file.h"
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
// inventory of `items` items, one a day back from 2026-12-14; removed at the end.
class Folder {
 public:
  Folder(int copies, int items) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/flipledger-bench-XXXXXX";
    root_ = mkdtemp(pattern.data());
    folder_.emplace(root_ / "inventory.json");
    fs::create_directories(folder_->folder());
    const std::string bytes = flipledger::store::store_file_bytes({{"inventory-data", inventory(items)}});
    bytes_ = bytes.size();
    for (int day = 0; day < copies; ++day) {
      auto written = flipledger::store::replace_file_durably(
          folder_->copy_path(flipledger::backup::day_id(sys_days(2026y / December / 14) - days(day))), bytes);
      if (!written) throw std::runtime_error(written.error().text);
    }
  }
  ~Folder() { fs::remove_all(root_); }
  const flipledger::backup::BackupFolder& backups() const { return *folder_; }
  std::size_t bytes_per_copy() const { return bytes_; }

 private:
  fs::path root_;
  std::optional<flipledger::backup::BackupFolder> folder_;
  std::size_t bytes_ = 0;
};

void ListCopies(benchmark::State& state) {
  const Folder folder(400, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto copies = flipledger::backup::list_copies(folder.backups(), "inventory-data");
    if (copies.size() != 400 || !copies.back().items) state.SkipWithError("a copy was not read");
    benchmark::DoNotOptimize(copies);
  }
  state.counters["copy_bytes"] = static_cast<double>(folder.bytes_per_copy());
  state.SetBytesProcessed(state.iterations() * 400 * static_cast<std::int64_t>(folder.bytes_per_copy()));
}
BENCHMARK(ListCopies)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ListCopiesAgain(benchmark::State& state) {
  const Folder folder(400, static_cast<int>(state.range(0)));
  flipledger::backup::CopyListing listing;
  (void)listing.list(folder.backups(), "inventory-data");
  for (auto _ : state) {
    auto copies = listing.list(folder.backups(), "inventory-data");
    if (copies.size() != 400 || !copies.back().items) state.SkipWithError("a copy was not read");
    benchmark::DoNotOptimize(copies);
  }
}
BENCHMARK(ListCopiesAgain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
