/*
 * Makes the update's folders and files with POSIX calls and unpacks archives below a folder that
 * is held open. Unpacking goes down from that descriptor one name at a time, each step relative to
 * the folder just opened, so a path is never resolved again from the top. System failures come
 * back through os_error.
 */
#include "installer_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "file_descriptor.h"
#include "os_error.h"

namespace flipledger::platform {
namespace fs = std::filesystem;
namespace {

class PosixUnpackedFile final : public UnpackedFile {
 public:
  explicit PosixUnpackedFile(FileDescriptor fd) : fd_(std::move(fd)) {}
  Result<void> write(std::string_view bytes) override {
    if (const int error = fd_.write_all(bytes)) return os_error(error);
    return {};
  }
  Result<void> close() override {
    if (const int error = fd_.close()) return os_error(error);
    return {};
  }

 private:
  FileDescriptor fd_;
};

class PosixUnpackFolder final : public UnpackFolder {
 public:
  explicit PosixUnpackFolder(FileDescriptor root) : root_(std::move(root)) {}

  Result<void> make_folders(std::span<const std::string> parts) override {
    auto dir = open_folders(parts);
    if (!dir) return dir.error();
    return {};
  }

  Result<std::unique_ptr<UnpackedFile>> create_file(std::span<const std::string> parts, unsigned mode) override {
    // `parts` must not be empty. For {"a", "b", "f"} the folders a and b are opened and f is
    // created in b.
    auto dir = open_folders(parts.first(parts.size() - 1));
    if (!dir) return dir.error();
    // A link as the last name makes the call fail, while an existing regular file is emptied and
    // keeps its permission bits: `mode` counts only for a new file, less the umask.
    FileDescriptor out(openat(dir->get(), parts.back().c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid()) return os_error(errno);
    return std::unique_ptr<UnpackedFile>(std::make_unique<PosixUnpackedFile>(std::move(out)));
  }

  Result<void> make_link(std::span<const std::string> parts, const std::string& target) override {
    auto dir = open_folders(parts.first(parts.size() - 1));
    if (!dir) return dir.error();
    // Fails when the name is taken. The target is stored as text and not looked up, so it may name
    // something that does not exist yet.
    if (symlinkat(target.c_str(), dir->get(), parts.back().c_str()) != 0) return os_error(errno);
    return {};
  }

 private:
  // Opens (making it when missing) each folder on the way, never following a link.
  Result<FileDescriptor> open_folders(std::span<const std::string> parts) const {
    // Works on a duplicate, so that root_ stays open for the next call. With no parts the
    // duplicate itself is the result.
    FileDescriptor dir(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir.valid()) return os_error(errno);
    for (const std::string& part : parts) {
      // EEXIST says only that the name is taken, perhaps by a file or a link; the openat below
      // settles which, and fails for both.
      if (mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);
      FileDescriptor next(openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return os_error(errno);
      dir = std::move(next);
    }
    return dir;
  }

  FileDescriptor root_;
};

}  // namespace

Result<bool> make_new_private_folder(const fs::path& folder) {
  // mkdir tests the name and makes the folder in one step, so of two callers only one gets true.
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return os_error(errno);
}

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool runnable) {
  // O_EXCL refuses any taken name, even a dangling link's. A failure after this point leaves the
  // partly written file in place.
  FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            runnable ? 0700 : 0600));
  if (!out.valid()) return os_error(errno);
  if (const int error = out.write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
    return os_error(error);
  if (const int error = out.close()) return os_error(error);
  return {};
}

Result<void> make_runnable(const fs::path& path) {
  std::error_code ec;
  // Adds the one bit and keeps the others: 0600 becomes 0700.
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add, ec);
  if (ec) return os_error(ec.value());
  return {};
}

Result<std::unique_ptr<UnpackFolder>> UnpackFolder::open(const fs::path& folder) {
  // The folder must exist already; it is not made here.
  FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return os_error(errno);
  return std::unique_ptr<UnpackFolder>(std::make_unique<PosixUnpackFolder>(std::move(root)));
}

}  // namespace flipledger::platform
