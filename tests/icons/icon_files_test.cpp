// The committed icon set: the files exist with their pixel sizes, icon.ico holds the six
// 32-bit images with the 32 x 32 one first, and icon.icns is a well-formed container.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "icon_test_support.h"

namespace {

using namespace icon_test;

// "WIDTH HEIGHT FORMAT" per image, as ImageMagick decodes FILE.
std::string Identify(const std::filesystem::path& file) {
  const CommandResult r =
      RunCommand("/usr/bin/identify -format '%w %h %m\\n' " + Quoted(file) + " 2>&1");
  EXPECT_EQ(r.exit_status, 0) << r.output;
  return r.output;
}

TEST(IconFiles, PngFilesDecodeAtTheirSizes) {
  const std::map<std::string, std::string> expected = {
      {"32x32.png", "32 32 PNG\n"},
      {"128x128.png", "128 128 PNG\n"},
      {"128x128@2x.png", "256 256 PNG\n"},
  };
  for (const auto& [name, identified] : expected) {
    EXPECT_EQ(Identify(kIconsDir / name), identified) << name;
  }
}

TEST(IconFiles, IcoHoldsSixThirtyTwoBitImagesWithThe32PixelOneFirst) {
  const std::vector<std::uint8_t> ico = ReadBytes(kIconsDir / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(Le(ico, 0, 2), 0u);
  EXPECT_EQ(Le(ico, 2, 2), 1u) << "type 1 is an icon";
  ASSERT_EQ(Le(ico, 4, 2), 6u);

  const std::vector<std::uint32_t> sizes = {32, 16, 24, 48, 64, 256};
  std::size_t next_offset = 6 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t entry = 6 + 16 * i;
    const std::uint32_t size = sizes[i];
    EXPECT_EQ(ico[entry], size % 256) << "width (0 stands for 256)";
    EXPECT_EQ(ico[entry + 1], size % 256) << "height";
    EXPECT_EQ(Le(ico, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(Le(ico, entry + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t length = Le(ico, entry + 8, 4);
    const std::uint32_t offset = Le(ico, entry + 12, 4);
    // Images follow the directory back to back, each inside the file.
    EXPECT_EQ(offset, next_offset);
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    next_offset = std::size_t{offset} + length;

    if (IsPng(ico, offset)) {
      // IHDR: width, height, bit depth 8, colour type 6 (RGBA).
      EXPECT_EQ(Be32(ico, offset + 16), size);
      EXPECT_EQ(Be32(ico, offset + 20), size);
      EXPECT_EQ(ico.at(offset + 24), 8);
      EXPECT_EQ(ico.at(offset + 25), 6);
    } else {
      EXPECT_EQ(Le(ico, offset, 4), 40u) << "bitmap header size";
      EXPECT_EQ(Le(ico, offset + 4, 4), size);
      EXPECT_EQ(Le(ico, offset + 8, 4), 2 * size) << "colour rows plus mask rows";
      EXPECT_EQ(Le(ico, offset + 14, 2), 32u);
      EXPECT_EQ(Le(ico, offset + 16, 4), 0u) << "uncompressed";
      const std::size_t mask_bytes = size * ((size + 31) / 32 * 4);
      EXPECT_EQ(length, 40 + size * size * 4 + mask_bytes);
    }
  }
  EXPECT_EQ(next_offset, ico.size()) << "nothing after the last image";

  // ImageMagick reads the same six images in the same order.
  EXPECT_EQ(Identify(kIconsDir / "icon.ico"),
            "32 32 ICO\n16 16 ICO\n24 24 ICO\n48 48 ICO\n64 64 ICO\n256 256 PNG\n");
}

TEST(IconFiles, IcnsIsAWellFormedContainerOfPngImages) {
  const std::vector<std::uint8_t> icns = ReadBytes(kIconsDir / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(Be32(icns, 4), icns.size()) << "declared length";

  // The PNG-based entry types and the pixel size each must have.
  const std::map<std::string, std::uint32_t> kPngTypes = {
      {"icp4", 16},   {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
      {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
  };
  TempDir tmp;
  std::map<std::uint32_t, int> sizes_seen;
  std::size_t at = 8;
  while (at < icns.size()) {
    ASSERT_LE(at + 8, icns.size()) << "entry header cut short";
    const std::string type(icns.begin() + static_cast<long>(at),
                           icns.begin() + static_cast<long>(at) + 4);
    const std::uint32_t length = Be32(icns, at + 4);
    SCOPED_TRACE("entry " + type);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    ASSERT_TRUE(kPngTypes.contains(type)) << "unexpected entry type";
    ASSERT_TRUE(IsPng(icns, at + 8));

    // Each entry's PNG must decode at the size its type promises.
    const std::filesystem::path png = tmp.path() / (type + ".png");
    WriteBytes(png, std::vector<std::uint8_t>(icns.begin() + static_cast<long>(at) + 8,
                                              icns.begin() + static_cast<long>(at + length)));
    const std::string side = std::to_string(kPngTypes.at(type));
    EXPECT_EQ(Identify(png), side + " " + side + " PNG\n");
    ++sizes_seen[kPngTypes.at(type)];
    at += length;
  }
  for (const std::uint32_t size : {16u, 32u, 64u, 128u, 256u, 512u}) {
    EXPECT_TRUE(sizes_seen.contains(size)) << "no " << size << " px image";
  }
}

}  // namespace
