// The window icon compiled into the program, and the build tool that decodes it.

#include "window_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "icon_test_support.h"

namespace {

using namespace icon_test;

// 32 x 32 pixels of 4 bytes each, in the order red, green, blue, alpha.
constexpr std::size_t kIconBytes = 4096;

TEST(WindowIcon, CompiledPixelsAreImageMagicksDecodeOfTheFirstIcoImage) {
  static_assert(sizeof flipledger::kWindowIconRgba == kIconBytes);
  // The shell joins the two quoted pieces into one argument, where [0] picks the first image.
  // Standard error is not merged in, since its text would mix with the raw pixels.
  const CommandResult r =
      RunCommand("/usr/bin/convert " + Quoted(kIconsDir / "icon.ico") + "'[0]' -depth 8 rgba:-");
  ASSERT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.output.size(), kIconBytes);
  EXPECT_EQ(std::memcmp(r.output.data(), flipledger::kWindowIconRgba, kIconBytes), 0);

  // Transparency comes through: the corners are clear and the tag itself is opaque.
  const unsigned char* px = flipledger::kWindowIconRgba;
  // Alpha is the fourth byte of a pixel, so index 3 belongs to the first pixel and 4095 to the
  // last.
  EXPECT_EQ(px[3], 0) << "top-left corner";
  EXPECT_EQ(px[kIconBytes - 1], 0) << "bottom-right corner";
  // Row 16, column 16: byte (16 * 32 + 16) * 4 = 2112, with its alpha at 2115.
  const std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(px[centre + 3], 255) << "centre";
}

// The tool refuses a malformed icon: it exits with 1, says what is wrong and writes nothing.
TEST(WindowIconTool, RejectsMalformedIcons) {
  const std::vector<std::uint8_t> good = ReadBytes(kIconsDir / "icon.ico");
  // More than the 102 bytes of header and six entries, so the directory fields read and patched
  // below exist.
  ASSERT_GT(good.size(), 6u + 16 * 6);
  // The first entry starts at byte 6 and keeps its image's offset 12 bytes in, hence 18.
  const std::uint32_t first_offset = Le(good, 18, 4);
  const std::uint32_t png_entry = 6 + 16 * 5;  // the 256 px image is PNG

  // Writes the lowest byte first, the reverse of Le.
  auto set_le = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  };
  auto truncated = [&](std::size_t length) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(length));
  };
  // Patches a copy, so no case sees another's damage.
  auto patched = [&](std::function<void(std::vector<std::uint8_t>&)> patch) {
    std::vector<std::uint8_t> b = good;
    patch(b);
    return b;
  };

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Each case damages one thing and leaves the rest valid, so the message shows which check
  // refused it. The PNG case copies the last entry's length and offset (bytes 94 to 101) over the
  // first's (14 to 21), so that entry still claims 32 x 32 but points at PNG data. The short image
  // claims 4040 bytes, while header and colour rows alone need 40 + 4096 = 4136.
  const std::vector<Case> cases = {
      {"empty file", {}, "too short for an icon header"},
      {"cut inside the directory", truncated(6 + 16 * 3), "the icon directory is cut short"},
      {"cut inside the first image", truncated(first_offset + 200),
       "the first image lies outside the file"},
      {"cursor, not icon", patched([&](auto& b) { set_le(b, 2, 2, 2); }), "not an icon file"},
      {"no images", patched([&](auto& b) { set_le(b, 4, 0, 2); }), "the icon directory is empty"},
      {"first image not 32 px", patched([&](auto& b) { b[6] = b[7] = 16; }),
       "the first image is 16x16, expected 32x32"},
      {"first image stored as PNG",
       patched([&](auto& b) { std::copy_n(good.begin() + png_entry + 8, 8, b.begin() + 6 + 8); }),
       "the first image is PNG"},
      {"24-bit bitmap", patched([&](auto& b) { set_le(b, first_offset + 14, 24, 2); }),
       "the first image is not an uncompressed 32-bit bitmap"},
      {"compressed bitmap", patched([&](auto& b) { set_le(b, first_offset + 16, 3, 4); }),
       "the first image is not an uncompressed 32-bit bitmap"},
      {"height without the mask rows",
       patched([&](auto& b) { set_le(b, first_offset + 8, 32, 4); }),
       "the first image's bitmap size does not match its directory entry"},
      {"bitmap header size past the image",
       patched([&](auto& b) { set_le(b, first_offset, 0x7fffffff, 4); }),
       "the first image's bitmap header is invalid"},
      {"image shorter than its pixels", patched([&](auto& b) { set_le(b, 14, 40 + 4000, 4); }),
       "the first image's pixels are cut short"},
  };

  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses both names. The input is overwritten each time, while an output left by
    // one case would also fail the check in those after it.
    const auto input = tmp.path() / "broken.ico";
    const auto output = tmp.path() / "out.cpp";
    WriteBytes(input, c.bytes);
    // Standard error is merged in because RunCommand captures standard output alone, and the
    // message must be found wherever the tool prints it.
    const CommandResult r = RunCommand(Quoted(FLIPLEDGER_ICO_TO_RGBA) + " " + Quoted(input) + " " +
                                       Quoted(output) + " 2>&1");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find(input.string() + ": malformed icon: " + c.message), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

}  // namespace
