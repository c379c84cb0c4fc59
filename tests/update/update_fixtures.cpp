#include "update_fixtures.h"

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace flipledger::update::fixtures {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "flipledger-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool process_ends(const fs::path& pid_file) {
  const std::string id = read_file(pid_file);
  const fs::path status = "/proc/" + id.substr(0, id.find('\n')) + "/status";
  // Read without read_file: the process may go between a look for the file and its opening.
  const auto ended = [&] {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("State:", 0) == 0) return line.rfind("State:\tZ", 0) == 0;
    return true;  // gone
  };
  for (int i = 0; i < 300 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ended();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string make_zip(const fs::path& scratch, const std::vector<ZipEntry>& entries) {
  const fs::path file = scratch / "made.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (e.type == ZipEntry::Folder) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0) throw std::runtime_error("cannot add " + e.name);
    if (e.type == ZipEntry::Link)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = read_file(file);
  fs::remove(file);
  return bytes;
}

namespace {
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
  run("dpkg-deb --root-owner-group --build '" + root.string() + "' '" + file.string() + "'");
  std::string bytes = read_file(file);
  fs::remove(file);
  fs::remove_all(root);
  return bytes;
}

MinisignKey::MinisignKey(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_);
  run("minisign -G -W -f -p '" + (folder_ / "key.pub").string() + "' -s '" +
      (folder_ / "key.sec").string() + "'");
  public_key_ = read_file(folder_ / "key.pub");
}

std::string MinisignKey::sign(std::string_view data, bool legacy,
                              const std::string& trusted_comment) const {
  const fs::path file = folder_ / "signed.bin";
  const fs::path sig = folder_ / "signed.bin.minisig";
  write_file(file, data);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (folder_ / "key.sec").string() +
      "' -m '" + file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'");
  return read_file(sig);
}

namespace {
struct TestKeys {
  TempFolder folder;
  MinisignKey right{folder.path() / "right"};
  MinisignKey other{folder.path() / "other"};
};
TestKeys& test_keys() {
  static TestKeys keys;
  return keys;
}
}  // namespace

const MinisignKey& right_key() { return test_keys().right; }
const MinisignKey& other_key() { return test_keys().other; }

}  // namespace flipledger::update::fixtures
