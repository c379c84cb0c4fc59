// Laying out and saving an inventory of 1,000, 10,000 and 100,000 items of the page's shape.
// Goals: the layout at 400 MB/s or more; a save of 10,000 items (about 3 MB) within 15 ms,
// including the flush to disk.

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>

#include "store.h"
#include "store_file_writer.h"

namespace {

using flipledger::bridge::Json;

// Joins texts by appending (GCC 12 warns falsely about `"literal" + std::string`).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Pads to at least four digits: 7 gives "ITM-0007" and 12345 gives "ITM-12345". The size test
// comes first because the subtraction is unsigned, and 4 - 5 would wrap to a huge count of zeros.
std::string item_number(int n) {
  std::string digits = std::to_string(n);
  return joined({"ITM-", std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0'), digits});
}

// Builds the same data for the same count, since each value derives from the item's number; runs
// can therefore be compared. Quotes and accented letters in the names make the layout handle
// escapes and multi-byte characters too.
Json inventory(int count) {
  static const std::array<const char*, 12> names = {
      "Nike Air Max 90, size 10 — barely worn",
      "Vintage Pyrex bowl \"Butterfly Gold\"",
      "LEGO Technic 42115 Lamborghini (sealed)",
      "Le Creuset 24 cm Dutch oven, volcanic",
      "Sony WH-1000XM4 headphones",
      "Levi's 501 W32 L32, dark wash",
      "Nintendo Switch OLED + 2 games",
      "Carhartt Detroit jacket, brown duck",
      "Crème brûlée torch set",
      "Patagonia Better Sweater, men's M",
      "KitchenAid Artisan mixer 4.8 L",
      "Pokémon cards, binder of 180",
  };
  static const std::array<const char*, 4> platforms = {"eBay", "Facebook Marketplace", "Both",
                                                       "Not listed yet"};
  Json items = Json::array();
  // Counts down, so the highest number comes first in the array.
  for (int i = count; i >= 1; --i) {
    // Every third item is sold. Of items 1 to 6, 3 and 6 are sold, 1 and 5 listed, 2 and 4 in
    // stock.
    const bool sold = i % 3 == 0;
    // The id is computed in 64 bits, as 100,000 * 61447 does not fit in 32. In "added" the month
    // stays within 1 to 9 and the day within 10 to 19, so the fixed digits always form a valid
    // date: item 100 gives 2026-02-10.
    Json item = {
        {"id", joined({"i", std::to_string(1733000000000LL + i * 61447LL)})},
        {"number", item_number(i)},
        {"name", names[i % names.size()]},
        {"cost", 3.5 + (i % 40) * 1.25},
        {"askPrice", 19.99 + (i % 25)},
        {"platform", platforms[i % platforms.size()]},
        {"status", sold ? "sold" : (i % 2 ? "listed" : "instock")},
        {"soldPrice", sold ? 24.5 + (i % 30) : 0},
        {"shipCharged", sold ? 5.99 : 0},
        {"shipCost", sold ? 4.87 : 0},
        {"fees", sold ? 3.16 + (i % 7) * 0.1 : 0},
        {"added", joined({"2026-0", std::to_string(1 + i % 9), "-1", std::to_string(i % 10)})},
    };
    // Unsold items have no such member at all. Item 12 gives 2026-11-22.
    if (sold) item["soldDate"] = joined({"2026-11-2", std::to_string(i % 10)});
    items.push_back(std::move(item));
  }
  return {{"inventory-data", {{"items", std::move(items)}, {"nextNumber", count + 1}}}};
}

void BM_Layout(benchmark::State& state) {
  const Json entries = inventory(static_cast<int>(state.range(0)));
  // Kept outside the loop so that clear() can leave its memory in place, and later passes measure
  // the layout rather than the growing of the string.
  std::string out;
  for (auto _ : state) {
    out.clear();
    flipledger::store::append_layout(out, entries);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  // The rate counter multiplies the size of one layout by the iterations and divides by the time,
  // so it takes the megabytes of a single pass.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(out.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(out.size()) / 1e6;
}

// A whole `save`: layout, temporary file, flush to disk, rename, flush of the folder.
void BM_Save(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/flipledger-store-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  asio::thread_pool pool(1);
  {
    auto store = flipledger::store::Store::open(folder / "inventory.json", std::nullopt,
                                                pool.get_executor());
    const Json entries = inventory(static_cast<int>(state.range(0)));
    // Set once before the loop, so that save() alone is timed.
    if (!store->set("inventory-data", entries["inventory-data"])) state.SkipWithError("set refused");
    for (auto _ : state) {
      if (!store->save()) state.SkipWithError("save failed");
    }
    const auto size = std::filesystem::file_size(folder / "inventory.json");
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  }
  // The order matters: the block above has ended, so the benchmark's hold on the store is gone;
  // join() then waits for work left in the pool, and only after that is the folder removed.
  pool.join();
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Layout)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Measured in wall-clock time, because waiting for the disk uses hardly any processor time and
// would otherwise go uncounted.
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
