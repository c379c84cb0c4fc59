#include "fs/text_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "file_descriptor.h"
#include "fs/requested_path.h"
#include "os_error.h"

namespace flipledger::fs {

Result<DecodedText> read_text(const PickedPaths& readable, const std::optional<std::string>& path_header) {
  auto requested = requested_path(path_header);
  if (!requested) return requested.error();
  const std::string shown = requested->string();

  const ResolvedPath target = resolve_for_check(*requested);
  if (!readable.contains(target.path)) return Error{"forbidden path: " + shown};

  // The canonical path was checked, so a link swapped in since is refused; opening without
  // blocking keeps a FIFO from holding the worker until a writer comes, and the check of its
  // kind is made on the descriptor that is read.
  FileDescriptor file(::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid())
    return Error{"failed to open file at path: " + shown + " with error: " + os_error_text(errno)};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return Error{"failed to read file at path: " + shown + " with error: " + os_error_text(errno)};
  if (!S_ISREG(info.st_mode)) return Error{"not a regular file: " + shown};
  const Error too_large{"file is larger than 50 MiB: " + shown};
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReadBytes) return too_large;

  // Read to the end rather than to the size seen, but never past the bound: the file may grow.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxReadBytes) return too_large;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxReadBytes + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"failed to read file at path: " + shown + " with error: " + os_error_text(errno)};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxReadBytes) return too_large;
  bytes.resize(filled);
  return decode_text(std::move(bytes));
}

}  // namespace flipledger::fs
