#pragma once
// Whether the running program came from the Debian package. Only that copy updates itself: a
// copy installed with `cmake --install` (or put anywhere else) would install the package
// beside itself and then start itself again, still the old version.

#include <filesystem>

#include "package_install_paths.h"
#include "result.h"

namespace flipledger::update {

// The running program's path when it is `paths.installed_program` and the package tool's
// database says `paths.package_name` owns that file; otherwise the text that says updates come
// through the package.
Result<std::filesystem::path> packaged_program(const PackageInstallPaths& paths);

}  // namespace flipledger::update
