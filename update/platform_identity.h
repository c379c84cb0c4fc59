#pragma once
// Which platform and installer kind this build updates: chooses the manifest entry and fills
// the endpoint placeholders. A value, so the Windows identity can be exercised on any build.

#include <string>
#include <string_view>

namespace flipledger::update {

enum class InstallerKind { nsis, msi, deb, rpm, appimage, unknown };

// The name used in platform keys and the {{bundle_type}} placeholder.
constexpr std::string_view installer_kind_name(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::nsis: return "nsis";
    case InstallerKind::msi: return "msi";
    case InstallerKind::deb: return "deb";
    case InstallerKind::rpm: return "rpm";
    case InstallerKind::appimage: return "appimage";
    case InstallerKind::unknown: break;
  }
  return "unknown";
}

// The packaging step stamps a fixed-length marker into the program; its last three letters
// name the installer kind.
constexpr InstallerKind installer_kind_from_marker(std::string_view marker) {
  const std::string_view tail = marker.size() >= 3 ? marker.substr(marker.size() - 3) : "";
  if (tail == "NSS") return InstallerKind::nsis;
  if (tail == "MSI") return InstallerKind::msi;
  if (tail == "DEB") return InstallerKind::deb;
  if (tail == "RPM") return InstallerKind::rpm;
  if (tail == "APP") return InstallerKind::appimage;
  return InstallerKind::unknown;
}

struct PlatformIdentity {
  std::string os;    // "windows"
  std::string arch;  // "x86_64"
  InstallerKind kind = InstallerKind::unknown;
};

inline PlatformIdentity windows_identity() {
  return {"windows", "x86_64", installer_kind_from_marker("__FLIPLEDGER_BUNDLE_TYPE_NSS")};
}

inline PlatformIdentity linux_identity() {
  return {"linux", "x86_64", installer_kind_from_marker("__FLIPLEDGER_BUNDLE_TYPE_DEB")};
}

// The identity of the program being built.
inline PlatformIdentity build_identity() {
#ifdef _WIN32
  return windows_identity();
#else
  return linux_identity();
#endif
}

}  // namespace flipledger::update
