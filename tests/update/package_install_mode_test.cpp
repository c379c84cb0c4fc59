/*
 * Checks the administrator's side of a package update: the command that starts it, what it refuses
 * before the package tool runs, how the tool's failures are reported, its command line, and which
 * copy of the program may update itself. The fixture writes shell scripts into a temporary folder
 * and hands their paths over in PackageInstallPaths, so they run in place of the system's package
 * tools. Each script leaves record files under one common prefix, which a test reads back after
 * install() returns. The package file and its signature are separate state, so a test that changes
 * one without the other expects a refusal.
 */
#include "package_install_mode.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_descriptor.h"
#include "package_origin.h"
#include "platform/process_launch.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using fixtures::base64_encode;
using fixtures::other_key;
using fixtures::read_file;
using fixtures::right_key;
using fixtures::TempFolder;
using fixtures::write_file;

using Args = std::vector<std::string>;

TEST(InstallModeCommand, RunsTheInstalledProgramThroughThePromptByAbsolutePathsUnlessAdministrator) {
  // The folder name holds a space, and the expected parameters carry the path as one unquoted
  // entry: the command is a list of arguments, not a line for a shell.
  const PackageInstallRequest request{"/tmp/my tmp/Flipledger-1.0.2-installer.deb", "1.0.2", "U0lHTg==", std::nullopt};
  const Args mode{"--install-update", "/tmp/my tmp/Flipledger-1.0.2-installer.deb", "1.0.2", "U0lHTg=="};
  const auto as_user = install_mode_command("/usr/bin/flipledger", request, false, "/usr/bin/pkexec");
  EXPECT_EQ(as_user.program, "/usr/bin/pkexec");
  // pkexec runs the program named by its first argument, so the installed path goes in front of
  // the same arguments that an administrator's process gets directly.
  Args through_prompt{"/usr/bin/flipledger"};
  through_prompt.insert(through_prompt.end(), mode.begin(), mode.end());
  EXPECT_EQ(as_user.parameters, through_prompt);

  const auto as_root = install_mode_command("/usr/bin/flipledger", request, true, "/usr/bin/pkexec");
  EXPECT_EQ(as_root.program, "/usr/bin/flipledger");
  EXPECT_EQ(as_root.parameters, mode);

  // A downgrade has its own option, which the prompt knows by, and names both versions first.
  PackageInstallRequest downgrade = request;
  // Setting replaces is all that turns the update into a downgrade. The version to install stays
  // 1.0.2, so the expected arguments read 1.0.3 and then 1.0.2, ahead of the package and its
  // signature.
  downgrade.replaces = "1.0.3";
  EXPECT_EQ(install_mode_command("/usr/bin/flipledger", downgrade, false, "/usr/bin/pkexec").parameters,
            (Args{"/usr/bin/flipledger", "--install-downgrade", "1.0.3", "1.0.2",
                  "/tmp/my tmp/Flipledger-1.0.2-installer.deb", "U0lHTg=="}));
}

// The install mode with a stand-in package tool that records its arguments, its environment
// and the bytes of the package it was given, and a stand-in package database that says which
// version is installed; the package reader and the version order are the real dpkg-deb and dpkg.
class InstallMode : public ::testing::Test {
 protected:
  // The fields are initialised before this runs, so the folders and scripts can be built from
  // them. It leaves a state in which a plain install() succeeds: a signed 1.0.2 package, 1.0.1
  // installed, and a package tool that exits with 0. Each test then changes only what it is about.
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(paths_.work_parent);
    // Sets the mode to 0755 whatever the umask gave, because a work folder that others can write
    // to is refused.
    fs::permissions(paths_.work_parent, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    paths_.package_tool = bin_ / "apt-get";
    paths_.package_query = bin_ / "dpkg-query";
    tool("exit 0");
    database("printf 'installed 1.0.1'");
    fs::create_directories(user_package_.parent_path());
    write_file(user_package_, deb_);
  }

