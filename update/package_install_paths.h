#pragma once
// The programs and folders that installing a Debian package update uses, each by its absolute
// path: nothing is looked up on PATH or taken from the environment, which another process of
// the user may have set. Compiled into the program; test builds name stand-ins.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace flipledger::update {

struct PackageInstallPaths {
  std::filesystem::path prompt = "/usr/bin/pkexec";               // the administrator prompt
  std::filesystem::path package_tool = "/usr/bin/apt-get";        // installs the package
  std::filesystem::path package_reader = "/usr/bin/dpkg-deb";     // reads its control fields
  std::filesystem::path package_query = "/usr/bin/dpkg-query";    // which package owns a file, its version
  std::filesystem::path version_compare = "/usr/bin/dpkg";        // orders package versions
  std::string package_name = "flipledger";
  // Where the package puts the program; the program the prompt runs in its install mode.
  std::filesystem::path installed_program = "/usr/bin/flipledger";
  // Where the install mode keeps its verified copy: a folder only the administrator can write.
  std::filesystem::path work_parent = "/var/cache";
  // A package tool that hangs is ended after this long.
  std::chrono::milliseconds package_tool_limit = std::chrono::minutes(20);
};

// The whole environment the system's tools run with: a fixed PATH and nothing of the caller's
// (no APT_CONFIG, no DPKG_*, no LD_*).
inline std::vector<std::string> tool_environment() {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8", "DEBIAN_FRONTEND=noninteractive"};
}

}  // namespace flipledger::update
