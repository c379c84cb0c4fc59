#pragma once
// The file system as the store, its backups and the text files use it: open files, the status
// of a path, folders, and names given and taken. Failures are the system's own codes (errno on
// POSIX, GetLastError's on Windows), for os_error_text; the few that callers act on have
// predicates of their own.
//
// On Windows a call that finds the file held by another program (an antivirus, an indexer or a
// sync tool: a sharing, lock or access violation) tries again for a bounded time before it
// gives that code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace flipledger::platform {

bool is_not_found(int code);    // no file or folder by that name
bool is_name_taken(int code);   // the name a file was to get is taken
bool is_unsupported(int code);  // the file system does not offer the call (a rename's flags)
int name_taken_code();          // a name that is taken
int too_large_code();           // a file beyond a bound
int folder_code();              // a folder where a file is read, as reading one gives

// What a path or an open file is.
struct FileInfo {
  enum class Kind { regular, folder, other };
  Kind kind = Kind::other;
  std::uint64_t device = 0;      // the file system holding it (the volume's serial number)
  std::uint64_t identity = 0;    // the file within it (the inode, the file index)
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since 1970-01-01 UTC
  std::int64_t changed_ns = 0;   // status change: set by every write and rename, never by tools
  unsigned mode = 0600;          // the permission bits (07777; 0600 where there are none)
};

enum class Links { follow, refuse };  // a symbolic link at the path: followed, or refused

// The status of the path; 0 or the code.
int status_of(const std::filesystem::path& path, FileInfo& info, Links links = Links::follow);

// An open file, closed when it goes out of scope.
class File {
 public:
  enum class Create {
    only_new,         // fails (is_name_taken) when anything has the name, a dangling link too
    replacing_content // an existing regular file is truncated; a link is refused
  };

  File() = default;
  explicit File(std::intptr_t native) : native_(native) {}  // takes over a descriptor or HANDLE
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens the file to read. Opening never waits: a FIFO or a device opens at once, for its
  // status to refuse it. On Windows others may read, write, rename and delete it meanwhile.
  static int open_to_read(const std::filesystem::path& path, Links links, File& out);
  // Opens the file to write; a new file gets `mode` (the low nine bits, less the umask).
  static int open_to_write(const std::filesystem::path& path, Create create, unsigned mode, File& out);

  bool valid() const { return native_ != -1; }
  std::intptr_t native() const { return native_; }
  int status(FileInfo& info) const;
  // Appends everything left to read to `out`; too_large_code() once more than `largest` bytes
  // were read.
  int read_all(std::string& out, std::uint64_t largest) const;
  // Writes every byte.
  int write_all(std::string_view bytes) const;
  // Makes what was written survive a power cut.
  int flush() const;
  // Gives the file the permission bits `mode` (07777); nothing to do on Windows, where
  // the user's own folders are private by their access lists.
  int set_mode(unsigned mode) const;
  // Closes now and gives the closing's own failure (a delayed write error).
  int close();

 private:
  std::intptr_t native_ = -1;
};

// Makes the folder and the missing folders above it; an existing folder is no failure.
int make_folders(const std::filesystem::path& folder);
// Makes the folder (and those above it) the owner's only: a folder of this user's that is
// wider is narrowed. On Windows the per-user folders are private by their access lists, so
// this only makes the folders.
int make_private_folder(const std::filesystem::path& folder);
// Makes the names given in `folder` since its last flush survive a power cut.
int flush_folder(const std::filesystem::path& folder);
// 0 when the regular file at `path` may be replaced by a rename: not one the user made
// read-only (checked on the permissions too, as root may write anything). 0 when there is none.
int check_replaceable(const std::filesystem::path& path);

int remove_file(const std::filesystem::path& path);
// Gives the file `from` the name `to`, replacing what has it.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, failing with is_name_taken when `to` has a file; is_unsupported where the file
// system cannot refuse to replace.
int rename_not_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps the files of two names at once; is_not_found when `second` names none, is_unsupported
// where the file system cannot swap. On Windows `second` always holds a whole file, one or the
// other, while `first` is briefly without one.
int exchange_names(const std::filesystem::path& first, const std::filesystem::path& second);

// The path without Windows' long-path prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is
// "\\s\x"); nothing when it has none, as POSIX paths never do.
std::optional<std::filesystem::path> without_long_path_prefix(const std::filesystem::path& path);

std::uint64_t current_process_id();
// True only when the process `id` is known to have ended (not when it is only out of sight).
bool process_has_ended(std::uint64_t id);

}  // namespace flipledger::platform