  // The stand-in package tool, ending with `end`.
  void tool(const std::string& end) {
    // The prefix goes between single quotes in the script, so the temporary path must not contain
    // one.
    const std::string r = records_.string();
    // The loop leaves the last argument in `last`, which is the package's path, and the script
    // copies that file while it runs, because the folder it lies in is gone once install()
    // returns. `end` comes last, so the records are complete even when it fails, kills the shell
    // or hangs.
    write_file(paths_.package_tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + r + "-args'\nenv > '" + r +
                                        "-env'\nfor a; do last=\"$a\"; done\ncp \"$last\" '" + r + "-package'\n" +
                                        end + "\n");
    fs::permissions(paths_.package_tool, fs::perms::owner_all);
  }

  // The stand-in package database: records its arguments, then runs `answer`.
  void database(const std::string& answer) {
    // The answer's output and exit status become those of the whole script, while the arguments go
    // to the record first, so a query that fails leaves its record too.
    write_file(paths_.package_query,
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + records_.string() + "-query'\n" + answer + "\n");
    fs::permissions(paths_.package_query, fs::perms::owner_all);
  }

  // The user's package becomes `deb`, signed with the right key.
  void offer(const std::string& deb) {
    // File and signature change together here. deb_ keeps the bytes of the first package, so a
    // test can return to it with offer(deb_).
    write_file(user_package_, deb);
    signature_ = base64_encode(right_key().sign(deb));
  }

  // Takes signature_ as it stands at the call and checks against the right key, whichever key made
  // the signature. Without `replaces` the request is an update.
  Result<void> install(const std::string& version = "1.0.2", std::optional<std::string> replaces = std::nullopt) {
    return install_as_administrator({user_package_, version, signature_, std::move(replaces)},
                                    right_key().public_key_base64(), paths_);
  }

  // "not run" stands for a missing record. A record outlives the run that wrote it, so a test that
  // installs several times has to remove it before asking whether the tool ran again.
  std::string recorded(const std::string& what) const {
    const fs::path file = records_.string() + "-" + what;
    return fs::exists(file) ? read_file(file) : "not run";
  }

  // Members are initialised in the order they are declared, and the later ones depend on the
  // earlier: the paths lie inside temp_, and signature_ signs deb_. Keep this order when adding or
  // moving a field.
  TempFolder temp_;
  fs::path bin_ = temp_.path() / "bin";
  fs::path records_ = temp_.path() / "tool";
  fs::path user_package_ = temp_.path() / "user" / "Flipledger-1.0.2-installer.deb";
  std::string deb_ = fixtures::make_deb(temp_.path(), "1.0.2");
  std::string signature_ = base64_encode(right_key().sign(deb_));
  // Only the work folder is given here. SetUp() fills in the two tool paths, and the other members
  // keep the defaults of their type.
  PackageInstallPaths paths_{.work_parent = temp_.path() / "root"};
};

