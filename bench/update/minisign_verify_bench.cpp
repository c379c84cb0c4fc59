// Checking the "ED" signature of a 100 MB installer held in memory.

#include <sodium.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "bench_signing.h"
#include "minisign_verify.h"

namespace {

void BM_VerifyPrehashed100MB(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");
  std::vector<std::uint8_t> installer(100'000'000);
  randombytes_buf(installer.data(), installer.size());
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
