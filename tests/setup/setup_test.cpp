// The setup program under Wine, made from stand-ins for the program (program_stand_in.cpp) of
// version A (1.0.1) and B (1.0.2): a silent install, the updater's own path from a loopback
// server to B running, an update that waits for the running program (and one that gives up on
// it), and the uninstaller. Every test starts and ends without an installed copy in this Wine
// prefix's user.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "path_text.h"
#include "platform/process_arguments.h"
#include "platform/process_launch.h"
#include "platform/wide_text_win.h"
#include "platform_identity.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using ::flipledger::testing::LoopbackServer;
using ::flipledger::testing::Route;
using fixtures::read_file;
using fixtures::right_key;
using fixtures::TempFolder;
using fixtures::write_file;

// The upper bound for each poll and each wait for a started program. A passing test goes on as
// soon as its condition holds, so the length costs time in failing runs alone.
constexpr auto kWait = std::chrono::seconds(120);
const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.quorvex.flipledger";
// The space is deliberate: if a step on the way to the new program lost the quoting, this would
// arrive as two arguments.
const std::string kHandedOn = "C:/my files/x";

fs::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  // The shell's buffer has to be freed with CoTaskMemFree whether the call succeeded or not, hence
  // the call on both paths. The failure is a non-fatal one because this function returns a value
  // and also runs in the fixture's field initialisers.
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
    CoTaskMemFree(path);
    ADD_FAILURE() << "a known folder is missing";
    return {};
  }
  fs::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

std::string text_of(const fs::path& path) { return platform::utf8_text(path.wstring()); }

// Polls `done` every 20 ms until it holds, within the generous bound.
bool eventually(const std::function<bool()>& done) {
  // The sleep is the loop's step, so the condition is tried once before any waiting. The steady
  // clock keeps the bound right when the system time is changed.
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < kWait;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (done()) return true;
  }
  // One last try after the bound catches a condition that came true during the final sleep.
  return done();
}

// The product version in a program file's version block.
std::string file_version(const fs::path& file) {
  DWORD ignored = 0;
  // A file without version information gives size 0, which leaves the block empty and leads to the
  // first fallback text.
  std::string block(GetFileVersionInfoSizeW(file.c_str(), &ignored), '\0');
  if (block.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
    return "(no version block)";
  // VerQueryValueW points this into the block and copies nothing, so the block must live until the
  // text has been converted.
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || length == 0)
    return "(no version)";
  // The length counts the closing NUL: for "1.0.1" it is 6, and the view takes 5 characters.
  return platform::utf8_text(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
}

std::optional<std::string> entry_text(const wchar_t* name) {
  DWORD size = 0;
  // The first call has no buffer and asks for the size in bytes. A missing value and one that is
  // not a string both end as no value, so a comparison with the expected text fails either way.
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The second call sets the size to the bytes it wrote, closing NUL included. "1.0.1" takes 12
  // bytes, that is 6 wide characters, and dropping the NUL leaves 5.
  value.resize(size / sizeof(wchar_t) - 1);
  return platform::utf8_text(value);
}

std::optional<DWORD> entry_number(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The type filter refuses a number stored as text, and the empty result keeps a missing value
  // apart from a stored 0.
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

bool entry_exists() {
  HKEY key = nullptr;
  // Any failure to open the key counts as absent, not just a key that is not there.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The file a shell link points to.
std::string shortcut_target(const fs::path& link) {
  // COM that is already initialised on this thread in the same mode answers S_FALSE, which passes
  // here and still needs its CoUninitialize. A failed call must not be balanced, so this path
  // returns at once.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return "(no COM)";
  // This text stays as the result if any of the steps below fails, so the failing test prints it
  // in place of a path.
  std::string target = "(unreadable link)";
  IShellLinkW* shell_link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell_link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      std::wstring path(MAX_PATH, L'\0');
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell_link->GetPath(path.data(), MAX_PATH, nullptr, 0))) {
        // GetPath fills part of the buffer and ends the text with a NUL; without the cut the
        // result would carry the unused zeros along.
        path.resize(wcslen(path.c_str()));
        target = platform::utf8_text(path);
      }
      file->Release();
    }
    // Both interfaces are released before CoUninitialize, since their code may be unloaded with
    // COM.
    shell_link->Release();
  }
  CoUninitialize();
  return target;
}

