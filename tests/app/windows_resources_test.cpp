// The resources compiled into the Windows program, read back from this test program, which
// links the same resource object: the version block's texts and numbers, the icon group and the
// application manifest, and that the manifest takes effect (common controls 6 are loaded).

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace {

// The buffer holds the longest path Windows allows. The call returns the length without the ending
// null, so the resize cuts the path exactly, or to nothing on failure.
std::wstring own_file() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string narrow(std::wstring_view wide) {
  std::string out;
  for (wchar_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A null module means the running program. The view points into its loaded image, so it needs no
// freeing; a missing resource gives an empty view, which the callers check for.
std::string_view resource_bytes(LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// Reads the version block of the test program afresh for each test. The pointers VerQueryValueW
// gives lie inside block_, so it must stay unchanged while they are in use.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring file = own_file();
    DWORD ignored = 0;
    // The size is 0 when the file has no version block. The fatal checks below then keep the test
    // body from running.
    block_.resize(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    ASSERT_FALSE(block_.empty()) << "no version block";
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block_.size()), block_.data()));
  }
  // A text that is absent or empty comes back as "(none)", so a comparison fails with a readable
  // value.
  std::string text(const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    // Texts are filed by language and code page: 0409 is US English, 04B0 is Unicode (1200).
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(block_.data(), query.c_str(), &value, &length) || length == 0) return "(none)";
    // For texts the length counts characters with the ending null, which is dropped here; the
    // check for 0 above keeps the subtraction from wrapping.
    return narrow(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
  }
  std::string block_;
};

TEST_F(VersionBlock, NamesTheProgramItsMakerAndItsVersion) {
  EXPECT_EQ(text(L"CompanyName"), "quorvex");
  EXPECT_EQ(text(L"FileDescription"), "Flipledger");
  EXPECT_EQ(text(L"ProductName"), "Flipledger");
  EXPECT_EQ(text(L"FileVersion"), FLIPLEDGER_TEST_VERSION);
  EXPECT_EQ(text(L"ProductVersion"), FLIPLEDGER_TEST_VERSION);
}

TEST_F(VersionBlock, NumbersAreTheVersionsOwn) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each half packs two 16-bit numbers. Version 1.2.3 has 0x00010002 in the upper half and 3 in
  // the high word of the lower one, giving "1.2.3"; the fourth number is left out.
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  // Only the start is compared, so a suffix as in 1.2.3-beta may follow the numbers.
  EXPECT_EQ(std::string_view(FLIPLEDGER_TEST_VERSION).substr(0, numbers.size()), numbers);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The icon group's directory: a header of three words, then 14 bytes per image.
TEST(IconGroup, HoldsSixThirtyTwoBitImagesUnderNumber32512) {
  const std::string_view group = resource_bytes(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  // Reads a little-endian word: bytes 20 00 give 32. It checks no bounds, so the size checks must
  // come before the reads they cover.
  auto word = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(group[at]) |
                                 static_cast<unsigned char>(group[at + 1]) << 8);
  };
  ASSERT_EQ(word(2), 1u) << "an icon directory";
  ASSERT_EQ(word(4), 6u);
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  std::set<unsigned> sizes;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + i * 14;
    const unsigned width = static_cast<unsigned char>(group[entry]);
    // The width is one byte, so 256 does not fit and is stored as 0.
    sizes.insert(width == 0 ? 256 : width);
    EXPECT_EQ(word(entry + 6), 32u) << "bits per pixel of image " << i;
  }
  // Six images and six different sizes: a repeated size would leave the set one short.
  EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 256}));
  EXPECT_EQ(static_cast<unsigned char>(group[6]), 32u) << "the 32-pixel image comes first";
  EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512)), nullptr);
}

TEST(ApplicationManifest, OnlyDependsOnCommonControlsSix) {
  const std::string manifest(resource_bytes(MAKEINTRESOURCEW(1), RT_MANIFEST));
  ASSERT_FALSE(manifest.empty());
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = manifest.find(needle); at != std::string::npos; at = manifest.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  // The single identity is the dependency's, so the manifest gives none for the program itself.
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), 1u);
  // The needles leave the tag open, so elements with attributes are found too.
  for (std::string_view other : {"<trustInfo", "<application", "<compatibility", "<file"})
    EXPECT_EQ(count(other), 0u) << other;
}

// Version 6 (the one with task dialogs) is a side-by-side assembly; without the manifest the
// system folder's version 5 is loaded.
TEST(ApplicationManifest, LoadsCommonControlsSix) {
  // A bare name lets the manifest's dependency decide which copy is loaded.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  std::wstring loaded(MAX_PATH, L'\0');
  loaded.resize(GetModuleFileNameW(controls, loaded.data(), MAX_PATH));
  std::string path = narrow(loaded);
  // The folder's spelling may vary in case, so the path is lowered to match the lower-case needles
  // below.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(path.find("\\winsxs\\"), std::string::npos) << path;
  EXPECT_NE(path.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos) << path;
}

}  // namespace
