#include "package_install_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <system_error>
#include <utility>

#include "file_descriptor.h"
#include "minisign_verify.h"
#include "os_error.h"
#include "platform/process_launch.h"

namespace flipledger::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAllowDowngrades = "--allow-downgrades";
constexpr auto kReaderLimit = std::chrono::minutes(1);

// The user's file read once, from the descriptor that was checked: a regular file, reached
// without following a link, never blocking (a FIFO put in its place is refused, not waited on).
Result<std::vector<std::uint8_t>> read_package(const fs::path& path) {
  FileDescriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return Error{"the package cannot be read: " + os_error_text(errno)};
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return Error{"the package cannot be read: " + os_error_text(errno)};
  if (!S_ISREG(status.st_mode)) return Error{"the package is not a regular file"};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"the package cannot be read: " + os_error_text(errno)};
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxPackageBytes) return Error{"the package is larger than 1 GiB"};
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// A new folder of this user's, 0700, in a parent nobody else can write to: nobody else can
// replace what is put in it. Removed with what it holds when it goes out of scope.
class WorkFolder {
 public:
  static Result<WorkFolder> create(const fs::path& parent) {
    struct stat status {};
    if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return Error{parent.string() + " is not a folder only the administrator can write"};
    std::string name = (parent / "flipledger-update-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return Error{"no folder for the package: " + os_error_text(errno)};
    return WorkFolder(name);
  }
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Result<void> write_copy(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return Error{"the package cannot be copied: " + os_error_text(errno)};
  if (const int error = out.write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
    return Error{"the package cannot be copied: " + os_error_text(error)};
  if (const int error = out.close()) return Error{"the package cannot be copied: " + os_error_text(error)};
  return {};
}

std::string tool_name(const fs::path& tool) { return tool.filename().string(); }

// The Version field of the package's control file, read by the package reader from the copy.
Result<void> check_version(const fs::path& copy, const std::string& expected, const PackageInstallPaths& paths) {
  const platform::RunOptions options{tool_environment(), kReaderLimit, platform::ProcessOutput::captured};
  auto read = platform::run_process(paths.package_reader.string(), {"-f", copy.string(), "Version"}, options);
  if (!read || !read->end.succeeded())
    return Error{tool_name(paths.package_reader) + " could not read the package's version"};
  std::string version = read->output;
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r' || version.back() == ' '))
    version.pop_back();
  if (version != expected)
    return Error{"the package's version is \"" + version + "\", not the offered \"" + expected + "\""};
  return {};
}

std::string duration_text(std::chrono::milliseconds limit) {
  const bool minutes = limit.count() % 60000 == 0;
  const long long count = minutes ? limit.count() / 60000 : (limit.count() + 999) / 1000;
  return std::to_string(count) + (minutes ? " minute" : " second") + (count == 1 ? "" : "s");
}

Result<void> run_package_tool(const fs::path& copy, bool allow_downgrades, const PackageInstallPaths& paths) {
  const std::string tool = tool_name(paths.package_tool);
  const platform::RunOptions options{tool_environment(), paths.package_tool_limit, platform::ProcessOutput::to_errors};
  auto ran = platform::run_process(paths.package_tool.string(), package_tool_arguments(copy, allow_downgrades), options);
  if (!ran) return Error{tool + " could not be started: " + ran.error().text};
  if (ran->timed_out)
    return Error{tool + " did not finish within " + duration_text(paths.package_tool_limit) + " and was ended"};
  if (ran->end.succeeded()) return {};
  if (ran->end.exited) return Error{tool + " ended with status " + std::to_string(ran->end.code)};
  return Error{tool + " was ended by signal " + std::to_string(ran->end.code)};
}

Result<PackageInstallRequest> read_request(const std::vector<std::string>& arguments) {
  const bool downgrades = arguments.size() == 5 && arguments[4] == kAllowDowngrades;
  if (arguments.size() != 4 && !downgrades)
    return Error{"usage: " + std::string(kInstallModeOption) + " PACKAGE VERSION SIGNATURE [--allow-downgrades]"};
  return PackageInstallRequest{arguments[1], arguments[2], arguments[3], downgrades};
}

}  // namespace

InstallerCommand install_mode_command(const fs::path& program, const PackageInstallRequest& request,
                                      bool as_administrator, const fs::path& prompt) {
  std::vector<std::string> parameters{std::string(kInstallModeOption), request.package.string(), request.version,
                                      request.signature};
  if (request.allow_downgrades) parameters.emplace_back(kAllowDowngrades);
  if (as_administrator) return {program.string(), std::move(parameters)};
  parameters.insert(parameters.begin(), program.string());
  return {prompt.string(), std::move(parameters)};
}

std::vector<std::string> package_tool_arguments(const fs::path& copy, bool allow_downgrades) {
  std::vector<std::string> arguments{"install", "-y"};
  if (allow_downgrades) arguments.emplace_back(kAllowDowngrades);
  arguments.push_back(copy.string());
  return arguments;
}

Result<void> install_as_administrator(const PackageInstallRequest& request, std::string_view public_key,
                                      const PackageInstallPaths& paths) {
  auto bytes = read_package(request.package);
  if (!bytes) return bytes.error();
  if (auto verified = verify_minisign(*bytes, request.signature, public_key); !verified) return verified.error();
  auto folder = WorkFolder::create(paths.work_parent);
  if (!folder) return folder.error();
  // The package tool takes a local package by a path that ends in ".deb".
  const fs::path copy = folder->path() / "update.deb";
  if (auto written = write_copy(copy, *bytes); !written) return written.error();
  if (auto version = check_version(copy, request.version, paths); !version) return version.error();
  return run_package_tool(copy, request.allow_downgrades, paths);
}

std::optional<int> run_install_mode(const std::vector<std::string>& arguments, std::string_view public_key,
                                    const PackageInstallPaths& paths) {
  if (arguments.empty() || arguments.front() != kInstallModeOption) return std::nullopt;
  Result<void> installed = Error{"the install mode needs the administrator's rights"};
  if (platform::runs_as_administrator()) {
    auto request = read_request(arguments);
    installed = request ? install_as_administrator(*request, public_key, paths) : Result<void>(request.error());
  }
  if (installed) return 0;
  std::printf("%s\n", installed.error().text.c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace flipledger::update
