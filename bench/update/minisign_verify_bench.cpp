// Checking the "ED" signature of a 100 MB installer held in memory.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_signing.h"
#include "minisign_verify.h"

namespace {

void BM_VerifyPrehashed100MB(benchmark::State& state) {
  std::vector<std::uint8_t> installer(100'000'000);
  // The default seed makes the bytes the same on every run. The engine yields 8-bit values through
  // a 16-bit type, as the standard does not allow uint8_t there.
  std::independent_bits_engine<std::mt19937_64, 8, std::uint16_t> bytes;
  for (auto& b : installer) b = static_cast<std::uint8_t>(bytes());
  // Signing stays outside the timed loop, so only verification is measured.
  const auto s = flipledger::update::bench::sign_prehashed(installer);
  for (auto _ : state) {
    auto verified = flipledger::update::verify_minisign(installer, s.signature, s.public_key);
    if (!verified) state.SkipWithError(verified.error().text.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * installer.size()));
}
BENCHMARK(BM_VerifyPrehashed100MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
