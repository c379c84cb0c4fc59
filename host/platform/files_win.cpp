#include "files.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "files_win.h"

namespace flipledger::platform {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

DWORD succeeded(BOOL ok) { return ok ? 0 : GetLastError(); }

// Windows counts 100 ns ticks from 1601-01-01.
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

std::int64_t nanoseconds_of(std::int64_t ticks) { return (ticks - kTicksFrom1601To1970) * 100; }

std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// A symbolic link or a junction: a name standing for another. Other reparse points (a sync
// tool's placeholder of a file not yet downloaded) are the file itself.
bool is_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Opens `path` with CreateFileW, trying again while another program holds it. With
// Links::refuse a symbolic link or junction at the path fails as an unresolvable name.
DWORD open_handle(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                  Links links, HANDLE& out) {
  const std::wstring name = win32_path(path);
  const DWORD link_flags = links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = retry_while_held([&]() -> DWORD {
    handle = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags | link_flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  });
  if (error) return error;
  if (links == Links::refuse && is_link(handle)) {
    CloseHandle(handle);
    return ERROR_CANT_RESOLVE_FILENAME;
  }
  out = handle;
  return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD info_of(HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION file{};
  if (!GetFileInformationByHandle(handle, &file)) return GetLastError();
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return GetLastError();
  info.kind = GetFileType(handle) != FILE_TYPE_DISK                 ? FileInfo::Kind::other
              : (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Kind::folder
              : is_link(handle)                                   ? FileInfo::Kind::other
                                                                  : FileInfo::Kind::regular;
  info.device = file.dwVolumeSerialNumber;
  info.identity = (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  info.size = (static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  info.modified_ns = nanoseconds_of(ticks_of(file.ftLastWriteTime));
  info.changed_ns = nanoseconds_of(basic.ChangeTime.QuadPart);
  info.mode = 0600;
  return 0;
}

std::mutex retry_observer_mutex;
std::function<void(DWORD)> retry_observer;

// What ReplaceFileW gives when it could not begin: both files keep their names, as when the
// replaced file is held open without sharing its deletion.
bool is_held_from_replacing(DWORD code) {
  return is_held(code) || code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

DWORD move_file(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  const std::wstring source = win32_path(from), target = win32_path(to);
  return retry_while_held([&] { return succeeded(MoveFileExW(source.c_str(), target.c_str(), flags)); });
}

}  // namespace

std::wstring win32_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // Folders are refused by the calls without the prefix from 248 characters on, files from 260.
  constexpr std::size_t kLongest = 247;
  if (text.size() <= kLongest || !path.is_absolute() || text.starts_with(LR"(\\?\)")) return text;
  std::wstring plain = path.lexically_normal().make_preferred().native();
  if (plain.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + plain.substr(2);
  return LR"(\\?\)" + plain;
}

bool is_held(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

DWORD retry_while_held(const std::function<DWORD()>& call, bool (*held)(DWORD)) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + kLongestHeldWait;
  milliseconds pause{1};
  for (;;) {
    const DWORD code = call();
    if (code == 0 || !held(code) || steady_clock::now() + pause > deadline) return code;
    {
      std::lock_guard lock(retry_observer_mutex);
      if (retry_observer) retry_observer(code);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds{100});
  }
}

void set_retry_observer(std::function<void(DWORD code)> observer) {
  std::lock_guard lock(retry_observer_mutex);
  retry_observer = std::move(observer);
}

bool is_not_found(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
bool is_name_taken(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }
bool is_unsupported(int code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }
int name_taken_code() { return ERROR_FILE_EXISTS; }
int too_large_code() { return ERROR_FILE_TOO_LARGE; }
// Opening a folder to read its bytes is refused so.
int folder_code() { return ERROR_ACCESS_DENIED; }

int status_of(const std::filesystem::path& path, FileInfo& info, Links links) {
  // Reading the attributes conflicts with no other program's sharing. Not following, a link
  // is looked at itself, and is "other" whatever it points to.
  const std::wstring name = win32_path(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  const File file(reinterpret_cast<std::intptr_t>(handle));
  return static_cast<int>(info_of(handle, info));
}

File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (valid()) CloseHandle(handle_of(*this));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

File::~File() {
  if (valid()) CloseHandle(handle_of(*this));
}

int File::open_to_read(const std::filesystem::path& path, Links links, File& out) {
  // Shared in every way, so that reading never stands in the way of a writer or a rename; a
  // folder opens too (with backup semantics), for its status to refuse it.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const DWORD error =
          open_handle(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, links, handle))
    return static_cast<int>(error);
  out = File(reinterpret_cast<std::intptr_t>(handle));
  return 0;
}

int File::open_to_write(const std::filesystem::path& path, Create create, unsigned, File& out) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (create == Create::only_new) {
    if (const DWORD error = open_handle(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        Links::refuse, handle))
      return static_cast<int>(error);
    out = File(reinterpret_cast<std::intptr_t>(handle));
    return 0;
  }
  // Opened, checked, then truncated: CREATE_ALWAYS would empty a file before it is known to be
  // one that may be written.
  if (const DWORD error = open_handle(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      Links::refuse, handle))
    return static_cast<int>(error);
  File file(reinterpret_cast<std::intptr_t>(handle));
  FileInfo info;
  if (const DWORD error = info_of(handle, info)) return static_cast<int>(error);
  if (info.kind != FileInfo::Kind::regular) return ERROR_ACCESS_DENIED;
  if (!SetEndOfFile(handle)) return static_cast<int>(GetLastError());
  out = std::move(file);
  return 0;
}

int File::status(FileInfo& info) const { return static_cast<int>(info_of(handle_of(*this), info)); }

int File::read_all(std::string& out, std::uint64_t largest) const {
  char chunk[1 << 16];
  for (std::uint64_t total = 0;;) {
    DWORD n = 0;
    if (!ReadFile(handle_of(*this), chunk, sizeof chunk, &n, nullptr)) return static_cast<int>(GetLastError());
    if (n == 0) return 0;
    total += n;
    if (total > largest) return too_large_code();
    out.append(chunk, n);
  }
}

int File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handle_of(*this), bytes.data(), part, &n, nullptr)) return static_cast<int>(GetLastError());
    bytes.remove_prefix(n);
  }
  return 0;
}

int File::flush() const { return static_cast<int>(succeeded(FlushFileBuffers(handle_of(*this)))); }

// Windows has no POSIX permissions; the per-user folders the program writes are private by
// their access lists, which a new file inherits.
int File::set_mode(unsigned) const { return 0; }

int File::close() {
  const DWORD error = succeeded(CloseHandle(handle_of(*this)));
  native_ = -1;
  return static_cast<int>(error);
}

int make_folders(const std::filesystem::path& folder) {
  // The missing folders, innermost first; then made outermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    const DWORD attributes = GetFileAttributesW(win32_path(at).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
      break;
    }
    missing.push_back(at);
    if (at.parent_path() == at) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(win32_path(*it).c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(win32_path(*it).c_str());
    // Made by someone else meanwhile.
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    return static_cast<int>(error);
  }
  return 0;
}

