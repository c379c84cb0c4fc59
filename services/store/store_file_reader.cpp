#include "store_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/args.h"
#include "json_nesting.h"
#include "os_error.h"

namespace flipledger::store {
namespace {

using bridge::Json;
using Status = StoreFileContent::Status;

StoreFileContent failure(Status status, std::string error) {
  StoreFileContent content;
  content.status = status;
  content.error = std::move(error);
  return content;
}

}  // namespace

StoreFileContent parse_store_file(const std::string& bytes) {
  // The JSON reader would skip a byte-order mark; a store file must not start with one.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return failure(Status::invalid, "the file starts with a byte-order mark");
  if (!json_text_within_nesting(bytes)) return failure(Status::invalid, "the file is " + nesting_error_text());
  Json parsed;
  try {
    parsed = Json::parse(bytes);
  } catch (const Json::exception& e) {
    // Malformed text, and numbers beyond the range of a double (1e400), alike.
    std::string text = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto tag_end = text.find("] "); text.starts_with("[") && tag_end != std::string::npos)
      text.erase(0, tag_end + 2);
    return failure(Status::invalid, text);
  }
  if (!parsed.is_object())
    return failure(Status::invalid, bridge::type_error(parsed, "a map").text);
  StoreFileContent content;
  content.status = Status::ok;
  content.entries = std::move(parsed);
  return content;
}

int read_file_bytes(const std::filesystem::path& path, std::string& out, std::uint64_t largest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > largest) {
      ::close(fd);
      return EFBIG;
    }
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  int error = 0;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      // A file that grows while it is read is held to the same bound.
      if (out.size() > largest) {
        error = EFBIG;
        break;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

StoreFileContent read_store_file(const std::filesystem::path& path) {
  std::string bytes;
  if (const int error = read_file_bytes(path, bytes))
    return failure(error == ENOENT ? Status::missing : Status::unreadable, os_error_text(error));
  return parse_store_file(bytes);
}

}  // namespace flipledger::store
