/*
 * Carries out the privileged half of a package update: a second run of the program, started with
 * an install option, checks the package again and hands it to the package tool.
 * install_mode_command builds that command line and read_request takes it apart, so the two must
 * agree on the order of arguments. install_as_administrator reads the package once, verifies those
 * bytes, writes them to a private folder and from then on works with that copy. run_install_mode
 * turns the outcome into an exit status and, on failure, one text on standard output for the
 * program that is waiting.
 */
#include "package_install_mode.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <system_error>
#include <utility>

#include "installed_package.h"
#include "minisign_verify.h"
#include "platform/package_install_files.h"
#include "platform/process_launch.h"

namespace flipledger::update {
namespace fs = std::filesystem;
namespace {

// Applies to each run of the package reader separately; check_package makes two, one per field.
constexpr auto kReaderLimit = std::chrono::minutes(1);

Result<std::vector<std::uint8_t>> read_package(const fs::path& path) {
  return platform::read_callers_package(path, kMaxPackageBytes);
}

// A new folder of this user's, 0700, in a parent nobody else can write to: nobody else can
// replace what is put in it. Removed with what it holds when it goes out of scope.
class WorkFolder {
 public:
  static Result<WorkFolder> create(const fs::path& parent) {
    auto made = platform::make_administrators_folder(parent);
    if (!made) return made.error();
    return WorkFolder(std::move(*made));
  }
  // The source is left with an empty path, so its destructor removes nothing and the folder is
  // deleted once, by the new owner.
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor; such a
    // failure is dropped.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  // Private, so that a path gets here only from create or a move: the destructor deletes whatever
  // the path names.
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

std::string tool_name(const fs::path& tool) { return tool.filename().string(); }

// A field of the package's control file, read by the package reader from the copy; `what` names
// it in the failure.
Result<std::string> control_field(const fs::path& copy, const std::string& field, const std::string& what,
                                  const PackageInstallPaths& paths) {
  const platform::RunOptions options{tool_environment(), kReaderLimit, platform::ProcessOutput::captured};
  auto read = platform::run_process(paths.package_reader.string(), {"-f", copy.string(), field}, options);
  if (!read || !read->end.succeeded())
    return Error{tool_name(paths.package_reader) + " could not read the package's " + what};
  // The reader's output ends in a line feed, and the callers compare exactly: "2.1.0\n" has to
  // become "2.1.0" to equal the offered version.
  std::string value = read->output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

// The copy is the program's package, of the offered version, and that version stands to the
// installed one as the request says: not older for an update, older for a downgrade from the
// version it names.
Result<void> check_package(const fs::path& copy, const PackageInstallRequest& request,
                           const PackageInstallPaths& paths) {
  auto name = control_field(copy, "Package", "name", paths);
  if (!name) return name.error();
  if (*name != paths.package_name)
    return Error{"the package is \"" + *name + "\", not the " + paths.package_name + " package"};
  auto version = control_field(copy, "Version", "version", paths);
  if (!version) return version.error();
  // Compared as text, not as versions, so the package must spell its version just as the request
  // does.
  if (*version != request.version)
    return Error{"the package's version is \"" + *version + "\", not the offered \"" + request.version + "\""};
  auto installed = installed_version(paths);
  if (!installed) return installed.error();
  // The downgrade was asked for against a named version; if another one has been installed since,
  // the request no longer describes what would happen.
  if (request.replaces && *request.replaces != *installed)
    return Error{"the installed version is \"" + *installed + "\", not the \"" + *request.replaces +
                 "\" that the downgrade names"};
  // Equal versions count as not older, so an update may install the same version again while a
  // downgrade to it is refused. With 2.1.0 installed, a 2.0.0 package passes only if the request
  // names 2.1.0 as replaced.
  auto older = version_older(*version, *installed, paths);
  if (!older) return older.error();
  if (*older && !request.replaces)
    return Error{"the package's version \"" + *version + "\" is older than the installed \"" + *installed +
                 "\"; an update does not downgrade"};
  if (!*older && request.replaces)
    return Error{"the package's version \"" + *version + "\" is not older than the installed \"" + *installed +
                 "\"; a downgrade installs only an older version"};
  return {};
}

// Whole minutes are given as minutes, anything else as seconds rounded up: 60000 gives "1 minute",
// 90000 "90 seconds" and 1500 "2 seconds".
std::string duration_text(std::chrono::milliseconds limit) {
  const bool minutes = limit.count() % 60000 == 0;
  const long long count = minutes ? limit.count() / 60000 : (limit.count() + 999) / 1000;
  return std::to_string(count) + (minutes ? " minute" : " second") + (count == 1 ? "" : "s");
}

Result<void> run_package_tool(const fs::path& copy, bool allow_downgrades, const PackageInstallPaths& paths) {
  const std::string tool = tool_name(paths.package_tool);
  // The tool's output is kept off standard output, where the waiting program expects the reason of
  // a failure in the first line.
  const platform::RunOptions options{tool_environment(), paths.package_tool_limit, platform::ProcessOutput::to_errors};
  auto ran = platform::run_process(paths.package_tool.string(), package_tool_arguments(copy, allow_downgrades), options);
  if (!ran) return Error{tool + " could not be started: " + ran.error().text};
  // Tested before the end of the process, so that a tool stopped at the limit is reported as too
  // slow and not by the signal or status it ended with.
  if (ran->timed_out)
    return Error{tool + " did not finish within " + duration_text(paths.package_tool_limit) + " and was ended"};
  if (ran->end.succeeded()) return {};
  if (ran->end.exited) return Error{tool + " ended with status " + std::to_string(ran->end.code)};
  return Error{tool + " was ended by signal " + std::to_string(ran->end.code)};
}

// The caller has made sure that there is a first argument. The counts of 5 and 4 include the
// option itself.
Result<PackageInstallRequest> read_request(const std::vector<std::string>& arguments) {
  if (arguments.front() == kDowngradeModeOption) {
    if (arguments.size() != 5)
      return Error{"usage: " + std::string(kDowngradeModeOption) + " INSTALLED_VERSION VERSION PACKAGE SIGNATURE"};
    // The command line has the order installed version, version, package, signature; the request
    // starts with the package and version and ends with the replaced version, hence the indices 3,
    // 2, 4, 1.
    return PackageInstallRequest{arguments[3], arguments[2], arguments[4], arguments[1]};
  }
  if (arguments.size() != 4) return Error{"usage: " + std::string(kInstallModeOption) + " PACKAGE VERSION SIGNATURE"};
  // Without a replaced version the request is an update, which check_package refuses if it would
  // go back to an older version.
  return PackageInstallRequest{arguments[1], arguments[2], arguments[3], std::nullopt};
}

}  // namespace

// The option chosen here is what tells the second run whether it may downgrade. Any change in the
// order of parameters has to be made in read_request as well.
InstallerCommand install_mode_command(const fs::path& program, const PackageInstallRequest& request,
                                      bool as_administrator, const fs::path& prompt) {
  std::vector<std::string> parameters =
      request.replaces ? std::vector<std::string>{std::string(kDowngradeModeOption), *request.replaces,
                                                  request.version, request.package.string(), request.signature}
                       : std::vector<std::string>{std::string(kInstallModeOption), request.package.string(),
                                                  request.version, request.signature};
  if (as_administrator) return {program.string(), std::move(parameters)};
  // The prompt becomes the program to start, so this program's path moves to the front of its
  // parameters, ahead of the option.
  parameters.insert(parameters.begin(), program.string());
  return {prompt.string(), std::move(parameters)};
}

std::vector<std::string> package_tool_arguments(const fs::path& copy, bool allow_downgrades) {
  std::vector<std::string> arguments{"install", "-y"};
  if (allow_downgrades) arguments.emplace_back("--allow-downgrades");
  arguments.push_back(copy.string());
  return arguments;
}

Result<void> install_as_administrator(const PackageInstallRequest& request, std::string_view public_key,
                                      const PackageInstallPaths& paths) {
  // The caller's file is read this one time. What happens to it afterwards has no effect, since
  // the following steps use these bytes or the copy made from them.
  auto bytes = read_package(request.package);
  if (!bytes) return bytes.error();
  // Comes before the folder is made and before the package tools see the content, so unverified
  // bytes never reach them.
  if (auto verified = verify_minisign(*bytes, request.signature, public_key); !verified) return verified.error();
  auto folder = WorkFolder::create(paths.work_parent);
  if (!folder) return folder.error();
  // The package tool takes a local package by a path that ends in ".deb".
  const fs::path copy = folder->path() / "update.deb";
  if (auto written = platform::write_package_copy(copy, *bytes); !written) return written.error();
  // The reader runs on the copy, the same file that the package tool installs below.
  if (auto checked = check_package(copy, request, paths); !checked) return checked.error();
  // `folder` lives until this call has returned, which keeps the copy in place while the tool
  // runs; then the folder is removed, whether or not the installation succeeded.
  return run_package_tool(copy, request.replaces.has_value(), paths);
}

// An empty result means the arguments do not ask for the install mode and the caller should go on
// as usual; otherwise the value is the exit status, 0 or 1.
std::optional<int> run_install_mode(const std::vector<std::string>& arguments, std::string_view public_key,
                                    const PackageInstallPaths& paths) {
  if (arguments.empty() || (arguments.front() != kInstallModeOption && arguments.front() != kDowngradeModeOption))
    return std::nullopt;
  // Starts out as the failure for missing rights and is replaced only when the process has them,
  // so without them the arguments are not even parsed.
  Result<void> installed = Error{"the install mode needs the administrator's rights"};
  if (platform::runs_as_administrator()) {
    auto request = read_request(arguments);
    installed = request ? install_as_administrator(*request, public_key, paths) : Result<void>(request.error());
  }
  if (installed) return 0;
  // package_install_failure takes the first line of this output as the reason it shows, in
  // preference to the exit status.
  std::printf("%s\n", installed.error().text.c_str());
  // Pushes the text out now, so that it does not depend on how the process ends.
  std::fflush(stdout);
  return 1;
}

}  // namespace flipledger::update
