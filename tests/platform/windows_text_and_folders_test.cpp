// The Windows texts and folders of the platform layer: the system's error messages, UTF-8 and
// UTF-16 at the Win32 call, the known folders and the temporary folder.

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "os_error.h"
#include "platform/folders.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

namespace fs = std::filesystem;

// The system's message as the ANSI call gives it, a second way to the same text.
std::string ansi_message(DWORD code) {
  char text[512] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

TEST(WindowsErrorText, TheSystemsMessageThenTheCode) {
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
    const std::string message = ansi_message(code);
    ASSERT_FALSE(message.empty()) << code;
    EXPECT_EQ(os_error_text(static_cast<int>(code)), message + " (os error " + std::to_string(code) + ")");
  }
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(". (os error 2)")) << text;  // the message keeps its full stop
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // A code the system has no message for still names its number.
  EXPECT_TRUE(os_error_text(0x7654321).ends_with(" (os error 124076833)"));
}

TEST(WideText, Utf8AndUtf16RoundTrip) {
  const std::u8string samples[] = {u8"", u8"plain", u8"caf\u00e9 \u00fcber", u8"\u65e5\u672c\u8a9e", u8"\U0001F4E6 box"};
  for (const std::u8string& sample : samples) {
    const std::string utf8(sample.begin(), sample.end());
    const std::wstring wide = wide_text(utf8);
    EXPECT_EQ(wide, fs::path(sample).wstring());
    EXPECT_EQ(utf8_text(wide), utf8);
  }
  // An unpaired surrogate (possible in a Windows file name) and a stray byte become U+FFFD.
  EXPECT_EQ(utf8_text(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(wide_text("a\xFF" "b"), (std::wstring{L'a', wchar_t(0xFFFD), L'b'}));
}

fs::path shell_folder(int csidl) {
  wchar_t text[MAX_PATH] = {};
  EXPECT_EQ(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, text), S_OK);
  return fs::path(text);
}

// Under Wine these are the prefix's user folders, C:\users\NAME\AppData\Roaming and \Local.
TEST(KnownFolders, RoamingAndLocalApplicationData) {
  const auto data = app_data_root();
  const auto cache = app_cache_root();
  ASSERT_TRUE(data.has_value() && cache.has_value());
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(*data, shell_folder(CSIDL_APPDATA));
  EXPECT_EQ(*cache, shell_folder(CSIDL_LOCAL_APPDATA));
  EXPECT_NE(*data, *cache);
}

// Sets TMP for one test and puts the old value back after it.
class ScopedTmp {
 public:
  explicit ScopedTmp(const wchar_t* value) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"TMP", old, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    ::SetEnvironmentVariableW(L"TMP", value);
  }
  ~ScopedTmp() { ::SetEnvironmentVariableW(L"TMP", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

TEST(TemporaryFolder, TheSystemsFolderAbsoluteWithoutItsClosingSeparator) {
  {
    const ScopedTmp tmp(L"C:\\Temp Files\\flipledger\\");
    EXPECT_EQ(temporary_folder(), fs::path(L"C:\\Temp Files\\flipledger"));
  }
  {
    const ScopedTmp tmp(L"relative tmp");
    EXPECT_EQ(temporary_folder(), fs::current_path() / L"relative tmp");
  }
  EXPECT_TRUE(temporary_folder().is_absolute());
}

}  // namespace
}  // namespace flipledger::platform