// A program started and not waited for, ended (if it still runs) when this goes.
class StartedProgram {
 public:
  explicit StartedProgram(const std::wstring& command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into its command line, so it gets a copy that can be changed.
    std::wstring line = command_line;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
      // The thread's handle has no further use here. The process handle is kept open, so the exit
      // code can still be read after the program has ended.
      CloseHandle(info_.hThread);
    } else {
      ADD_FAILURE() << "could not start " << platform::utf8_text(command_line) << ": " << GetLastError();
      // A null handle marks a program that did not start; the destructor and exit_code() both
      // check for it.
      info_.hProcess = nullptr;
    }
  }
  ~StartedProgram() {
    if (!info_.hProcess) return;
    // A wait of zero just asks whether the program still runs. This matters when an assertion
    // leaves a test early: a held program would otherwise keep its file in use, and TearDown could
    // not delete it.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hProcess);
  }
  // A copy would close the same process handle a second time.
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Its exit code once it has ended within the bound; none if it did not.
  std::optional<DWORD> exit_code() const {
    if (!info_.hProcess) return std::nullopt;
    // The bound of 120 seconds is passed as 120000 milliseconds. Running out of time gives no
    // value, which differs from every real exit code.
    if (WaitForSingleObject(info_.hProcess, std::chrono::milliseconds(kWait).count()) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

// With no application name given, CreateProcessW takes the program from the command line, and the
// quotes keep a path with spaces in one piece.
std::wstring quoted(const fs::path& program) { return L"\"" + program.wstring() + L"\""; }

// What a start of the stand-in recorded.
struct Start {
  std::string version;
  fs::path program;
  std::vector<std::string> arguments;  // without the program's own name
};

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // An earlier run that was cut off may have left a copy behind, so the cleaning is done before
    // each test as well as after it.
    remove_installed_copy();
    // Child processes inherit the variable, so it also reaches a program that the setup program
    // starts in its turn.
    ASSERT_EQ(_wputenv_s(L"FLIPLEDGER_SETUP_RECORD", record_.c_str()), 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in the test body, so a half-finished install is
    // removed too.
    remove_installed_copy();
    std::error_code ignored;
    for (const fs::path& folder : made_data_folders_) fs::remove_all(folder, ignored);
  }

  // Runs a setup program (or uninstaller) to its end; its exit code.
  int run(const fs::path& program, const std::vector<std::string>& arguments) {
    platform::RunOptions options;
    options.limit = std::chrono::minutes(2);
    auto outcome = platform::run_process(path_text(program), arguments, options);
    if (!outcome.ok()) {
      ADD_FAILURE() << outcome.error().text;
      // No setup exit code expected here is negative, so -1 cannot pass for a result when the run
      // itself failed.
      return -1;
    }
    EXPECT_TRUE(outcome->end.exited);
    return outcome->end.code;
  }

  void install_a() {
    // A fatal assertion leaves just this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(run(SETUP_A, {"/S"}), 0);
    ASSERT_EQ(file_version(program_), "1.0.1");
  }

  // The next start's record, once the stand-in has written it.
  std::optional<Start> recorded_start() {
    if (!eventually([&] { return fs::exists(record_); })) return std::nullopt;
    const std::string text = read_file(record_);
    // The record is removed once read, so the next call waits for a new start and does not take
    // this one again.
    fs::remove(record_);
    const auto first = text.find('\n');
    // With no line break at all, first is npos and first + 1 wraps to 0; the search then fails
    // too, so the single check below covers both cases.
    const auto second = text.find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;
    std::vector<std::string> parts = platform::split_command_line(text.substr(second + 1));
    if (!parts.empty()) parts.erase(parts.begin());
    // In a record that begins "1.0.1", a break, "C:\p.exe" and a break, first is 5 and second is
    // 14, so the path has 14 - 5 - 1 = 8 characters.
    const std::string program = text.substr(first + 1, second - first - 1);
    return Start{text.substr(0, first), fs::path(platform::wide_text(program)), parts};
  }

  // Starts the installed program, which holds its files until `release` is set.
  std::unique_ptr<StartedProgram> start_held_program(HANDLE release, const std::wstring& name) {
    EXPECT_NE(release, nullptr);
    // The variable is set around this one start. Setting it to an empty text below removes it, so
    // a program started later does not hold as well.
    EXPECT_EQ(_wputenv_s(L"FLIPLEDGER_SETUP_HOLD", name.c_str()), 0);
    auto program = std::make_unique<StartedProgram>(quoted(program_));
    EXPECT_EQ(_wputenv_s(L"FLIPLEDGER_SETUP_HOLD", L""), 0);
    const auto start = recorded_start();
    EXPECT_TRUE(start && start->version == "1.0.1") << "the installed program did not start";
    return program;
  }

  // A data folder of the user's with a file in it, made for this test.
  fs::path user_data_file(const fs::path& root, const std::string& name) {
    const fs::path folder = root / "com.quorvex.flipledger";
    // A folder that was there before the test is not noted, so TearDown leaves it alone. The check
    // has to come before create_directories, after which every folder would exist.
    if (!fs::exists(folder)) made_data_folders_.push_back(folder);
    fs::create_directories(folder);
    write_file(folder / name, "the user's " + name);
    return folder / name;
  }

  std::set<std::string> installed_files() const {
    // A set makes the comparison independent of the directory's order, and a leftover such as
    // "setup-new" shows up as an extra name.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.insert(text_of(e.path().filename()));
    return names;
  }

  void remove_installed_copy() {
    // Most of the time there is nothing to remove. The error code overloads do not throw then, and
    // the registry call's result is ignored for the same reason.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove(shortcut_, ignored);
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey.c_str());
  }

  // Fields are initialised in the order they are declared: program_ is built from folder_, and
  // record_ needs temp_ to exist already.
  const fs::path folder_ = known_folder(FOLDERID_LocalAppData) / "Programs" / "Flipledger";
  const fs::path program_ = folder_ / "flipledger.exe";
  const fs::path shortcut_ = known_folder(FOLDERID_Programs) / "Flipledger.lnk";
  TempFolder temp_;
  const fs::path record_ = temp_.path() / "record.txt";
  std::vector<fs::path> made_data_folders_;
};

