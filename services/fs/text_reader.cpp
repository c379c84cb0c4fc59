#include "fs/text_reader.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "file_descriptor.h"
#include "fs/requested_path.h"
#include "os_error.h"
#include "text_encoding.h"

namespace flipledger::fs {
namespace {

// The characters of bytes 0x80 to 0x9F in Windows-1252; the five bytes it leaves undefined keep
// their own code point, as browsers read them.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string from_windows_1252(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

}  // namespace

ReadText decode_text(std::string bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (is_valid_utf8(bytes)) return {std::move(bytes), kUtf8};
  return {from_windows_1252(bytes), kWindows1252};
}

Result<ReadText> read_text(const PickedPaths& readable, const std::optional<std::string>& path_header) {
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
