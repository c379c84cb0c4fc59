#include "conflict_copy.h"

#include <string>

#include "durable_file.h"
#include "os_error.h"
#include "platform/files.h"
#include "private_copies.h"
#include "utc_text.h"

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;

constexpr int kMostCopiesInOneSecond = 1000;

}  // namespace

Result<fs::path> keep_conflict_copy(const fs::path& file, std::string_view bytes,
                                    std::chrono::system_clock::time_point now) {
  const fs::path folder = file.parent_path() / "backups";
  if (const int error = make_private_folder(folder)) return os_error(error);
  const unsigned mode = copy_mode_of(file);
  // Made of paths, not of their text: on Windows a path made from text reads it in the
  // system's code page.
  fs::path base = file.stem();
  base += "-conflict-" + utc_text(now, "%Y-%m-%d-%H%M%S");
  for (int n = 1; n <= kMostCopiesInOneSecond; ++n) {
    fs::path name = base;
    name += n == 1 ? std::string(".json") : "-" + std::to_string(n) + ".json";
    const fs::path copy = folder / name;
    // Named only when whole, and only when the name is free, so no other copy is ever replaced.
    auto created = create_file_durably(copy, bytes, mode);
    if (!created) return created.error();
    if (*created) return copy;
  }
  return os_error(platform::name_taken_code());
}

}  // namespace flipledger::store
