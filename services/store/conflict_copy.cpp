#include "conflict_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "file_descriptor.h"
#include "os_error.h"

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
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return os_error(error.value());
  const std::string base = file.stem().string() + "-conflict-" + moment_text(now);
  for (int n = 1; n <= kMostCopiesInOneSecond; ++n) {
    const fs::path copy = folder / (n == 1 ? base + ".json" : base + "-" + std::to_string(n) + ".json");
    // Created only when the name is free, so no other copy is ever replaced. A crash part-way
    // leaves a short copy, while the file it copies is still in place.
    FileDescriptor fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return os_error(errno);
    }
    int failed = fd.write_all(bytes);
    if (!failed && ::fsync(fd.get()) != 0) failed = errno;
    if (const int closed = fd.close(); !failed) failed = closed;
    if (failed) {
      ::unlink(copy.c_str());  // a part of a copy is no copy
      return os_error(failed);
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) != 0) return os_error(errno);
    return copy;
  }
  return os_error(EEXIST);
}

}  // namespace flipledger::store
