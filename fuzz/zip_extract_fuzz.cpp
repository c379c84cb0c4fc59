// Unpacking an update archive into a temporary folder: whatever the archive holds, nothing
// appears beside the folder, and no link made inside it leads out (no absolute target, no
// ".." on the way).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"
#include "zip_extract.h"

using flipledger::fuzz::check;
namespace fs = std::filesystem;

namespace {

// One folder per fuzzing process, holding a box per input; the box must hold only the
// folder the archive was unpacked into.
struct Sandbox {
  fs::path path;
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "flipledger-zip-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
    path = pattern;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

bool climbs_or_is_absolute(const fs::path& target) {
  if (target.is_absolute()) return true;
  for (const fs::path& part : target)
    if (part == "..") return true;
  return false;
}

void check_links_stay_inside(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink()) continue;
    check(!climbs_or_is_absolute(fs::read_symlink(it->path())),
          "a link made by unpacking leads only further down");
  }
  check(!error, "the unpacked folder can be walked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  static std::uint64_t run = 0;
  const fs::path box = sandbox.path / std::to_string(run++);
  const fs::path folder = box / "unpacked";
  fs::create_directories(folder);

  (void)flipledger::update::extract_zip({data, size}, folder);

  for (const fs::directory_entry& entry : fs::directory_iterator(box))
    check(entry.path() == folder, "nothing is written beside the folder");
  check_links_stay_inside(folder);
  fs::remove_all(box);
  return 0;
}