TEST_F(Setup, SilentInstallPutsTheProgramItsShortcutAndItsEntryInPlace) {
  ASSERT_NO_FATAL_FAILURE(install_a());
  EXPECT_EQ(installed_files(), (std::set<std::string>{"flipledger.exe", "WebView2Loader.dll", "uninstall.exe"}));
  EXPECT_EQ(read_file(folder_ / "WebView2Loader.dll"), read_file(WEBVIEW2_LOADER));
  // This compares the files themselves and not the spelling of their paths, so a difference in
  // case or a short name in the link does no harm.
  EXPECT_TRUE(fs::equivalent(fs::path(platform::wide_text(shortcut_target(shortcut_))), program_))
      << shortcut_target(shortcut_);

  const std::string folder = text_of(folder_);
  EXPECT_EQ(entry_text(L"DisplayName"), "Flipledger");
  EXPECT_EQ(entry_text(L"DisplayVersion"), "1.0.1");
  EXPECT_EQ(entry_text(L"DisplayIcon"), folder + "\\flipledger.exe,0");
  EXPECT_EQ(entry_text(L"Publisher"), "quorvex");
  EXPECT_EQ(entry_text(L"InstallLocation"), folder);
  // The entry is a command line and not a bare path, so the quotes are part of the expected text.
  EXPECT_EQ(entry_text(L"UninstallString"), "\"" + folder + "\\uninstall.exe\"");
  EXPECT_EQ(entry_text(L"QuietUninstallString"), "\"" + folder + "\\uninstall.exe\" /S");
  EXPECT_EQ(entry_number(L"NoModify"), 1u);
  EXPECT_EQ(entry_number(L"NoRepair"), 1u);
  // In kilobytes, each file's size rounded up.
  std::uintmax_t kilobytes = 0;
  // Rounding up turns 1024 bytes into 1 and 1025 bytes into 2.
  for (const auto& e : fs::directory_iterator(folder_)) kilobytes += (e.file_size() + 1023) / 1024;
  const auto estimated = entry_number(L"EstimatedSize");
  ASSERT_TRUE(estimated);
  // Rounding the sum down instead of each file up can differ by at most 3 for three files. With
  // three files of 1025 bytes the loop gives 6 while the 3075 bytes in all give 3, and anything
  // from 3 to 6 passes.
  EXPECT_GE(*estimated + 3, kilobytes);
  EXPECT_LE(*estimated, kilobytes);
}

