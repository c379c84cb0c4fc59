/*
 * Checks how downloaded update bytes become an installer on disk: the kind is told from the first
 * bytes, matched against the platform, and the file is then written or unpacked into a folder.
 * These steps are tested apart, so the placing tests hand place_installer a kind instead of asking
 * recognise_download for one. Tests that touch the disk work in a TempFolder of their own, and the
 * archive tests unpack one level below it, where a stray file would show. Expectations about
 * links, mode bits and system error texts are chosen by _WIN32.
 */
#include "installer_placement.h"

#include <cstdlib>
#include <random>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer_kind.h"
#include "platform/installer_files.h"
#include "update_fixtures.h"

namespace flipledger::update {
namespace {
namespace fs = std::filesystem;

using fixtures::make_zip;
using fixtures::read_file;
using fixtures::ZipEntry;
using fixtures::TempFolder;

// The view does not own the bytes, so the string must outlive its use. A temporary passed inside a
// call, as in bytes_of(make_zip(entries)), lives until that whole call has returned. The length
// comes from size(), so NUL bytes count as data.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folds a kind or an error into one string, so that a table of cases can hold both outcomes in the
// same column.
std::string kind_or_error(const std::string& bytes) {
  auto kind = recognise_download(bytes_of(bytes));
  if (!kind) return kind.error().text;
  switch (*kind) {
    case DownloadKind::Archive: return "archive";
    case DownloadKind::SetupProgram: return "setup";
    case DownloadKind::MsiPackage: return "msi";
    case DownloadKind::DebianPackage: return "deb";
  }
  // The switch has no default, so a compiler can warn when a new kind is added. A value that
  // matches no case ends up here and fails the comparison.
  return "?";
}

TEST(RecogniseDownload, TellsTheKindFromTheFirstBytes) {
  using namespace std::string_literals;
  // The eight bytes a compound file starts with. One case appends text to them, another keeps just
  // seven, which must not be enough.
  const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  // The signatures stand beside their near misses: "PK\3" is one byte short, "PK\1\2" starts a
  // central directory header and is not accepted at the front, and "MZPK\3\4" shows that a leading
  // "MZ" decides even when archive bytes follow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PK\3\4rest", "archive"},
      {"PK\5\6"s, "archive"},
      {"PK\7\x08"s, "archive"},
      {"PK00PK\3\4"s, "archive"},
      {"PK00PK\3"s, "invalid updater binary format"},  // the marked form needs all eight bytes
      {"PK\3"s, "invalid updater binary format"},
      {"PK\1\2"s, "invalid updater binary format"},
      {"MZ", "setup"},
      {"MZPK\3\4"s, "setup"},
      {"M", "invalid updater binary format"},
      {compound + "package", "msi"},
      {compound.substr(0, 7), "invalid updater binary format"},
      {"<!DOCTYPE html><html>Not Found</html>", "invalid updater binary format"},
      {"", "invalid updater binary format"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(kind_or_error(bytes), expected) << bytes;
}

// An ar archive's signature and first member header, fields as an ar writer lays them out.
std::string ar_start(const std::string& name, const std::string& size, const std::string& end = "`\n") {
  // resize pads a short text with spaces and would cut a long one, so a field has exactly its
  // width and the ones after it keep their offsets.
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // The fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes, and the two-byte end mark makes the
  // header 60. With the 8-byte signature in front, the member's content starts at offset 68.
  return "!<arch>\n" + field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) +
         field("100644", 8) + field(size, 10) + end;
}

// A package needs the ar signature, a first member named debian-binary (a trailing slash is
// allowed), a plain number in the size field, the right end mark and the content "2.0\n". The
// failing rows spoil one of these or cut the bytes short.
TEST(RecogniseDownload, DebianPackagesByTheirArchiveAndFirstMemberOnly) {
  // The size 9999999999 fills its ten columns, does not fit in 32 bits and is far more than the
  // four bytes that follow. The cut at 40 bytes ends inside the member header, before the size
  // field at offset 56.
  std::vector<std::pair<std::string, std::string>> cases = {
      {ar_start("debian-binary", "4") + "2.0\n", "deb"},
      {ar_start("debian-binary/", "4") + "2.0\ncontrol.tar.xz", "deb"},
      {ar_start("debian-binary", "4") + "3.0\n", "invalid updater binary format"},
      {ar_start("debian-binary", "4") + "2.0", "invalid updater binary format"},  // cut short
      {ar_start("debian-binary", "9999999999") + "2.0\n", "invalid updater binary format"},
      {ar_start("debian-binary", "4x") + "2.0\n", "invalid updater binary format"},
      {ar_start("debian-binary", " 4") + "2.0\n", "invalid updater binary format"},
      {ar_start("debian-binary", "4", "``") + "2.0\n", "invalid updater binary format"},
      {ar_start("control.tar.xz", "4") + "2.0\n", "invalid updater binary format"},
      {ar_start("debian-binaryX", "4") + "2.0\n", "invalid updater binary format"},
      {ar_start("debian-binary", "4").substr(0, 40), "invalid updater binary format"},
      {"!<arch>\n", "invalid updater binary format"},
      {"!<arch>", "invalid updater binary format"},
  };
#ifndef _WIN32
  // A package as dpkg-deb makes it (there is no dpkg-deb under Wine).
  TempFolder scratch;
  cases.push_back({fixtures::make_deb(scratch.path(), "1.0.2"), "deb"});
#endif
  // The message is cut at 80 bytes because a real package would flood the log; that still shows
  // the 68 bytes of signature and member header.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(kind_or_error(bytes), expected) << bytes.substr(0, 80);
}

TEST(RecogniseDownload, EachPlatformInstallsOnlyItsOwnKinds) {
  const PlatformIdentity windows = windows_identity(), linux = linux_identity();
  // This identity must refuse the Debian package that `linux` accepts, so the installer kind
  // counts and not just the operating system.
  const PlatformIdentity appimage{"linux", "x86_64", InstallerKind::appimage};
  for (DownloadKind windows_kind : {DownloadKind::Archive, DownloadKind::SetupProgram, DownloadKind::MsiPackage}) {
    EXPECT_TRUE(installs_on(windows_kind, windows));
    EXPECT_FALSE(installs_on(windows_kind, linux));
    EXPECT_FALSE(installs_on(windows_kind, appimage));
  }
  EXPECT_TRUE(installs_on(DownloadKind::DebianPackage, linux));
  EXPECT_FALSE(installs_on(DownloadKind::DebianPackage, windows));
  EXPECT_FALSE(installs_on(DownloadKind::DebianPackage, appimage));
}

// Random bytes that are always the same, so every draw names the same folder.
Result<void> same_bytes(std::span<std::uint8_t> out) {
  // The cast keeps the low byte: the values run 0, 7, 14 up to 252 at index 36, then wrap, as 37 *
  // 7 = 259 gives 3.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  return {};
}

Result<void> system_random(std::span<std::uint8_t> out) {
  // The device returns more bits than a byte holds, and the cast below keeps the lowest eight. A
  // device that fails would throw, not return an Error.
  std::random_device device;
  for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(device());
  return {};
}

// The system's texts for a folder that is not there and a name already taken.
#ifdef _WIN32
const std::string kNoFolderText = "Path not found. (os error 3)";
const std::string kNameTakenText = "File exists. (os error 80)";
#else
const std::string kNoFolderText = "No such file or directory (os error 2)";
const std::string kNameTakenText = "File exists (os error 17)";
#endif

// Whether the owner may start the file: its mode bits here, its name's kind on Windows.
bool owner_can_start(const fs::path& path) {
  // status follows links, so for a link this answers for the file it leads to.
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(UpdateFolder, IsNewPrivateAndNamedWithSixRandomSymbols) {
  TempFolder parent;
  auto first = create_update_folder(parent.path(), "Flipledger-1.0.2", system_random);
  auto second = create_update_folder(parent.path(), "Flipledger-1.0.2", system_random);
  ASSERT_TRUE(first.ok() && second.ok());
  // Parent and base name are the same in both calls, so only the random end can tell the folders
  // apart.
  EXPECT_NE(*first, *second);
  for (const fs::path& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), parent.path());
    const std::string name = folder.filename().string();
    const std::string prefix = "Flipledger-1.0.2-updater-";
    // The prefix has 25 characters, so the name must have 31. This is an ASSERT because the
    // iterator arithmetic below would run past the end of a shorter name.
    ASSERT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    // The cast matters: isalnum is undefined for a negative char.
    EXPECT_TRUE(std::all_of(name.begin() + prefix.size(), name.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        << name;
    // symlink_status looks at the name itself, so a link to a folder would not pass.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
#ifndef _WIN32
    // On Windows the folder takes the access list of the user's own temporary folder: there are
    // no mode bits to read.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  }
}

TEST(UpdateFolder, GivesUpWhenEveryDrawIsTakenAndPassesOnOtherFailures) {
  TempFolder parent;
  // This takes the one name these bytes can lead to. The next call then finds it taken at each try
  // and must stop instead of drawing for ever.
  ASSERT_TRUE(create_update_folder(parent.path(), "F-1", same_bytes).ok());
  auto taken = create_update_folder(parent.path(), "F-1", same_bytes);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text, "too many temporary files exist");

  // A missing parent is not a taken name: another draw could not help, so the system's error comes
  // back instead of the text about too many files.
  auto missing_parent = create_update_folder(parent.path() / "gone", "F-1", system_random);
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_EQ(missing_parent.error().text, kNoFolderText);

  // A failing random source ends the call with its own error, unchanged.
  auto no_random = create_update_folder(parent.path(), "F-1", [](std::span<std::uint8_t>) -> Result<void> {
    return Error{"no entropy"};
  });
  ASSERT_FALSE(no_random.ok());
  EXPECT_EQ(no_random.error().text, "no entropy");
}

// The three kinds share a folder and a base name and differ in the extension, so they do not
// collide. "package" and a bare ar signature are not whole installers: the kind passed in sets the
// name and type, and the bytes are written as given.
TEST(PlaceInstaller, WritesSetupProgramsAndPackagesUnderTheirNamesOnce) {
  TempFolder folder;
  const std::string setup = "MZ a setup program";
  auto placed = place_installer(bytes_of(setup), DownloadKind::SetupProgram, folder.path(), "Flipledger-1.0.2");
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  EXPECT_EQ(placed->type, InstallerType::Nsis);
  EXPECT_EQ(placed->path, folder.path() / "Flipledger-1.0.2-installer.exe");
  EXPECT_EQ(read_file(placed->path), setup);
  EXPECT_TRUE(owner_can_start(placed->path));

  auto package = place_installer(bytes_of("package"), DownloadKind::MsiPackage, folder.path(), "Flipledger-1.0.2");
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->type, InstallerType::Msi);
  EXPECT_EQ(package->path, folder.path() / "Flipledger-1.0.2-installer.msi");

  auto deb = place_installer(bytes_of("!<arch>\n"), DownloadKind::DebianPackage, folder.path(), "Flipledger-1.0.2");
  ASSERT_TRUE(deb.ok());
  EXPECT_EQ(deb->type, InstallerType::Deb);
  EXPECT_EQ(deb->path, folder.path() / "Flipledger-1.0.2-installer.deb");
#ifndef _WIN32  // no mode bits on Windows
  // The whole mode is compared, so an execute bit or access for group or others would fail. The
  // setup program above, by contrast, must have the owner's execute bit.
  EXPECT_EQ(fs::status(deb->path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif

  // The file must not exist yet; what is there stays as it was.
  auto again = place_installer(bytes_of("MZ other"), DownloadKind::SetupProgram, folder.path(), "Flipledger-1.0.2");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text, kNameTakenText);
  // Reading the first file again shows that the refused attempt neither emptied nor replaced it.
  EXPECT_EQ(read_file(placed->path), setup);
}

// A test that calls place() more than once removes folder_ in between, so that files from one
// archive cannot count for the next.
class PlaceArchive : public ::testing::Test {
 protected:
  // The archive is unpacked into <scratch>/folder, so <scratch> shows anything that got out.
  Result<PlacedInstaller> place(const std::vector<ZipEntry>& entries) {
    // Does nothing if the folder is there, and makes it anew after a test has removed it.
    fs::create_directory(folder_);
    return place_installer(bytes_of(make_zip(entries)), DownloadKind::Archive, folder_, "F-1");
  }
  // Gives the paths below root with forward slashes on every system. They are sorted because
  // directory order is unspecified. Folders are listed too, but a link to a folder is not entered.
  std::vector<std::string> listing(const fs::path& root) const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
      names.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder scratch_;
  // Members are initialised in the order they are declared, so scratch_ must stand above folder_,
  // whose path is built from it.
  fs::path folder_ = scratch_.path() / "folder";
};

// sub/other.msi comes first in the archive but lies in a folder, so it is passed over. "sub" has
// no entry of its own and still appears in the listing: a file's missing parent folders are made
// for it.
TEST_F(PlaceArchive, StartsTheTopLevelSetupProgramWhereItLies) {
  auto placed = place({{"docs/", "", ZipEntry::Folder},
                       {"docs/readme.txt", "read me"},
                       {"sub/other.msi", "nested"},
                       {"setup.exe", "#!/bin/sh\necho setup\n"}});
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  EXPECT_EQ(placed->type, InstallerType::Nsis);
  EXPECT_EQ(placed->path, folder_ / "setup.exe");
  EXPECT_EQ(read_file(placed->path), "#!/bin/sh\necho setup\n");
  EXPECT_TRUE(owner_can_start(placed->path));
  EXPECT_EQ(listing(folder_), (std::vector<std::string>{"docs", "docs/readme.txt", "setup.exe", "sub",
                                                        "sub/other.msi"}));
}

// Three near misses stand before the match: an upper-case extension, a name that is nothing but
// ".exe" and so has no extension to std::filesystem, and ".exe" followed by ".txt".
TEST_F(PlaceArchive, PicksOnlyExactLowerCaseExtensionsAtTheTopLevel) {
  auto package = place({{"SETUP.EXE", "x"}, {".exe", "x"}, {"setup.exe.txt", "x"}, {"app.msi", "package"}});
  ASSERT_TRUE(package.ok()) << package.error().text;
  EXPECT_EQ(package->type, InstallerType::Msi);
  EXPECT_EQ(package->path, folder_ / "app.msi");
}

TEST_F(PlaceArchive, WithoutATopLevelInstallerFails) {
  auto nested = place({{"bin/setup.exe", "x"}, {"readme.txt", "x"}});
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().text, "binary for the current target not found in the archive");
  // The installer is looked for after unpacking, so the files stay in the folder when none fits.
  EXPECT_EQ(listing(folder_), (std::vector<std::string>{"bin", "bin/setup.exe", "readme.txt"}));
}

// Where setup.exe stands first, writing the entries one by one would leave it behind, so every
// entry has to be checked before the first one is written.
TEST_F(PlaceArchive, RefusesEntriesThatWouldLandOutsideAndWritesNothing) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string bad_name;
  };
  // "sub/../../escaped.exe" goes down to depth 1, back to 0 and then to -1, which is outside.
  // "sub/up" leads just to the unpacking folder itself and is refused all the same. The targets
  // holding a NUL are given with their length, since a plain literal would end at it.
  const std::vector<Case> cases = {
      {{{"setup.exe", "x"}, {"../escaped.exe", "x"}}, "../escaped.exe"},
      {{{"setup.exe", "x"}, {"sub/../../escaped.exe", "x"}}, "sub/../../escaped.exe"},
      {{{"setup.exe", "x"}, {"/tmp/escaped.exe", "x"}}, "/tmp/escaped.exe"},
      {{{"setup.exe", "x"}, {"escape", "/tmp", ZipEntry::Link}}, "escape"},
      {{{"setup.exe", "x"}, {"escape", "../..", ZipEntry::Link}}, "escape"},
      {{{"sub/up", "..", ZipEntry::Link}, {"setup.exe", "x"}}, "sub/up"},
      // A link is made from its target up to the first NUL: "..\0" would become "..".
      {{{"up", std::string("..\0", 3), ZipEntry::Link}, {"setup.exe", "x"}}, "up"},
      {{{"setup.exe", "x"}, {"up", std::string("..\0/inside", 10), ZipEntry::Link}}, "up"},
      {{{"setup.exe", "x"}, {"down", std::string("sub\0", 4), ZipEntry::Link}}, "down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_name);
    auto placed = place(c.entries);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().text, "invalid Zip archive: the entry `" + c.bad_name +
                                       "` points outside the folder it is unpacked into");
    // Listing the parent catches both a file that got out and one left inside: the empty folder
    // must be the one thing there.
    EXPECT_EQ(listing(scratch_.path()), std::vector<std::string>{"folder"});
    fs::remove_all(folder_);
  }
}