TEST_F(InstallMode, InstallsTheVerifiedCopyInItsOwnFolderWithACleanEnvironmentAndRemovesIt) {
  // What a process of the user could have set for the administrator's side.
  setenv("APT_CONFIG", (temp_.path() / "apt.conf").c_str(), 1);
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", (bin_.string() + ":" + saved_path).c_str(), 1);
  const auto installed = install();
  // Both variables are restored before the first assertion: ASSERT_TRUE leaves the test when it
  // fails, and the changed environment would then reach the tests that follow in this process.
  setenv("PATH", saved_path.c_str(), 1);
  unsetenv("APT_CONFIG");
  ASSERT_TRUE(installed.ok()) << installed.error().text;

  const std::string args = recorded("args");
  // The folder's name has a varying end, so only the start and the end of the record are compared.
  // The path directly after "-y" also shows that a plain update passes no "--allow-downgrades".
  const std::string prefix = "install\n-y\n" + paths_.work_parent.string() + "/flipledger-update-";
  EXPECT_TRUE(args.starts_with(prefix)) << args;
  EXPECT_TRUE(args.ends_with("/update.deb\n")) << args;
  // The tool was given a path in the work folder and not the user's file, so equal bytes show that
  // the copy is complete.
  EXPECT_EQ(recorded("package"), deb_);
  const std::string env = recorded("env");
  EXPECT_EQ(env.find("APT_CONFIG"), std::string::npos) << env;
  EXPECT_NE(env.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << env;
  EXPECT_TRUE(fs::is_empty(paths_.work_parent));  // the copy's folder went with it

  // The installed version came from the package database, asked by absolute path.
  EXPECT_EQ(recorded("query"), "--show\n--showformat=${db:Status-Status} ${Version}\nflipledger\n");
}

TEST_F(InstallMode, AnUpdateNeverInstallsAnOlderVersionAndADowngradeOnlyOneBelowTheVersionItNames) {
  struct Case {
    std::string name;
    std::string installed;  // the stand-in database's answer
    std::string deb_version;
    std::optional<std::string> replaces;
    std::string error;  // none: installed, with "--allow-downgrades" exactly for a downgrade
  };
  const std::string older = "the package's version \"1.0.2\" is older than the installed ";
  const std::vector<Case> cases = {
      {"an update over an older version", "printf 'installed 1.0.1'", "1.0.2", std::nullopt, ""},
      {"the same version again", "printf 'installed 1.0.2'", "1.0.2", std::nullopt, ""},
      {"an older version as an update", "printf 'installed 1.0.3'", "1.0.2", std::nullopt,
       older + "\"1.0.3\"; an update does not downgrade"},
      // In the package tool's order, not by the text: 1.0.10 is the newer.
      {"an older version by number as an update", "printf 'installed 1.0.10'", "1.0.2", std::nullopt,
       older + "\"1.0.10\"; an update does not downgrade"},
      {"a downgrade from the installed version", "printf 'installed 1.0.3'", "1.0.2", "1.0.3", ""},
      {"a downgrade naming another installed version", "printf 'installed 1.0.4'", "1.0.2", "1.0.3",
       "the installed version is \"1.0.4\", not the \"1.0.3\" that the downgrade names"},
      {"a downgrade that is not older", "printf 'installed 1.0.1'", "1.0.2", "1.0.1",
       "the package's version \"1.0.2\" is not older than the installed \"1.0.1\"; a downgrade installs only an "
       "older version"},
      {"the package is not installed", "echo 'dpkg-query: no packages found matching flipledger' >&2; exit 1", "1.0.2",
       std::nullopt, "the installed version of flipledger cannot be read"},
      {"only its configuration is left", "printf 'config-files 1.0.3'", "1.0.2", std::nullopt,
       "the installed version of flipledger cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a refused case would read the arguments left by an earlier case that
    // installed, and "not run" would never be seen.
    fs::remove(records_.string() + "-args");
    database(c.installed);
    offer(fixtures::make_deb(temp_.path(), c.deb_version));
    // The offered version is the package's own, so the outcome depends only on the installed
    // version and on `replaces`.
    const auto installed = install(c.deb_version, c.replaces);
    EXPECT_TRUE(fs::is_empty(paths_.work_parent));
    if (!c.error.empty()) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error().text, c.error);
      EXPECT_EQ(recorded("args"), "not run");
      continue;
    }
    ASSERT_TRUE(installed.ok()) << installed.error().text;
    // Compared as two booleans, so it checks both directions: a downgrade must have the option in
    // third place, and an update must not.
    EXPECT_EQ(recorded("args").starts_with("install\n-y\n--allow-downgrades\n"), c.replaces.has_value());
  }
}