TEST_F(Setup, UpdaterStartsSetupBWhichReplacesAAndStartsBWithTheHandedOnArgument) {
  ASSERT_NO_FATAL_FAILURE(install_a());
  LoopbackServer server;
  // The same bytes are served and signed, so the signature in the manifest matches the download.
  const std::string setup = read_file(SETUP_B);
  const PlatformIdentity identity = windows_identity();
  const std::string key = identity.os + "-" + identity.arch + "-" + std::string(installer_kind_name(identity.kind));
  // The key is built from the program's own identity and then pinned to its literal form, so a
  // change in either is noticed before the manifest is used.
  ASSERT_EQ(key, "windows-x86_64-nsis");
  Route download;
  download.body = setup;
  server.route("/setup.exe", download);
  const nlohmann::json manifest = {
      {"version", "1.0.2"},
      {"platforms",
       {{key, {{"url", server.url("/setup.exe")}, {"signature", fixtures::base64_encode(right_key().sign(setup))}}}}}};
  Route latest;
  latest.body = manifest.dump();
  server.route("/latest.json", latest);
  const fs::path updates = temp_.path() / "updates";
  fs::create_directories(updates);

  // The harness ends with 0 once it has started the setup program through the shell.
  platform::RunOptions options;
  options.limit = std::chrono::minutes(2);
  options.output = platform::ProcessOutput::captured;
  auto outcome = platform::run_process(
      WINDOWS_INSTALL_RUN, {server.url("/latest.json"), right_key().public_key_base64(), path_text(updates), kHandedOn},
      options);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  // Success here says that the setup program was started, not that it has finished; the wait for
  // the end is in recorded_start() below.
  EXPECT_TRUE(outcome->end.succeeded()) << outcome->end.code << " " << outcome->output;

  const auto start = recorded_start();
  ASSERT_TRUE(start) << "the updated program was not started";
  EXPECT_EQ(start->version, "1.0.2");
  EXPECT_TRUE(fs::equivalent(start->program, program_)) << text_of(start->program);
  EXPECT_EQ(start->arguments, std::vector<std::string>{kHandedOn});
  EXPECT_EQ(file_version(program_), "1.0.2");
  EXPECT_EQ(entry_text(L"DisplayVersion"), "1.0.2");
  EXPECT_EQ(installed_files(), (std::set<std::string>{"flipledger.exe", "WebView2Loader.dll", "uninstall.exe"}));
}

