/*
 * Tests image encoding and decoding: PNG and JPEG round trips, GIF and SVG decoding, rejection of
 * empty, broken or oversized input, named lookup with double-scale files, and smooth scaling.
 * Pixels are held as four RGBA bytes each, row by row. `pixelAt` packs one pixel as 0xRRGGBBAA.
 * The oversize checks use a memory tracker from the test support code, reset before each case, to
 * show that a refused picture was never allocated.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/FileManager.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageCodec.h"
#include "support/TempHome.h"
#include "support/TestImages.h"

namespace {

using kit::Data;
using kit::Image;
using kit::Ref;

// Red and blue alternate by the parity of x+y, and column 0 has alpha 128, so a round trip must
// keep the colours, the positions and partial alpha.
Ref<Image> checker(size_t w, size_t h) {
  std::vector<uint8_t> px(w * h * 4);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(y * w + x) * 4];
      bool on = (x + y) % 2 == 0;
      p[0] = on ? 255 : 0;
      p[1] = 0;
      p[2] = on ? 0 : 255;
      p[3] = x == 0 ? 128 : 255;
    }
  return Image::imageWithPixels({double(w), double(h)}, std::move(px));
}

Ref<Data> bytes(std::string_view s) { return Data::dataWithBytes(s.data(), s.size()); }

// A PNG whose header claims `w` x `h` pixels, with a valid CRC, and no real pixel data.
Ref<Data> pngClaiming(uint32_t w, uint32_t h) {
  // Writes the signature, then one chunk: the big-endian length 13 (width, height and five more
  // bytes), the type and data, and a CRC-32 over the type and data. No chunk follows.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
  };
  std::string chunk = "IHDR";
  be32(chunk, w);
  be32(chunk, h);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  be32(png, 13);
  png += chunk;
  be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()))));
  return bytes(png);
}

TEST(ImageCodecTest, PNGRoundTripKeepsEveryPixelAndAlpha) {
  Ref<Image> source = checker(5, 3);
  Ref<Data> png = source->pngData();
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(png->bytes()), 4), "\x89PNG");
  Ref<Image> back = Image::imageWithData(png.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 5u);
  EXPECT_EQ(back->pixelHeight(), 3u);
  // Compared byte for byte, including the alpha-128 column.
  EXPECT_EQ(back->pixels(), source->pixels());
}

TEST(ImageCodecTest, JPEGEncodesOpaqueOverWhiteAndClampsQuality) {
  Ref<Image> source = checker(16, 16);
  Ref<Data> high = source->jpegData(7.0);  // clamped to 1
  Ref<Data> low = source->jpegData(-3.0);  // clamped to 0
  ASSERT_TRUE(high && low);
  EXPECT_EQ(high->bytes()[0], 0xff);
  EXPECT_EQ(high->bytes()[1], 0xd8);
  // A lower quality gives a smaller file.
  EXPECT_LT(low->length(), high->length());
  Ref<Image> back = Image::imageWithData(high.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 16u);
  // The low byte is alpha, and after JPEG it is 0xff.
  EXPECT_EQ(back->pixelAt(3, 3) & 0xff, 0xffu);  // no alpha left
}

TEST(ImageCodecTest, GIFAndSVGDecode) {
  // The classic 1x1 GIF, one transparent pixel.
  const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
  Ref<Image> g = Image::imageWithData(bytes(std::string_view(gif, sizeof gif - 1)).get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pixelWidth(), 1u);

  Ref<Image> s = Image::imageWithData(
      bytes("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
            "<rect width='20' height='10' fill='#00ff00'/></svg>")
          .get());
  ASSERT_TRUE(s) << "the SVG loader (librsvg2-common) is missing";
  EXPECT_EQ(s->pixelWidth(), 20u);
  EXPECT_EQ(s->pixelHeight(), 10u);
  // The green fill at the centre reads back fully opaque.
  EXPECT_EQ(s->pixelAt(10, 5), 0x00ff00ffu);
}

TEST(ImageCodecTest, WhatIsNoImageGivesNoImageAndNoCrash) {
  EXPECT_FALSE(Image::imageWithData(nullptr));
  EXPECT_FALSE(Image::imageWithData(bytes("").get()));
  EXPECT_FALSE(Image::imageWithData(bytes("<html><body>Not found</body></html>").get()));
  Ref<Data> png = checker(4, 4)->pngData();
  // Half of a valid PNG is refused.
  EXPECT_FALSE(Image::imageWithData(Data::dataWithBytes(png->bytes(), png->length() / 2).get()));
  // A tiny file that claims a picture of ten billion pixels is refused, not allocated.
  EXPECT_FALSE(Image::imageWithData(pngClaiming(100000, 100000).get()));
  EXPECT_FALSE(Image::imageWithContentsOfFile("/nonexistent/icon.png"));
  EXPECT_FALSE(Image::imageNamed("no-such-picture"));
  // An image made only from a size has no pixels, so there is nothing to encode.
  EXPECT_FALSE(Image::imageWithSize({4, 4})->pngData());
}

// A small file that states a picture beyond the limits is refused before any
// of it is made (not made, then thrown away); a GIF frame counts as a picture.
TEST(ImageCodecTest, APictureBeyondTheLimitsIsRefusedBeforeItIsMade) {
  namespace images = tolvatest::TestImages;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a BMP stating 12000 x 12000", images::bmp(12000, 12000)},
      {"a GIF stating 8193 x 8192", images::gif(8193, 8192, 1, 1)},
      {"a GIF frame of 12000 x 12000 in a picture of 16 x 16", images::gif(16, 16, 12000, 12000)},
  };
  for (const auto& c : cases) {
    // 12000 × 12000 × 4 bytes is 576,000,000. A decoder that allocated before refusing would go
    // far past the 32 MiB (32 << 20) bound.
    images::resetPeakMemory();
    EXPECT_FALSE(Image::imageWithData(bytes(c.bytes).get())) << c.what;
    EXPECT_LT(images::peakMemoryGrowth(), size_t(32) << 20) << c.what;
  }
  // Within the limits, the same shapes decode.
  Ref<Image> gif = Image::imageWithData(bytes(images::gif(16, 16, 300, 300)).get());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->pixelWidth(), 16u);
  EXPECT_EQ(gif->pixelAt(5, 5), 0x000000ffu);
  // An icon's limits bound each side of a frame too, however few pixels it has.
  const std::string wide = images::gif(16, 16, 2000, 256);
  EXPECT_TRUE(Image::imageWithData(bytes(wide).get()));
  EXPECT_FALSE(kit::ImageCodec::decode(reinterpret_cast<const uint8_t*>(wide.data()), wide.size(),
                                       kit::ImageCodec::kIconLimits));
  Ref<Image> jpeg = Image::imageWithData(bytes(images::progressiveJPEG(64, 3)).get());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->pixelWidth(), 64u);
  // The same generator with 101 instead of 3 is refused.
  EXPECT_FALSE(Image::imageWithData(bytes(images::progressiveJPEG(64, 101)).get()));
}

TEST(ImageCodecTest, NamedPicturesPreferTheDoubleScaleFile) {
  tolvatest::TempHome home;
  auto write = [&](const std::string& name, const Ref<Image>& image) {
    Ref<Data> png = image->pngData();
    ASSERT_TRUE(kit::FileManager::writeFile(home.path() + "/" + name,
                                            {reinterpret_cast<const char*>(png->bytes()), png->length()}));
  };
  write("dial.png", checker(3, 3));
  write("dial@2x.png", checker(6, 6));
  write("pad.png", checker(4, 2));
  kit::Bundle::setMainBundlePath(home.path());
  Ref<Image> dial = Image::imageNamed("dial");
  Ref<Image> pad = Image::imageNamed("pad.png");
  Ref<Image> missing = Image::imageNamed("ball");
  // The main bundle path is restored before any `ASSERT`, which could return early, so later tests
  // keep the usual resources.
  kit::Bundle::setMainBundlePath(TOLVA_RESOURCES_DIR);
  ASSERT_TRUE(dial && pad);
  // The @2x file wins, giving 6 pixels at scale 2, that is 3 points. "pad" has no @2x file, so it
  // loads at scale 1, and its name may include the extension.
  EXPECT_EQ(dial->scale(), 2);
  EXPECT_EQ(dial->size().width, 3);
  EXPECT_EQ(dial->pixelWidth(), 6u);
  EXPECT_EQ(dial->name(), "dial");
  EXPECT_EQ(pad->scale(), 1);
  EXPECT_EQ(pad->size().width, 4);
  EXPECT_FALSE(missing);
}

TEST(ImageCodecTest, ScalingIsSmoothAndKeepsTheScale) {
  // Two RGBA pixels: opaque black, then opaque white.
  std::vector<uint8_t> px = {0, 0, 0, 255, 255, 255, 255, 255};  // black, white
  Ref<Image> two = Image::imageWithPixels({2, 1}, px);
  Ref<Image> wide = two->scaledToSize({8, 1});
  ASSERT_TRUE(wide->hasPixels());
  EXPECT_EQ(wide->pixelWidth(), 8u);
  // Between the two ends a grey appears, which nearest-neighbour would never give.
  bool grey = false;
  for (size_t x = 0; x < 8; ++x) {
    uint32_t r = wide->pixelAt(x, 0) >> 24;
    grey = grey || (r > 20 && r < 235);
  }
  EXPECT_TRUE(grey);
  // 2 × 2 points at scale 2 is 4 × 4 pixels. Scaling to 1 × 1 point keeps scale 2, so the result
  // is 2 pixels wide.
  Ref<Image> retina = Image::imageWithPixels({2, 2}, std::vector<uint8_t>(4 * 4 * 4, 200), 2);
  Ref<Image> small = retina->scaledToSize({1, 1});
  EXPECT_EQ(small->scale(), 2);
  EXPECT_EQ(small->pixelWidth(), 2u);
}

}  // namespace
