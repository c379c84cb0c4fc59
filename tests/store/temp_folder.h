#pragma once
// A fresh folder in the temporary folder ($TMPDIR or /tmp; on Windows GetTempPathW's), removed
// with everything in it at the end of a test.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace flipledger::store::testing {

class TempFolder {
 public:
  TempFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    // A name taken by another test's folder is drawn again; a new folder is this test's alone.
    for (int draw = 0; draw < 100; ++draw) {
      path_ = base / ("flipledger-store-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no free temporary folder name in " + base.string());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Replaces the file at once, as a sync tool does: a new file beside it, renamed over it.
inline void replace_by_rename(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = path.parent_path() / ".syncing.tmp";
  write_file(temporary, bytes);
  std::filesystem::rename(temporary, path);
}

}  // namespace flipledger::store::testing