#ifdef _WIN32
// Making a link needs a right users lack by default, so an archive that holds one is refused
// whole, before anything of it could be started.
TEST_F(PlaceArchive, ArchiveWithALinkIsRefusedOnWindows) {
  // setup.exe would be accepted by itself and stands first, so the link alone causes the failure.
  auto placed = place({{"setup.exe", "x"}, {"shortcut", "setup.exe", ZipEntry::Link}});
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().text, "Request not supported. (os error 50)");
}
#endif

TEST_F(PlaceArchive, LinksMayPointDownButAreNeverFollowedWhileWriting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows makes no links from an archive (ArchiveWithALinkIsRefusedOnWindows)";
#endif
  auto placed = place({{"real/", "", ZipEntry::Folder}, {"shortcut", "real", ZipEntry::Link}, {"setup.exe", "x"}});
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  // The link keeps its target as the archive gives it, relative and not resolved.
  EXPECT_EQ(fs::read_symlink(folder_ / "shortcut"), "real");

  fs::remove_all(folder_);
  // By its text "shortcut/setup.exe" stays inside, so the check of names lets it pass. The refusal
  // comes while writing: a link is not accepted as a folder on the way, or the file would land in
  // "real".
  auto through = place({{"real/", "", ZipEntry::Folder}, {"shortcut", "real", ZipEntry::Link},
                        {"shortcut/setup.exe", "x"}});
  ASSERT_FALSE(through.ok());
  EXPECT_FALSE(fs::exists(folder_ / "real" / "setup.exe"));
  EXPECT_EQ(through.error().text, "Not a directory (os error 20)");
}

