/*
 * Builds the program name and parameter list that start a placed Windows installer. An NSIS
 * installer is run directly, while any other type is passed to the MSI program. In both cases the
 * running program's arguments are mended to valid UTF-8 and quoted by the escape function for that
 * format, whereas the configured extra arguments go in unchanged and must already be quoted.
 */
#include "installer_args.h"

#include "path_text.h"
#include "platform/shell_start.h"
#include "text_encoding.h"

namespace flipledger::update {

std::string escape_nsis_argument(std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;  // the run of backslashes just read, not yet written
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes are literal unless a quote follows them. For a\"b the run of one is doubled
      // and one more escapes the quote, giving a\\\"b.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote, backslashes would escape it unless doubled.
  out.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) out += '"';
  return out;
}

std::string escape_msi_argument(std::string_view argument) {
  if (argument.empty()) return R"("""")";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (char c : argument) {
    if (c == '"') {
      escaped += R"("""")";
    } else {
      escaped += c;
    }
  }
  // For a switch with a value, only the part after the first "=" is quoted: --name=a b becomes
  // --name=""a b"".
  const std::size_t equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos)
    return escaped.substr(0, equals) + R"(="")" + escaped.substr(equals + 1) + R"("")";
  return R"("")" + escaped + R"("")";
}

InstallerCommand installer_command(const PlacedInstaller& installer, InstallMode mode,
                                   const std::vector<std::string>& handed_on,
                                   const std::vector<std::string>& extra) {
  InstallerCommand command;
  auto& p = command.parameters;
  if (installer.type == InstallerType::Nsis) {
    command.program = path_text(installer.path);
    // basic_ui matches neither test, so it adds no mode switch and no /R.
    if (mode == InstallMode::quiet) p.insert(p.end(), {"/S", "/R"});
    if (mode == InstallMode::passive) p.insert(p.end(), {"/P", "/R"});
    p.insert(p.end(), {"/UPDATE", "/ARGS"});
    for (const std::string& a : handed_on) p.push_back(escape_nsis_argument(to_valid_utf8(a)));
    p.insert(p.end(), extra.begin(), extra.end());
    return command;
  }

  command.program = platform::msi_installer_program();
  // Quoted, so a temporary folder whose path holds a space still names one file.
  p.insert(p.end(), {"/i", "\"" + path_text(installer.path) + "\""});
  p.push_back(mode == InstallMode::basic_ui ? "/qb+" : mode == InstallMode::quiet ? "/quiet" : "/passive");
  p.push_back("/promptrestart");
  p.insert(p.end(), extra.begin(), extra.end());
  p.push_back("AUTOLAUNCHAPP=True");
  // All handed-on arguments share this one parameter: a and b c give LAUNCHAPPARGS="a ""b c""",
  // and an empty list gives LAUNCHAPPARGS="".
  std::string launch_args = "LAUNCHAPPARGS=\"";
  for (std::size_t i = 0; i < handed_on.size(); ++i) {
    if (i > 0) launch_args += ' ';
    launch_args += escape_msi_argument(to_valid_utf8(handed_on[i]));
  }
  p.push_back(launch_args + "\"");
  return command;
}

}  // namespace flipledger::update