TEST_F(Setup, UpdateWaitsForTheRunningProgramToEndAndThenReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(install_a());
  const std::wstring name = L"flipledger-setup-test-release-" + std::to_wstring(GetCurrentProcessId());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  auto running = start_held_program(release, name);

  // run() would block until the setup program ends, and that needs the release further down, so
  // the setup program is started without waiting.
  StartedProgram setup(quoted(SETUP_B) + L" /S /UPDATE");
  // The new files are put beside the installed ones before the wait begins.
  ASSERT_TRUE(eventually([&] { return fs::exists(folder_ / "setup-new" / "uninstall.exe"); }));
  EXPECT_EQ(file_version(program_), "1.0.1") << "replaced while the program ran";
  ASSERT_TRUE(SetEvent(release));
  EXPECT_EQ(running->exit_code(), 0u);
  EXPECT_EQ(setup.exit_code(), 0u);
  EXPECT_EQ(file_version(program_), "1.0.2");
  EXPECT_EQ(entry_text(L"DisplayVersion"), "1.0.2");
  // The exact set also shows that the "setup-new" folder is gone again.
  EXPECT_EQ(installed_files(), (std::set<std::string>{"flipledger.exe", "WebView2Loader.dll", "uninstall.exe"}));
  CloseHandle(release);
}

TEST_F(Setup, UpdateGivesUpOnAProgramThatDoesNotEndAndLeavesTheInstalledCopyAsItWas) {
  ASSERT_NO_FATAL_FAILURE(install_a());
  // The whole file is kept for comparison, as a version check alone would miss a changed file that
  // still reports 1.0.1.
  const std::string installed = read_file(program_);
  const std::wstring name = L"flipledger-setup-test-hold-" + std::to_wstring(GetCurrentProcessId());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  auto running = start_held_program(release, name);

  // This setup program waits one second; the running program holds its files until released.
  EXPECT_EQ(run(SETUP_B_SHORT_WAIT, {"/S", "/UPDATE"}), 2);
  // The release comes after the setup program has ended. Any earlier, the update could go through
  // and the test would no longer cover giving up.
  ASSERT_TRUE(SetEvent(release));
  EXPECT_EQ(running->exit_code(), 0u);
  EXPECT_EQ(read_file(program_), installed);
  EXPECT_EQ(entry_text(L"DisplayVersion"), "1.0.1");
  EXPECT_EQ(installed_files(), (std::set<std::string>{"flipledger.exe", "WebView2Loader.dll", "uninstall.exe"}));
  CloseHandle(release);
}

TEST_F(Setup, SilentUninstallRemovesTheProgramItsShortcutAndItsEntryButNotTheUsersData) {
  ASSERT_NO_FATAL_FAILURE(install_a());
  // One file goes under each of the two data roots, so removing either folder would be noticed.
  const fs::path inventory = user_data_file(known_folder(FOLDERID_RoamingAppData), "inventory.json");
  const fs::path profile = user_data_file(known_folder(FOLDERID_LocalAppData), "profile");

  // The command the installed apps list runs; the uninstaller it names hands the work to a copy
  // of itself and ends, so the end is the state itself.
  const auto quiet = entry_text(L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  // The registry text is used as it stands, so wrong quoting in the entry fails here: a path split
  // at a space would give more than two parts.
  const std::vector<std::string> command = platform::split_command_line(*quiet);
  ASSERT_EQ(command.size(), 2u) << *quiet;
  EXPECT_EQ(run(fs::path(platform::wide_text(command[0])), {command[1]}), 0);
  // All three are checked in one condition, so the order in which they are removed does not
  // matter.
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder_) && !fs::exists(shortcut_) && !entry_exists(); }))
      << "left: folder " << fs::exists(folder_) << ", shortcut " << fs::exists(shortcut_) << ", entry "
      << entry_exists();
  // The user's files are read after the removal is complete, so a deletion made along the way
  // would show.
  EXPECT_EQ(read_file(inventory), "the user's inventory.json");
  EXPECT_EQ(read_file(profile), "the user's profile");
}

}  // namespace
}  // namespace flipledger::update