// A name that ends in .exe or .msi is not enough: the entry itself must be a regular file. A link
// is judged as a link, even when its target is one.
TEST_F(PlaceArchive, TakesNeitherAFolderNorWhatALinkLeadsToAsTheInstaller) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"a folder", {{"tools.exe/", "", ZipEntry::Folder}, {"tools.exe/readme.txt", "x"}}},
#ifndef _WIN32  // Windows makes no links from an archive (ArchiveWithALinkIsRefusedOnWindows)
      {"a link to a file", {{"payload.bin", "data"}, {"setup.exe", "payload.bin", ZipEntry::Link}}},
      {"a link to a folder", {{"sub/", "", ZipEntry::Folder}, {"setup.exe", "sub", ZipEntry::Link}}},
      {"a link to nothing", {{"setup.msi", "missing.msi", ZipEntry::Link}}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto placed = place(c.entries);
    // The message is evaluated only if the assertion fails, which is when placed holds a value, so
    // reading its path there is valid.
    ASSERT_FALSE(placed.ok()) << placed->path;
    EXPECT_EQ(placed.error().text, "binary for the current target not found in the archive");
    // Nothing reached through the link was made startable.
    if (fs::exists(folder_ / "payload.bin")) {
      // Setting mode bits through a link changes its target, so marking setup.exe as startable
      // here would have marked payload.bin.
      EXPECT_FALSE(owner_can_start(folder_ / "payload.bin"));
    }
    fs::remove_all(folder_);
  }

  // The file beside them is still found.
