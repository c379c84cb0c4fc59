#include "regular_file.h"

#include <fcntl.h>

#include <cerrno>

#include "file_descriptor.h"
#include "os_error.h"

namespace flipledger::store {
namespace {

RegularFile failed(int os_error, std::string text) {
  RegularFile out;
  out.os_error = os_error;
  out.error = std::move(text);
  return out;
}

RegularFile failed(int os_error) { return failed(os_error, os_error_text(os_error)); }

}  // namespace

RegularFile read_regular_file(const std::filesystem::path& path, std::uint64_t largest) {
  // O_NONBLOCK makes opening a FIFO return at once; the descriptor is then checked.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failed(errno);
  RegularFile out;
  if (::fstat(fd.get(), &out.info) != 0) return failed(errno);
  // A folder keeps the system's own text, as reading it would give.
  if (S_ISDIR(out.info.st_mode)) return failed(EISDIR);
  if (!S_ISREG(out.info.st_mode)) return failed(0, kNotRegularText);
  if (static_cast<std::uint64_t>(out.info.st_size) > largest) return failed(EFBIG);
  // A regular file never blocks; the flag goes so that reads behave as on any file.
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return failed(errno);
  out.bytes.reserve(static_cast<std::size_t>(out.info.st_size));
  if (const int error = fd.read_all(out.bytes, largest)) return failed(error);
  return out;
}

}  // namespace flipledger::store
