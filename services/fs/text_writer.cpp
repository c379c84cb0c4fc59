#include "fs/text_writer.h"

#include "fs/requested_path.h"
#include "os_error.h"
#include "platform/files.h"

namespace flipledger::fs {

Result<void> write_text(const PickedPaths& writable, const std::optional<std::string>& path_header,
                        const bridge::Bytes& bytes) {
  auto requested = requested_path(path_header);
  if (!requested) return requested.error();
  const std::string shown = requested->string();

  const ResolvedPath target = resolve_for_check(*requested);
  if (!writable.contains(target.path)) return Error{"forbidden path: " + shown};

  // What was checked is what gets opened: an existing file by the canonical path just compared,
  // refusing a link swapped in since; a new file only if nothing (not even a dangling link)
  // has appeared at the path since.
  using platform::File;
  File file;
  const File::Create create = target.exists ? File::Create::replacing_content : File::Create::only_new;
  if (const int error = File::open_to_write(target.path, create, 0666, file))
    return Error{"failed to open file at path: " + shown + " with error: " + os_error_text(error)};

  int err = file.write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (const int close_err = file.close(); err == 0) err = close_err;
  if (err != 0)
    return Error{"failed to write bytes to file at path: " + shown +
                 " with error: " + os_error_text(err)};
  return {};
}

}  // namespace flipledger::fs