#ifdef _WIN32
  auto placed = place({{"tools.exe/", "", ZipEntry::Folder}, {"payload.bin", "data"}, {"setup.exe", "x"}});
#else
  // link.exe comes before setup.exe both in the archive and by name, so a link must be passed over
  // and not end the search.
  auto placed = place({{"tools.exe/", "", ZipEntry::Folder}, {"payload.bin", "data"},
                       {"link.exe", "payload.bin", ZipEntry::Link}, {"setup.exe", "x"}});
#endif
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  EXPECT_EQ(placed->path, folder_ / "setup.exe");
  EXPECT_FALSE(owner_can_start(folder_ / "payload.bin"));
}

TEST_F(PlaceArchive, ArchiveThatCannotBeReadFailsWithTheReadersText) {
  fs::create_directory(folder_);
  // The first four bytes are enough for recognise_download, but the reader needs an
  // end-of-directory record and finds none.
  auto garbage = place_installer(bytes_of(std::string("PK\3\4 not really an archive")), DownloadKind::Archive,
                                 folder_, "F-1");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().text, "invalid Zip archive: Not a zip archive");

  const std::string whole = make_zip({{"setup.exe", std::string(1000, 'x')}});
  // The end record takes 22 bytes, so cutting 30 removes it whole along with the last 8 bytes of
  // the central directory. The intact start does not help.
  auto cut = place_installer(bytes_of(whole.substr(0, whole.size() - 30)), DownloadKind::Archive, folder_, "F-1");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text, "invalid Zip archive: Not a zip archive");

  // An archive with no entries: only the end-of-directory record.
  const std::string no_entries = std::string("PK\5\6") + std::string(18, '\0');
  // The record is 4 + 18 = 22 bytes and can be read. It counts no entries, so the failure is the
  // missing installer, not a broken archive.
  auto empty = place_installer(bytes_of(no_entries), DownloadKind::Archive, folder_, "F-1");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text, "binary for the current target not found in the archive");
}