TEST_F(InstallMode, RefusesWhatTheSignatureAndTheOfferedVersionDoNotCoverBeforeThePackageToolRuns) {
  // Built once, outside the cases. It is signed only where a case does so itself, so the first
  // case puts it in place while signature_ still belongs to deb_.
  const std::string older = fixtures::make_deb(temp_.path(), "1.0.1");
  struct Case {
    std::string name;
    // Runs after the loop has restored a state that would install, so each case spoils one thing
    // only and the error can be put down to it.
    std::function<void()> prepare;
    std::string version;
    std::string error;
  };
  const fs::path signed_copy = temp_.path() / "signed.deb";
  const std::vector<Case> cases = {
      {"rewritten after the user's side checked it", [&] { write_file(user_package_, older); }, "1.0.2",
       "The signature verification failed"},
      {"signed by someone else", [&] { signature_ = base64_encode(other_key().sign(deb_)); }, "1.0.2",
       "The signature was created with a different key than the one provided"},
      {"an older signed package offered as a newer version",
       [&] {
         // The signature is valid for these bytes, so the refusal has to come from comparing the
         // version inside the package, 1.0.1, with the offered 99.0.0.
         write_file(user_package_, older);
         signature_ = base64_encode(right_key().sign(older));
       },
       "99.0.0", "the package's version is \"1.0.1\", not the offered \"99.0.0\""},
      {"another package signed by the same key", [&] { offer(fixtures::make_deb(temp_.path(), "1.0.2", "flipledger-tools")); },
       "1.0.2", "the package is \"flipledger-tools\", not the flipledger package"},
      {"a link to the signed package",
       [&] {
         // The link leads to the very bytes that signature_ covers, so the kind of file is the
         // only reason left to refuse it.
         write_file(signed_copy, deb_);
         fs::remove(user_package_);
         fs::create_symlink(signed_copy, user_package_);
       },
       "1.0.2", "the package is not a regular file"},
      {"a FIFO", [&] {
         // mkfifo fails when the name already exists, so the regular file has to go first.
         fs::remove(user_package_);
         // A failed ASSERT returns from this lambda only. The loop would still go on to install().
         ASSERT_EQ(mkfifo(user_package_.c_str(), 0600), 0);
       },
       "1.0.2", "the package is not a regular file"},
      {"a work folder others can write to",
       [&] { fs::permissions(paths_.work_parent, fs::perms::others_write, fs::perm_options::add); }, "1.0.2",
       paths_.work_parent.string() + " is not a folder only the administrator can write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away a link or FIFO left by the case before, so that offer() puts a regular file at
    // the path.
    fs::remove(user_package_);
    // Restores signature_ as well as the file, since some cases replace it.
    offer(deb_);
    // Takes back the permission that the work folder case adds, so the cases do not depend on
    // their order.
    fs::permissions(paths_.work_parent, fs::perms::others_write, fs::perm_options::remove);
    c.prepare();
    const auto installed = install(c.version);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().text, c.error);
    EXPECT_EQ(recorded("args"), "not run");
    EXPECT_TRUE(fs::is_empty(paths_.work_parent));
  }
}

// A FIFO or a device node in the package's place is refused by its type, never opened: opening
// one can act on the device, or hold the administrator's side until a writer comes.
TEST_F(InstallMode, AFileThatIsNotARegularFileIsNeverOpened) {
  fs::remove(user_package_);
  ASSERT_EQ(mkfifo(user_package_.c_str(), 0600), 0);
  // Non-blocking, so that the read at the end returns at once when no event is queued instead of
  // holding up the test.
  FileDescriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  // The watch has to be in place before install(), since inotify reports only what happens
  // afterwards. Adding it does not open the FIFO and so queues no event itself.
  ASSERT_GE(inotify_add_watch(watch.get(), user_package_.c_str(), IN_OPEN), 0);
  const auto installed = install();
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text, "the package is not a regular file");
  // An open is queued as an event before the open returns; nothing was queued.
  alignas(inotify_event) char events[4096];
  // A queued event would give a positive byte count. Other failures give -1 too, so errno must
  // also be EAGAIN, which means the queue was empty.
  EXPECT_EQ(::read(watch.get(), events, sizeof events), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(InstallMode, PackageToolFailuresAndAHungInstallEndWithTheirReason) {
  // Short enough to keep the hanging case quick. The other two cases end by themselves and are
  // expected to do so well within it.
  paths_.package_tool_limit = std::chrono::seconds(1);
  // The hanging script writes the process number of its background sleep here, so that the test
  // can look for that process afterwards.
  const fs::path child = temp_.path() / "child";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exit 100", "apt-get ended with status 100"},
      {"kill -TERM $$", "apt-get was ended by signal 15"},
      // Hangs, with a child of its own that is ended as well.
      {"sleep 600 & echo $! > '" + child.string() + "'; wait", "apt-get did not finish within 1 second and was ended"},
  };
  for (const auto& [end, error] : cases) {
    SCOPED_TRACE(end);
    // `end` is the last line of the script, so "$$" in the second case is the script's own shell,
    // which ends itself with signal 15.
    tool(end);
    const auto installed = install();
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().text, error);
    EXPECT_TRUE(fs::is_empty(paths_.work_parent));
  }
  // The hung program's child was sent its signal too.
  EXPECT_TRUE(fixtures::process_ends(child));
}

