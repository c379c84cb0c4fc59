/*
 * Makes the update's folders and files with Win32 calls and unpacks archives below a root kept as
 * a path. Each unpacking call walks down from that root again, making missing folders and checking
 * the attributes of each one before going deeper. Files are written through owned handles that are
 * closed explicitly on success, so a failed closing is reported. Symbolic links are refused with
 * an error.
 */
#include "installer_files.h"

#include <windows.h>

#include <system_error>

#include "os_error.h"

namespace flipledger::platform {
namespace fs = std::filesystem;
namespace {

// Reads the thread's last error, so it must come right after the call that failed.
Error file_failure() { return os_error(static_cast<int>(GetLastError())); }

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A new file (or, `replacing`, a regular file emptied), never reached through a link.
Result<Handle> create(const fs::path& path, bool replacing) {
  if (replacing) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing file has no attributes and goes on to be created; a link or a folder of that name
    // is refused.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
      return os_error(ERROR_CANT_ACCESS_FILE);
  }
  // Without `replacing`, CREATE_NEW fails when the name is taken. The share mode of 0 keeps others
  // from opening the file until the handle is closed.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, replacing ? CREATE_ALWAYS : CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // INVALID_HANDLE_VALUE is not null, so a Handle would try to close it; it must be sorted out
  // before the wrapping.
  if (h == INVALID_HANDLE_VALUE) return file_failure();
  return Handle(h);
}

Result<void> write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so the bytes go in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5. Each round moves on by what was really written, and empty input
    // writes nothing.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), piece, &written, nullptr)) return file_failure();
    bytes.remove_prefix(written);
  }
  return {};
}

class WinUnpackedFile final : public UnpackedFile {
 public:
  explicit WinUnpackedFile(Handle h) : h_(std::move(h)) {}
  Result<void> write(std::string_view bytes) override { return write_all(h_.get(), bytes); }
  Result<void> close() override {
    // The handle is released first, so that the destructor does not close it again.
    if (!CloseHandle(h_.release())) return file_failure();
    return {};
  }

 private:
  Handle h_;
};

class WinUnpackFolder final : public UnpackFolder {
 public:
  explicit WinUnpackFolder(fs::path root) : root_(std::move(root)) {}

  Result<void> make_folders(std::span<const std::string> parts) override {
    auto folder = open_folders(parts);
    if (!folder) return folder.error();
    return {};
  }

  Result<std::unique_ptr<UnpackedFile>> create_file(std::span<const std::string> parts, unsigned) override {
    // `parts` must not be empty: all but the last are folders, the last is the file.
    auto folder = open_folders(parts.first(parts.size() - 1));
    if (!folder) return folder.error();
    auto file = create(*folder / name(parts.back()), /*replacing=*/true);
    if (!file) return file.error();
    return std::unique_ptr<UnpackedFile>(std::make_unique<WinUnpackedFile>(std::move(*file)));
  }

  // Making a link needs a right that users do not have by default; installers need none.
  Result<void> make_link(std::span<const std::string>, const std::string&) override {
    return os_error(ERROR_NOT_SUPPORTED);
  }

 private:
  // Goes through std::u8string so that the name is read as UTF-8 whatever the process's code page
  // is.
  static fs::path name(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

  // Makes each folder on the way when missing; one that is a link or a file ends the walk.
  Result<fs::path> open_folders(std::span<const std::string> parts) const {
    fs::path folder = root_;
    for (const std::string& part : parts) {
      // Appending an absolute path would replace the root, which is why each part must be a plain
      // name.
      folder /= name(part);
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return file_failure();
      const DWORD attributes = GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return file_failure();
      // ERROR_ALREADY_EXISTS is also what a file of that name gives, so the attributes decide.
      // Junctions carry the reparse flag as symbolic links do, and both stop the walk.
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return os_error(ERROR_DIRECTORY);
    }
    return folder;
  }

  fs::path root_;
};

}  // namespace

// A folder made in the user's own temporary folder inherits its access list: the user's only.
Result<bool> make_new_private_folder(const fs::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  // The making itself tests the name, so no other process can take it between a check and the
  // call.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return file_failure();
}

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool) {
  auto file = create(path, /*replacing=*/false);
  if (!file) return file.error();
  // On a failed write the Handle closes the file, and what was written so far stays on disk.
  if (auto written = write_all(file->get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !written)
    return written;
  if (!CloseHandle(file->release())) return file_failure();
  return {};
}

Result<void> make_runnable(const fs::path&) { return {}; }

Result<std::unique_ptr<UnpackFolder>> UnpackFolder::open(const fs::path& folder) {
  // The folder must exist already; a missing one fails here instead of at the first file.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return file_failure();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_error(ERROR_DIRECTORY);
  return std::unique_ptr<UnpackFolder>(std::make_unique<WinUnpackFolder>(folder));
}

}  // namespace flipledger::platform