// Archives edited after they were made: each edit is what a broken or hostile archive holds.
TEST_F(PlaceArchive, ChecksSizesCrcsAndHeadersAndRefusesWhatItDoesNotRead) {
  const std::string setup = "MZ" + std::string(3000, 's');
  const std::string made = make_zip({{"setup.exe", setup}});
  // With a single entry, the first match is its central directory header, where the offsets of the
  // central edits start.
  const std::size_t central = made.find("PK\1\2");
  // The end record is 22 bytes long when the archive has no comment.
  const std::size_t end = made.size() - 22;
  // Overwrites bytes without changing the length, so `central` and `end` still hold for the result
  // and for a second replace chained to it.
  const auto edited = [&](std::size_t at, std::string bytes) {
    std::string copy = made;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // CRC and unpacked size stand at 14 and 22 in the local header, and at 16 and 24 in the central
  // one. An edit in one place tests that the two are compared. The same edit in both gets past
  // that, to the check of the unpacked data: "\xff\x7f" claims 32767 bytes where there are 3002.
  struct Case {
    const char* what;
    std::string archive;
    std::string error;
  } cases[] = {
      {"a flipped byte of the packed data", edited(40, "\xff\xff\xff"), "invalid Zip archive: "},
      {"another CRC in both headers", edited(14, "\1\2\3\4").replace(central + 16, 4, "\1\2\3\4"),
       "invalid Zip archive: CRC error"},
      {"a local CRC that disagrees", edited(14, "\1\2\3\4"), "invalid Zip archive: Zip archive inconsistent"},
      {"a larger size in both headers", edited(22, "\xff\x7f").replace(central + 24, 2, "\xff\x7f"),
       "invalid Zip archive: Zip archive inconsistent"},
      {"sizes of Zip64", edited(central + 24, "\xff\xff\xff\xff"), "unsupported Zip archive: Zip64 archives are not supported"},
      {"an encrypted entry", edited(central + 8, "\1"), "unsupported Zip archive: Encryption method not supported"},
      {"another method", edited(central + 10, "\x0e"), "unsupported Zip archive: Compression method not supported"},
      {"a second disk", edited(end + 4, "\1"), "unsupported Zip archive: Multi-disk zip archives not supported"},
      {"a directory past its end", edited(end + 16, "\xff\xff\xff\x00"), "invalid Zip archive: Not a zip archive"},
      {"a local header elsewhere", edited(central + 42, "\x10"), "invalid Zip archive: Zip archive inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(folder_);
    auto placed = place_installer(bytes_of(c.archive), DownloadKind::Archive, folder_, "F-1");
    ASSERT_FALSE(placed.ok());
    // Just the start is compared, because the first row leaves open which fault the damaged data
    // leads to.
    EXPECT_TRUE(placed.error().text.starts_with(c.error)) << placed.error().text;
    fs::remove_all(folder_);
  }

  // Stored and deflated entries both unpack to what was packed.
  auto placed = place({{"setup.exe", setup, ZipEntry::File, ZipEntry::Stored}, {"notes.txt", "deflated", ZipEntry::File}});
  ASSERT_TRUE(placed.ok()) << placed.error().text;
  EXPECT_EQ(read_file(placed->path), setup);
  EXPECT_EQ(read_file(folder_ / "notes.txt"), "deflated");
}

TEST_F(PlaceArchive, RefusesNamesThatWindowsReadsAsAnotherPlace) {
  // Windows takes a backslash as a separator, "C:" as a drive and NUL or com1 as a device even
  // with an extension, and it drops a dot or space at the end of a name. The test runs on every
  // platform, so these names are refused elsewhere too.
  for (const std::string name : {"sub\\..\\..\\escaped.exe", "C:/escaped.exe", "c:escaped.exe", "NUL.exe",
                                 "sub/com1.txt", "setup.exe.", "sub /x", "..\\escaped.exe", "tab\there"}) {
    SCOPED_TRACE(name);
    auto placed = place({{"setup.exe", "x"}, {name, "x"}});
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().text,
              "invalid Zip archive: the entry `" + name + "` points outside the folder it is unpacked into");
    EXPECT_EQ(listing(scratch_.path()), std::vector<std::string>{"folder"});
    fs::remove_all(folder_);
  }
}

}  // namespace
}  // namespace flipledger::update