// The folders under the user's profile are the user's only by their access lists.
int make_private_folder(const std::filesystem::path& folder) { return make_folders(folder); }

// Every rename here is made with MOVEFILE_WRITE_THROUGH, which returns only once the rename
// is on disk; there is nothing left to flush.
int flush_folder(const std::filesystem::path&) { return 0; }

int check_replaceable(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? ERROR_ACCESS_DENIED : 0;
}

int remove_file(const std::filesystem::path& path) {
  const std::wstring name = win32_path(path);
  return static_cast<int>(retry_while_held([&] { return succeeded(DeleteFileW(name.c_str())); }));
}

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MoveFileExW cannot replace a file that another program holds open, even one that shares
  // its deletion; a swap can, and the replaced file then goes.
  const int swapped = exchange_names(from, to);
  if (is_not_found(swapped)) return static_cast<int>(move_file(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  if (swapped) return swapped;
  return remove_file(from);
}

int rename_not_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return static_cast<int>(move_file(from, to, MOVEFILE_WRITE_THROUGH));
}

int exchange_names(const std::filesystem::path& first, const std::filesystem::path& second) {
  // ReplaceFileW gives `second` the file of `first` and keeps the file it replaced under a
  // third name, which then takes the freed name `first`. The third name reads as one of the
  // writer's temporary files, so a crash in between leaves nothing the clean-up would not find.
  const std::wstring replaced = win32_path(second), replacement = win32_path(first);
  for (const std::wstring* name : {&replaced, &replacement}) {
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    // A folder is never swapped, as a rename over one is refused.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  }
  std::filesystem::path held = first;
  held += ".replaced";
  const std::wstring held_name = win32_path(held);
  const DWORD error = retry_while_held(
      [&] {
        return succeeded(ReplaceFileW(replaced.c_str(), replacement.c_str(), held_name.c_str(),
                                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                      nullptr));
      },
      is_held_from_replacing);
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The replaced file was moved to the third name and the new one not given its place: the
    // replaced one goes back.
    (void)move_file(held, second, MOVEFILE_WRITE_THROUGH);
    return static_cast<int>(error);
  }
  if (error) return static_cast<int>(error);
  // Written through, it also makes the replacement before it durable.
  return static_cast<int>(move_file(held, first, MOVEFILE_WRITE_THROUGH));
}

std::optional<std::filesystem::path> without_long_path_prefix(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(LR"(\\?\UNC\)")) return std::filesystem::path(LR"(\\)" + text.substr(8));
  if (text.starts_with(LR"(\\?\)")) return std::filesystem::path(text.substr(4));
  return std::nullopt;
}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

bool process_has_ended(std::uint64_t id) {
  if (id > MAXDWORD) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // No process has the id any more (an id of a process that ended is invalid).
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

}  // namespace flipledger::platform
