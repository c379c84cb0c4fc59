#pragma once
// A fresh folder under the system's temporary folder ($TMPDIR or /tmp, %TEMP%), removed with
// everything in it at the end of a test.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace flipledger::store::testing {

class TempFolder {
 public:
  TempFolder() {
    // Made only when the name is free, so two tests never share one.
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("flipledger-store-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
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
