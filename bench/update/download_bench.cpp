// Downloading a 100 MB installer from a loopback server and checking its "ED" signature, as an
// install does before it places the installer. Prints the throughput and the peak memory
// against the installer's size.
//
// The server runs in a child process, so that its own copies of the installer do not count
// towards this process's memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_signing.h"
#include "loopback_server.h"
#include "update_install.h"

namespace {

using flipledger::update::PendingUpdate;

constexpr std::size_t kInstallerSize = 100'000'000;
constexpr int kRounds = 5;

// Serves a freshly made, signed installer; reports "url\npubkey\nsignature\n" on `report`
// and serves until `hold` is closed.
[[noreturn]] void serve(int report, int hold) {
  // Random contents keep the body from being compressible. The first two bytes become those of a
  // Windows executable before signing, because the signature covers them too.
  std::vector<std::uint8_t> installer(kInstallerSize);
  randombytes_buf(installer.data(), installer.size());
  installer[0] = 'M';
  installer[1] = 'Z';
  const auto signed_installer = flipledger::update::bench::sign_prehashed(installer);
  flipledger::testing::LoopbackServer server;
  flipledger::testing::Route route;
  route.body.assign(installer.begin(), installer.end());
  server.route("/setup.exe", std::move(route));
  // The parent splits this at newlines and requires exactly three pieces, so none of the three
  // texts may contain a newline itself.
  const std::string message = server.url("/setup.exe") + "\n" + signed_installer.public_key + "\n" +
                              signed_installer.signature + "\n";
  if (write(report, message.data(), message.size()) != static_cast<ssize_t>(message.size())) _exit(1);
  // Gives the parent its end of file; while this end stayed open, its read loop would never
  // finish.
  close(report);
  char c;
  // Blocks until the parent closes its end, as nothing is ever written to this pipe. If the parent
  // returns early on an error, the kernel closes that end and the child still stops.
  while (read(hold, &c, 1) > 0) {
  }
  _exit(0);
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  // The first two fields count pages, not bytes: total size, then resident. With 4096-byte pages,
  // 25,000 resident pages come to 102,400,000 bytes.
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in units of 1024 bytes. It is the highest value since the process
  // started and never falls, so one reading after the rounds covers them all.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main() {
  int report[2], hold[2];
  if (pipe(report) != 0 || pipe(hold) != 0) return 1;
  // Forking comes before any installer exists, so the parent never holds the pages the child
  // fills.
  const pid_t server = fork();
  if (server == 0) {
    close(report[0]);
    // Without this the child would hold a write end of its own pipe, and its wait for end of file
    // could never end.
    close(hold[1]);
    serve(report[1], hold[0]);
  }
  close(report[1]);
  close(hold[0]);
  std::string message;
  char buffer[4096];
  // One read may return only part of the message, so the pieces are gathered until end of file. A
  // read error also ends the loop, and the line count below then decides.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(report[0]);
  std::vector<std::string> lines;
  // Only text ended by a newline counts: "a\nb\nc\n" gives three lines, and an unfinished tail is
  // dropped.
  for (std::size_t start = 0, end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(message.substr(start, end - start));
  if (lines.size() != 3) return 1;

  PendingUpdate update;
  update.download_url = lines[0];
  update.config.pubkey = lines[1];
  update.signature = lines[2];
  update.version = "1.0.2";

  const std::size_t baseline = resident_bytes();
  std::vector<double> download_rates, total_rates;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t events = 0;
    const auto start = std::chrono::steady_clock::now();
    auto bytes = flipledger::update::download_installer(update.download_url, {},
                                                        [&](flipledger::bridge::Json) { ++events; });
    const auto downloaded = std::chrono::steady_clock::now();
    if (!bytes || bytes->size() != kInstallerSize) {
      std::fprintf(stderr, "download failed: %s\n", bytes ? "wrong size" : bytes.error().text.c_str());
      return 1;
    }
    // Moving in an empty vector gives up the 100 MB buffer, where clear() would keep its capacity.
    // Otherwise the peak would include this copy beside the next download.
    bytes = std::vector<std::uint8_t>{};  // let go before the whole path below runs
    auto verified = flipledger::update::download_and_verify(update, {}, [](flipledger::bridge::Json) {});
    const auto done = std::chrono::steady_clock::now();
    if (!verified) {
      std::fprintf(stderr, "check failed: %s\n", verified.error().text.c_str());
      return 1;
    }
    const double download_s = std::chrono::duration<double>(downloaded - start).count();
    // This span starts after the first download and holds a second, complete one plus the
    // signature check. At 0.25 s, the rate is 100 / 0.25 = 400 MB/s.
    const double total_s = std::chrono::duration<double>(done - downloaded).count();
    download_rates.push_back(megabytes(kInstallerSize) / download_s);
    total_rates.push_back(megabytes(kInstallerSize) / total_s);
    std::printf("round %d: download %.0f MB/s (%zu events); download and check %.0f ms\n", round + 1,
                download_rates.back(), events, total_s * 1000);
  }
  const std::size_t peak = peak_resident_bytes();
  std::printf("installer: %.0f MB\n", megabytes(kInstallerSize));
  std::printf("download from loopback, best of %d: %.0f MB/s (goal >= 500 MB/s)\n", kRounds,
              *std::max_element(download_rates.begin(), download_rates.end()));
  std::printf("download and check, best of %d: %.0f MB/s\n", kRounds,
              *std::max_element(total_rates.begin(), total_rates.end()));
  std::printf("peak resident memory: %.0f MB = %.2f x the installer (goal <= 1.3); %.0f MB before the first download\n",
              megabytes(peak), static_cast<double>(peak) / kInstallerSize, megabytes(baseline));

  // Must come before waitpid: the child exits only once this end is closed, so the reverse order
  // would leave both processes waiting.
  close(hold[1]);
  waitpid(server, nullptr, 0);
  return 0;
}