TEST_F(InstallMode, OnlyItsOptionStartsItAndAFailureIsOneLineOnStandardOutput) {
  // std::nullopt says that the arguments do not ask for the install mode at all, as distinct from
  // the exit statuses 0 and 1 of a run that was asked for.
  EXPECT_EQ(run_install_mode({}, right_key().public_key_base64(), paths_), std::nullopt);
  EXPECT_EQ(run_install_mode({"--version"}, right_key().public_key_base64(), paths_), std::nullopt);

  const bool root = ::geteuid() == 0;
  ::testing::internal::CaptureStdout();
  // The arguments are incomplete on purpose. The rights are checked before the count, so the same
  // call gives the usage to root and the message about rights to other users.
  EXPECT_EQ(run_install_mode({"--install-update", user_package_.string()}, right_key().public_key_base64(), paths_), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            root ? "usage: --install-update PACKAGE VERSION SIGNATURE\n"
                 : "the install mode needs the administrator's rights\n");
  // Everything below needs to get past the rights check, so for other users the test ends here as
  // passed.
  if (!root) return;
  // The leave to downgrade is no longer the caller's to give.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_install_mode({"--install-update", user_package_.string(), "1.0.2", signature_, "--allow-downgrades"},
                             right_key().public_key_base64(), paths_),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "usage: --install-update PACKAGE VERSION SIGNATURE\n");
  ::testing::internal::CaptureStdout();
  // The signature is missing: four entries, where a downgrade takes the option and four values.
  EXPECT_EQ(run_install_mode({"--install-downgrade", "1.0.3", "1.0.2", user_package_.string()},
                             right_key().public_key_base64(), paths_),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "usage: --install-downgrade INSTALLED_VERSION VERSION PACKAGE SIGNATURE\n");
  // A downgrade's command line: the versions first, as the prompt shows them.
  database("printf 'installed 1.0.3'");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_install_mode({"--install-downgrade", "1.0.3", "1.0.2", user_package_.string(), signature_},
                             right_key().public_key_base64(), paths_),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(recorded("args").starts_with("install\n-y\n--allow-downgrades\n")) << recorded("args");
  // Back to 1.0.1, because over the 1.0.3 set above the same package would be refused as an older
  // version.
  database("printf 'installed 1.0.1'");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_install_mode({"--install-update", user_package_.string(), "1.0.2", signature_},
                             right_key().public_key_base64(), paths_),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(recorded("package"), deb_);
}

// Only the copy the package put in place updates itself.
TEST(PackageOrigin, OnlyTheProgramAtThePackagesPathThatThePackageOwnsUpdates) {
  TempFolder temp;
  // The running test program plays the installed copy: a case with this path as installed_program
  // is at the package's place, and one with /usr/bin/flipledger is not.
  const fs::path self = platform::running_program_path().value();
  const std::string refused = "this copy was not installed from the flipledger package; updates come through that package";
  struct Case {
    std::string name;
    fs::path installed_program;
    // The scripts give back $2, the path they are asked about, in the "package: path" form in
    // which dpkg-query answers a search. The owner in front of the colon is what differs between
    // the last two cases.
    std::string query;  // the stand-in dpkg-query's script
    bool packaged;
  };
  const std::vector<Case> cases = {
      {"installed elsewhere (cmake --install)", "/usr/bin/flipledger", "echo 'flipledger: /usr/bin/flipledger'", false},
      {"at the path, but no package owns it", self, "echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1",
       false},
      {"at the path, owned by another package", self, "echo \"other: $2\"", false},
      {"at the path and the package's", self, "echo \"flipledger: $2\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageInstallPaths paths{.package_query = temp.path() / "dpkg-query", .installed_program = c.installed_program};
    write_file(paths.package_query, "#!/bin/sh\n" + c.query + "\n");
    fs::permissions(paths.package_query, fs::perms::owner_all);
    const auto program = packaged_program(paths);
    EXPECT_EQ(program.ok(), c.packaged);
    if (program.ok()) EXPECT_EQ(*program, self);
    else EXPECT_EQ(program.error().text, refused);
  }
}

}  // namespace
}  // namespace flipledger::update
