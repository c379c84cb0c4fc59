#include "fs/text_reader.h"

#include <utility>

#include "fs/requested_path.h"
#include "os_error.h"
#include "platform/files.h"

namespace flipledger::fs {

Result<DecodedText> read_text(const PickedPaths& readable, const std::optional<std::string>& path_header) {
  auto requested = requested_path(path_header);
  if (!requested) return requested.error();
  const std::string shown = requested->string();

  const ResolvedPath target = resolve_for_check(*requested);
  if (!readable.contains(target.path)) return Error{"forbidden path: " + shown};

  // The canonical path was checked, so a link swapped in since is refused; opening without
  // blocking keeps a FIFO from holding the worker until a writer comes, and the check of its
  // kind is made on the file that is read.
  platform::File file;
  if (const int error = platform::File::open_to_read(target.path, platform::Links::refuse, file))
    return Error{"failed to open file at path: " + shown + " with error: " + os_error_text(error)};
  platform::FileInfo info;
  if (const int error = file.status(info))
    return Error{"failed to read file at path: " + shown + " with error: " + os_error_text(error)};
  if (info.kind != platform::FileInfo::Kind::regular) return Error{"not a regular file: " + shown};
  const Error too_large{"file is larger than 50 MiB: " + shown};
  if (info.size > kMaxReadBytes) return too_large;

  // Read to the end rather than to the size seen, but never past the bound: the file may grow.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.size));
  if (const int error = file.read_all(bytes, kMaxReadBytes)) {
    if (error == platform::too_large_code()) return too_large;
    return Error{"failed to read file at path: " + shown + " with error: " + os_error_text(error)};
  }
  return decode_text(std::move(bytes));
}

}  // namespace flipledger::fs
