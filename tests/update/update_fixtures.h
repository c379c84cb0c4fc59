#pragma once
// What the update tests make for themselves: temporary folders, Zip archives, and keys and
// signatures from the real minisign program. Nothing made here is ever committed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flipledger::testing {
class MinisignSigner;
}

namespace flipledger::update::fixtures {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string base64_encode(std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// Linux only (/proc, dpkg-deb): the tests that use these are Linux's.
// Whether the process whose id a script wrote to `pid_file` has ended (gone, or only waiting to
// be reaped), looked for until it has, within 30 s: a process sent its signal acts on it a
// moment later on a loaded machine.
bool process_ends(const std::filesystem::path& pid_file);

// A Zip archive written here (local headers, then the directory, with the Unix modes of
// files, folders and links); names are stored exactly as given, so an archive can hold paths
// that no careful tool would write. Entries are deflated unless stored is asked for.
struct ZipEntry {
  std::string name;
  std::string content;  // for a link: its target
  enum { File, Folder, Link } type = File;
  enum { Deflated, Stored } packing = Deflated;
};
std::string make_zip(const std::vector<ZipEntry>& entries);

// The Windows Installer's program the updater starts: the system folder's msiexec.exe on
// Windows (from SYSTEMROOT), "msiexec" on PATH elsewhere.
std::string system_msiexec();

#ifndef _WIN32
// A real Debian package made with dpkg-deb (in `scratch`, then read back): the package `name`
// at `version`, holding one small file (under usr/share/flipledger-fixture, whatever its name).
std::string make_deb(const std::filesystem::path& scratch, const std::string& version,
                     const std::string& name = "flipledger");
#endif

// A key pair made with `minisign -G -W` (no password); under Wine, where the minisign program
// cannot run, made and used in-process with libgcrypt (minisign_signer.h).
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& folder);
  // The public-key file's text, and its base64 as the configuration holds it.
  const std::string& public_key_text() const { return public_key_; }
  std::string public_key_base64() const { return base64_encode(public_key_); }
  // The signature file's text for `data`: prehashed ("ED") or legacy ("Ed").
  std::string sign(std::string_view data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:setup.exe") const;

 private:
  std::filesystem::path folder_;
  std::string public_key_;
  std::shared_ptr<const testing::MinisignSigner> signer_;  // Windows only
};

// Two key pairs made once per test program, in a folder removed at its end: the key the
// updater is configured with, and a stranger's.
const MinisignKey& right_key();
const MinisignKey& other_key();

}  // namespace flipledger::update::fixtures
