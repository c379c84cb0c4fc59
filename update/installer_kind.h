#pragma once
// What a downloaded update is, told from its first bytes.

#include <cstdint>
#include <span>

#include "result.h"

namespace flipledger::update {

enum class DownloadKind {
  Archive,       // a Zip archive holding the installer
  SetupProgram,  // a Windows program: started as an nsis installer
  MsiPackage,    // a Windows Installer package: started through msiexec
};

// Fails with "invalid updater binary format".
Result<DownloadKind> recognise_download(std::span<const std::uint8_t> bytes);

}  // namespace flipledger::update
