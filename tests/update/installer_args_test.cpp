/*
 * Checks how installer_command turns a placed installer, an install mode and two argument lists
 * into a program with parameters, and how the two escape functions quote a single argument.
 * Nothing is started, so the paths need not exist. NSIS puts a backslash before an inner quote,
 * while MSI doubles quotes, because its arguments already sit inside a quoted property.
 */
#include "installer_args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update_fixtures.h"

namespace flipledger::update {
namespace {

using Args = std::vector<std::string>;

// Joining with spaces hides where one parameter ends, so the tests with spaces inside arguments
// compare the parameters themselves.
std::string joined(const InstallerCommand& command) {
  std::string line = command.program;
  for (const auto& p : command.parameters) line += " " + p;
  return line;
}

const PlacedInstaller kSetup{InstallerType::Nsis, "/tmp/Flipledger-1.0.2-updater-Ab3dE9/Flipledger-1.0.2-installer.exe"};
// The folder name has a space, which makes the quotes around the path matter.
const PlacedInstaller kPackage{InstallerType::Msi, "/tmp/my tmp/Flipledger-1.0.2-installer.msi"};

TEST(InstallerCommand, SetupProgramGetsTheModeUpdateSwitchesAndHandedOnArguments) {
  EXPECT_EQ(joined(installer_command(kSetup, InstallMode::passive, {}, {})),
            kSetup.path.string() + " /P /R /UPDATE /ARGS");
  EXPECT_EQ(joined(installer_command(kSetup, InstallMode::quiet, {}, {})),
            kSetup.path.string() + " /S /R /UPDATE /ARGS");
  // basic_ui adds neither a mode switch nor /R. The handed-on path is escaped, but the configured
  // /D=x is copied as it is; escaping would have quoted it for its slash.
  EXPECT_EQ(installer_command(kSetup, InstallMode::basic_ui, {"C:/my files/x"}, {"/D=x"}).parameters,
            (Args{"/UPDATE", "/ARGS", "\"C:/my files/x\"", "/D=x"}));
}

TEST(InstallerCommand, PackageGoesThroughMsiexecWithItsQuotedPath) {
  const auto passive = installer_command(kPackage, InstallMode::passive, {}, {});
  EXPECT_EQ(passive.program, fixtures::system_msiexec());
  EXPECT_EQ(passive.parameters, (Args{"/i", "\"" + kPackage.path.string() + "\"", "/passive",
                                      "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
  // Index 2 is the mode switch, after /i and the path.
  EXPECT_EQ(installer_command(kPackage, InstallMode::quiet, {}, {}).parameters[2], "/quiet");
  EXPECT_EQ(installer_command(kPackage, InstallMode::basic_ui, {}, {}).parameters[2], "/qb+");

  // Handed-on arguments, each escaped, inside one LAUNCHAPPARGS; configured arguments before.
  const auto handed_on =
      installer_command(kPackage, InstallMode::passive, {"plain", "two words", "-key=some value", ""},
                        {"ALLUSERS=1"});
  // Skips /i, the path, the mode switch and /promptrestart, which were compared above.
  EXPECT_EQ(Args(handed_on.parameters.begin() + 4, handed_on.parameters.end()),
            (Args{"ALLUSERS=1", "AUTOLAUNCHAPP=True",
                  R"(LAUNCHAPPARGS="plain ""two words"" -key=""some value"" """"")"}));
}

TEST(InstallerArguments, NsisEscaping) {
  // In the case with two backslashes before a quote, those two become four and a fifth escapes the
  // quote.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", R"("")"},
      {"C:/my files/x", R"("C:/my files/x")"},
      {"/flag", R"("/flag")"},                      // a slash alone forces quotes
      {"a\tb", "\"a\tb\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(no"space)", R"(no\"space)"},             // an inner quote is escaped even unquoted
      {R"(a\\"b)", R"(a\\\\\"b)"},                  // backslashes before a quote are doubled
      {R"(C:\dir\)", R"(C:\dir\)"},                 // unquoted: trailing backslash kept as is
      {R"(C:\my dir\)", R"("C:\my dir\\")"},        // quoted: doubled before the closing quote
      {R"(a\b c)", R"("a\b c")"},                   // backslashes elsewhere are copied
  };
  for (const auto& [argument, escaped] : cases) EXPECT_EQ(escape_nsis_argument(argument), escaped) << argument;
}

TEST(InstallerArguments, MsiEscaping) {
  // Wrapping quotes are written as two and an inner quote as four. The value "hi" at the end of an
  // argument is therefore followed by six: four for its own quote and two that close the argument.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", R"("""")"},
      {"two words", R"(""two words"")"},
      {"-key=some value", R"(-key=""some value"")"},
      {"-key=a=b c", R"(-key=""a=b c"")"},          // split at the first "="
      {"key=some value", R"(""key=some value"")"},  // not an option: quoted whole
      {"-flag value", R"(""-flag value"")"},         // no "=": quoted whole
      {R"(say "hi")", R"(""say """"hi"""""")"},
      {R"(a"b)", R"(""a""""b"")"},                  // a quote alone also forces quoting
      {"-k=\"v\"", R"(-k=""""""v"""""")"},
  };
  for (const auto& [argument, escaped] : cases) EXPECT_EQ(escape_msi_argument(argument), escaped) << argument;
}

TEST(InstallerArguments, ArgumentsThatAreNotUtf8AreMendedFirst) {
  // The invalid byte 0xFF becomes U+FFFD, three bytes in UTF-8. The literal is split because \xBD
  // followed directly by b would be read as one longer hex escape.
  const std::string mended = "a\xEF\xBF\xBD" "b";
  EXPECT_EQ(installer_command(kSetup, InstallMode::basic_ui, {"a\xFF" "b"}, {}).parameters.back(), mended);
  EXPECT_EQ(installer_command(kPackage, InstallMode::basic_ui, {"a\xFF" "b c"}, {}).parameters.back(),
            "LAUNCHAPPARGS=\"\"\"" + mended + " c\"\"\"");
}

}  // namespace
}  // namespace flipledger::update
