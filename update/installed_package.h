#pragma once
// What the package database says, asked by the install mode itself: the version of the
// program's package that is installed, and how two package versions compare in the order the
// package tool uses (it decides what a downgrade is).

#include <string>

#include "package_install_paths.h"
#include "result.h"

namespace flipledger::update {

// The Version of `paths.package_name` as the package database has it installed, e.g. "1.0.1".
Result<std::string> installed_version(const PackageInstallPaths& paths);

// Whether package version `a` is older than `b` (dpkg --compare-versions a lt b).
Result<bool> version_older(const std::string& a, const std::string& b, const PackageInstallPaths& paths);

}  // namespace flipledger::update
