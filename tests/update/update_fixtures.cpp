/*
 * Makes what the updater tests feed to the updater: temporary folders, files, Zip archives, Debian
 * packages and signatures. Archives are put together byte by byte in memory. Packages and, outside
 * Windows, keys and signatures come from real command-line programs started through run(), with
 * files passed to them and read back. Most failures are thrown as std::runtime_error, so a broken
 * set-up stops a test instead of passing for a result. The two shared keys are made at the first
 * call for either of them.
 */
#include "update_fixtures.h"

#include <zlib.h>

#include "minisign_signer.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace flipledger::update::fixtures {
namespace fs = std::filesystem;

// create_directory returns false when the folder already exists, so a name in use leads to another
// try, up to 100. Only a folder made by this object is kept, which matters because the destructor
// deletes everything in it.
TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("flipledger-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  // The error_code overload keeps remove_all from throwing, which in a destructor would end the
  // program. A folder that can't be removed is left behind.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string base64_encode(std::string_view bytes) { return flipledger::testing::minisign_base64(bytes); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifndef _WIN32
bool process_ends(const fs::path& pid_file) {
  // Only the first line is the id. Without a line break find() gives npos and the whole text is
  // used.
  const std::string id = read_file(pid_file);
  const fs::path status = "/proc/" + id.substr(0, id.find('\n')) + "/status";
  // Read without read_file: the process may go between a look for the file and its opening.
  const auto ended = [&] {
    std::ifstream in(status);
    std::string line;
    // "State:\tZ" is a zombie and counts as ended; any other state means the process still exists.
    // If the status file can't be opened, the loop has nothing to read.
    while (std::getline(in, line))
      if (line.rfind("State:", 0) == 0) return line.rfind("State:\tZ", 0) == 0;
    return true;  // gone
  };
  // 300 waits of 100 ms make up the 30 s, and the look after the loop covers the last wait.
  for (int i = 0; i < 300 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ended();
}
#endif

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Zip numbers are little-endian, low byte first: 0x0800 is written as 00 08. Bits above the
// sixteenth are dropped. put32 builds on this, so 0x04034b50 becomes 50 4b 03 04, the "PK" that
// starts a local header.
void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  // Negative window bits make zlib write a bare deflate stream without its own header and
  // checksum, which is the form Zip holds.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete; any
  // status but Z_STREAM_END means it didn't.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Called before the status is looked at, so zlib's memory is released on the failing path too.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string archive, directory;
  for (const ZipEntry& e : entries) {
    const bool deflated = e.packing == ZipEntry::Deflated && e.type != ZipEntry::Folder;
    const std::string packed = deflated ? deflate_raw(e.content) : e.content;
    // Zip wants the checksum of the unpacked content, whichever way the entry is stored.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    // A trailing slash is what marks a folder in a Zip name, so "a" becomes "a/" and "a/" stays as
    // it is.
    const std::string name = e.type == ZipEntry::Folder && !e.name.ends_with('/') ? e.name + "/" : e.name;
    // Unix modes in the high half of the external attributes, as Unix tools write them.
    const std::uint32_t mode = e.type == ZipEntry::Folder ? 040755 : e.type == ZipEntry::Link ? 0120777 : 0100644;
    // Must be taken before the local header is appended, as the directory entry points to where
    // that header starts: 0 for the first entry.
    const std::uint32_t local_at = static_cast<std::uint32_t>(archive.size());
    std::string fields;  // from "version needed" to the name's length, shared by both headers
    put16(fields, 20);
    put16(fields, 0x800);  // names are UTF-8
    put16(fields, deflated ? 8 : 0);
    put16(fields, 0);
    put16(fields, 0x21);  // 1980-01-01
    put32(fields, crc);
    put32(fields, static_cast<std::uint32_t>(packed.size()));
    put32(fields, static_cast<std::uint32_t>(e.content.size()));
    put16(fields, static_cast<unsigned>(name.size()));
    put16(fields, 0);  // no extra field

    put32(archive, 0x04034b50);
    archive += fields + name + packed;

    put32(directory, 0x02014b50);
    put16(directory, 3 << 8 | 20);  // made on Unix
    directory += fields;
    put16(directory, 0);  // no comment
    put16(directory, 0);  // disk 0
    put16(directory, 0);
    // For a file, 0100644 is 0x81a4, which gives 0x81a40000. Folders also get 0x10, the DOS
    // directory bit, for readers that ignore Unix modes.
    put32(directory, mode << 16 | (e.type == ZipEntry::Folder ? 0x10 : 0));
    put32(directory, local_at);
    directory += name;
  }
  // Taken before the directory is appended, since the end record must hold the directory's start.
  const std::uint32_t directory_at = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  // The count is written twice, for this disk and for the whole archive. Both fields have 16 bits,
  // so keep to 65535 entries.
  put16(archive, static_cast<unsigned>(entries.size()));
  put16(archive, static_cast<unsigned>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_at);
  put16(archive, 0);
  return archive;
}

std::string system_msiexec() {
#ifdef _WIN32
  return std::string(std::getenv("SYSTEMROOT")) + "\\System32\\msiexec.exe";
#else
  return "msiexec";
#endif
}

#ifndef _WIN32
namespace {
// The command's output is discarded, so the exception's text is the command itself. Callers put
// paths in single quotes to keep spaces from splitting them.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}
}  // namespace

std::string make_deb(const fs::path& scratch, const std::string& version, const std::string& name) {
  const fs::path root = scratch / "deb-root";
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/share/flipledger-fixture");
  write_file(root / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                          "\nArchitecture: all\nMaintainer: Tests <tests@localhost>\n"
                                          "Description: what the updater tests install\n");
  write_file(root / "usr/share/flipledger-fixture/version", version + "\n");
  const fs::path file = scratch / "made.deb";
  // --root-owner-group records root as the owner of the files without the test having to run as
  // root.
  run("dpkg-deb --root-owner-group --build '" + root.string() + "' '" + file.string() + "'");
  std::string bytes = read_file(file);
  // The package and its tree are removed so that the same scratch folder can serve for the next
  // version or name.
  fs::remove(file);
  fs::remove_all(root);
  return bytes;
}
#endif

#ifdef _WIN32
MinisignKey::MinisignKey(const fs::path& folder)
    : folder_(folder), signer_(std::make_shared<testing::MinisignSigner>()) {
  public_key_ = signer_->public_key_text();
}

std::string MinisignKey::sign(std::string_view data, bool legacy, const std::string& trusted_comment) const {
  return signer_->sign(data, legacy, trusted_comment);
}
#else
MinisignKey::MinisignKey(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_);
  // -W makes a key without a password, so nothing waits for input, and -f overwrites a key already
  // in the folder.
  run("minisign -G -W -f -p '" + (folder_ / "key.pub").string() + "' -s '" +
      (folder_ / "key.sec").string() + "'");
  public_key_ = read_file(folder_ / "key.pub");
}

std::string MinisignKey::sign(std::string_view data, bool legacy,
                              const std::string& trusted_comment) const {
  // Every call on a key uses the same two file names, so calls on one key must not overlap.
  const fs::path file = folder_ / "signed.bin";
  const fs::path sig = folder_ / "signed.bin.minisig";
  write_file(file, data);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (folder_ / "key.sec").string() +
      "' -m '" + file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'");
  return read_file(sig);
}

#endif

namespace {
struct TestKeys {
  // Declared first because members are built in order and destroyed in reverse: the folder exists
  // before the keys are written into it and goes last.
  TempFolder folder;
  MinisignKey right{folder.path() / "right"};
  MinisignKey other{folder.path() / "other"};
};
TestKeys& test_keys() {
  // A local static is made once, on the first call, even with several threads, and its destructor
  // removes the folder at normal program exit.
  static TestKeys keys;
  return keys;
}
}  // namespace

const MinisignKey& right_key() { return test_keys().right; }
const MinisignKey& other_key() { return test_keys().other; }

}  // namespace flipledger::update::fixtures
