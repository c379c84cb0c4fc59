#pragma once
// What a downloaded update is, told from its first bytes, and which kinds a platform installs.

#include <cstdint>
#include <span>

#include "platform_identity.h"
#include "result.h"

namespace flipledger::update {

enum class DownloadKind {
  Archive,        // a Zip archive holding the installer
  SetupProgram,   // a Windows program: started as an nsis installer
  MsiPackage,     // a Windows Installer package: started through msiexec
  DebianPackage,  // an ar archive whose first member is "debian-binary"
};

// Fails with "invalid updater binary format". Of a Debian package only the ar signature and
// the first member's 60-byte header and its few bytes of content are read, each against the
// bytes there are.
Result<DownloadKind> recognise_download(std::span<const std::uint8_t> bytes);

// Whether a build of `identity` can install a download of `kind`: Windows builds the Windows
// kinds, builds that update through Debian packages those.
bool installs_on(DownloadKind kind, const PlatformIdentity& identity);

}  // namespace flipledger::update
