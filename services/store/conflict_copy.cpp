#include "conflict_copy.h"

#include <cerrno>
#include <ctime>
#include <string>

#include "durable_file.h"
#include "os_error.h"
#include "private_copies.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;

constexpr int kMostCopiesInOneSecond = 1000;

std::string moment_text(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &parts);
  return text;
}

}  // namespace

Result<fs::path> keep_conflict_copy(const fs::path& file, std::string_view bytes,
                                    std::chrono::system_clock::time_point now) {
  const fs::path folder = file.parent_path() / "backups";
  if (const int error = make_private_folder(folder)) return os_error(error);
  const unsigned mode = copy_mode_of(file);
  const std::string base = file.stem().string() + "-conflict-" + moment_text(now);
  for (int n = 1; n <= kMostCopiesInOneSecond; ++n) {
    const fs::path copy = folder / (n == 1 ? base + ".json" : base + "-" + std::to_string(n) + ".json");
    // Named only when whole, and only when the name is free, so no other copy is ever replaced.
    auto created = create_file_durably(copy, bytes, mode);
    if (!created) return created.error();
    if (*created) return copy;
  }
  return os_error(EEXIST);
}

}  // namespace flipledger::store
