/*
 * Gives the icon tests whole files as byte vectors, integers read from them at given offsets, and
 * the exit status and output of shell commands. Le and Be32 use checked access, so a field past
 * the end throws std::out_of_range, which fails the test instead of reading stray memory.
 */
#pragma once
// Shared by the icon tests: reading files, little/big-endian fields, running a command.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace icon_test {

inline const std::filesystem::path kIconsDir = FLIPLEDGER_ICONS_DIR;

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  // Starts at the highest byte: 28 01 with width 2 gives 0x01, then 0x0128. Widths above 4 would
  // shift the top bytes out.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

inline std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Widened before the shift, as a plain byte promotes to signed int and 0x89 << 24 does not fit
  // there.
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
         std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

inline bool IsPng(const std::vector<std::uint8_t>& b, std::size_t at) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (b.size() < at + 8) return false;
  for (int i = 0; i < 8; ++i) {
    if (b[at + i] != kSignature[i]) return false;
  }
  return true;
}

struct CommandResult {
  int exit_status = -1;
  std::string output;  // standard output, as bytes
};

// Runs COMMAND through the shell. The commands are built from fixed paths only.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // pclose waits for the shell and returns a wait status, which still has to be unpacked into the
  // exit code.
  const int status = pclose(pipe);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A fresh folder for one test, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "flipledger-icons-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real name. On failure the path
    // stays empty and the destructor removes nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace icon_test
