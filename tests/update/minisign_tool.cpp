/*
 * Gives the tests real minisign keys and signatures by running the minisign program, along with
 * temporary folders, file access and base64. A MinisignKey makes its key pair in a folder when it
 * is constructed; sign() then writes the data there, signs it and reads the signature back, so the
 * folder must outlast the key object. A command that fails throws.
 */
#include "minisign_tool.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace flipledger::update::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the six X in this buffer, so path_ is taken from it only afterwards.
  std::string pattern = (fs::temp_directory_path() / "flipledger-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Errors are dropped here, since an exception leaving a destructor would end the program.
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

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}
}  // namespace

MinisignKey::MinisignKey(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_);
  // -W makes a key without a password, so no prompt can stall the run.
  run("minisign -G -W -f -p '" + (folder_ / "key.pub").string() + "' -s '" +
      (folder_ / "key.sec").string() + "'");
  public_key_ = read_file(folder_ / "key.pub");
}

std::string MinisignKey::sign(std::string_view data, bool legacy,
                              const std::string& trusted_comment) const {
  const fs::path file = folder_ / "signed.bin";
  const fs::path sig = folder_ / "signed.bin.minisig";
  write_file(file, data);
  // Calls reuse the same two file names, so two on one key must not overlap.
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (folder_ / "key.sec").string() +
      "' -m '" + file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'");
  return read_file(sig);
}

}  // namespace flipledger::update::testing
