#pragma once
// An owned POSIX file descriptor, closed when it goes out of scope: for the POSIX files of the
// platform layer and the Linux updater.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace flipledger {

// Writes every byte to `fd`, going on after short writes and interruptions; returns 0 or the
// errno of the write that failed.
inline int write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Appends everything left to read from `fd` to `out`, going on after interruptions; returns 0,
// or the errno of the read that failed (EFBIG as soon as more than `largest` bytes were read).
inline int read_all_from(int fd, std::string& out, std::uint64_t largest) {
  char chunk[1 << 16];
  for (std::uint64_t total = 0;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    total += static_cast<std::uint64_t>(n);
    if (total > largest) return EFBIG;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int write_all(std::string_view bytes) const { return write_all_to(fd_, bytes); }
  int read_all(std::string& out, std::uint64_t largest) const { return read_all_from(fd_, out, largest); }
  // Closes now and returns close's own error (a delayed write failure), or 0.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace flipledger
