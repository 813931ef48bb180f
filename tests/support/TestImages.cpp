/*
 * Builds small image files in memory (PNG, GIF, BMP, ICO, progressive JPEG, SVG) whose headers
 * declare the sizes asked for while the coded pixel data stays tiny. It also measures the
 * process's memory peak through /proc. The byte writers and pngChunk are shared by the encoders.
 * resetPeakMemory must run before peakMemoryGrowth, which reports growth against the baseline it
 * records.
 */
#include "support/TestImages.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace tolvatest::TestImages {
namespace {

// Low byte first; only the low 16 bits of v are written.
void le16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char((v >> 8) & 0xff));
}

void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xffff);
  le16(s, v >> 16);
}

// Big-endian, as PNG lengths, sizes and CRCs are written.
void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// The length counts only the data, while the CRC-32 covers the type and the data but not the
// length.
void pngChunk(std::string& png, const std::string& type, const std::string& data) {
  be32(png, uint32_t(data.size()));
  const std::string body = type + data;
  png += body;
  be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// `pixels` zeros as GIF's LZW codes (two colours): each code one pixel longer
// than the last until the table is full, then its longest over and over.
std::string lzwZeros(size_t pixels) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  // Codes are packed least significant bit first; whole bytes are flushed as they fill and the
  // partial bits stay in `bits`.
  auto put = [&](uint32_t code, int size) {
    bits |= code << count;
    for (count += size; count >= 8; count -= 8, bits >>= 8) out.push_back(char(bits & 0xff));
  };
  // With two-bit codes, the clear and end codes follow the four base codes, so new entries start
  // at 6 and the table is full at 4096.
  constexpr uint32_t kClear = 4, kEnd = 5, kFirst = 6, kFull = 4096;
  constexpr size_t kLongest = kFull - kFirst + 1;
  int size = 3;
  uint32_t next = kFirst;
  size_t previous = 0;
  put(kClear, size);
  for (size_t left = pixels; left > 0;) {
    uint32_t code = 0;
    size_t run = 1;
    // Worked example for 6 pixels: code 0 covers 1 pixel, code 6 covers 2, and code 7 covers 3.
    // When the remaining pixels are too few for the next run, a single code 0 is sent.
    if (previous != 0 && next < kFull && previous + 1 <= left) {
      code = next;  // the entry being defined: the last run and one more
      run = previous + 1;
    } else if (next == kFull && kLongest <= left) {
      code = kFull - 1;
      run = kLongest;
    }
    put(code, size);
    left -= run;
    // The first code after a clear defines no entry, hence the check on previous. The code size
    // grows when next reaches a power of two and stops at 12 bits.
    if (previous != 0 && next < kFull && ++next == (1u << size) && size < 12) ++size;
    previous = run;
  }
  put(kEnd, size);
  if (count > 0) out.push_back(char(bits & 0xff));
  return out;
}

}  // namespace

std::string png(uint32_t width, uint32_t height) {
  // Each row is one filter byte plus the width packed eight pixels per byte, so a width of 10
  // gives 3 bytes. All rows are zero, so level 9 keeps even huge images small.
  const size_t row = 1 + (size_t(width) + 7) / 8;
  std::vector<Bytef> raw(row * height, 0);
  uLongf packed = compressBound(uLong(raw.size()));
  std::string idat(packed, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &packed, raw.data(), uLong(raw.size()), 9);
  idat.resize(packed);
  std::string header;
  be32(header, width);
  be32(header, height);
  header += std::string("\x01\x00\x00\x00\x00", 5);  // one bit, grey
  std::string out("\x89PNG\r\n\x1a\n", 8);
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", idat);
  pngChunk(out, "IEND", "");
  return out;
}

std::string gif(uint16_t width, uint16_t height, uint16_t frameWidth, uint16_t frameHeight) {
  std::string out = "GIF89a";
  le16(out, width);
  le16(out, height);
  out += std::string("\x80\x00\x00", 3);            // a table of two colours
  out += std::string("\x00\x00\x00\xff\xff\xff", 6);  // black, white
  out += ',';
  le32(out, 0);  // at the top left
  le16(out, frameWidth);
  le16(out, frameHeight);
  out += std::string("\x00\x02", 2);  // no table of its own; two-bit codes
  // Only the frame's area is coded, so the frame may be smaller or larger than the logical screen.
  const std::string codes = lzwZeros(size_t(frameWidth) * frameHeight);
  // Sub-blocks hold at most 255 bytes, each after its length, so 600 code bytes become blocks of
  // 255, 255 and 90.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    out += char(block.size());
    out += block;
  }
  out += std::string("\x00;", 2);
  return out;
}

std::string bmp(uint32_t width, uint32_t height) {
  const std::string palette("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
  const std::string pixels("\x00\x01", 2);  // the end of the picture
  std::string info;
  le32(info, 40);
  le32(info, width);
  le32(info, height);
  le16(info, 1);
  le16(info, 8);
  le32(info, 1);  // run-length coded
  le32(info, uint32_t(pixels.size()));
  le32(info, 0);
  le32(info, 0);
  le32(info, 2);  // colours in the palette
  le32(info, 0);
  // The offset is the 14-byte file header plus the 40-byte info and the palette, 62 in all, so the
  // file is 64 bytes whatever size is declared.
  const uint32_t offset = uint32_t(14 + info.size() + palette.size());
  std::string out = "BM";
  le32(out, offset + uint32_t(pixels.size()));
  le32(out, 0);
  le32(out, offset);
  return out + info + palette + pixels;
}

std::string ico(uint32_t width, uint32_t height, uint8_t listed) {
  // Mask rows are padded to 32 bits, so a width of 16 gives 4 mask bytes per row.
  const size_t pixelBytes = size_t(width) * height * 4, maskBytes = (size_t(width) + 31) / 32 * 4 * height;
  // Above 1 MiB of pixels, only 4096 zero bytes follow the header, while the header and the
  // directory entry still declare the full size.
  const bool whole = pixelBytes <= (size_t(1) << 20);
  std::string image;
  le32(image, 40);
  le32(image, width);
  le32(image, height * 2);  // the colours and the mask
  le16(image, 1);
  le16(image, 32);
  le32(image, 0);
  le32(image, uint32_t(pixelBytes + maskBytes));
  for (int i = 0; i < 4; ++i) le32(image, 0);
  if (whole) {
    for (size_t i = 0; i < size_t(width) * height; ++i) image += std::string("\x00\x00\xff\xff", 4);  // BGRA red
    image += std::string(maskBytes, '\0');
  } else {
    image += std::string(4096, '\0');
  }
  std::string out;
  le16(out, 0);
  le16(out, 1);  // an icon
  le16(out, 1);  // one entry
  // `listed` is the size shown in the directory entry and may differ from the width and height in
  // the image header.
  out += char(listed);
  out += char(listed);
  out += std::string("\x00\x00", 2);
  le16(out, 1);
  le16(out, 32);
  le32(out, uint32_t(whole ? image.size() : 40 + pixelBytes + maskBytes));
  // Image data starts after the 6-byte header and the one 16-byte entry.
  le32(out, 22);
  return out + image;
}

std::string progressiveJPEG(uint16_t side, int scans) {
  auto segment = [](uint8_t marker, const std::string& data) {
    std::string out("\xff", 1);
    out += char(marker);
    out += char((data.size() + 2) >> 8);
    out += char((data.size() + 2) & 0xff);
    return out + data;
  };
  // A side of 100 gives 13 by 13, or 169, blocks.
  const size_t blocks = size_t((side + 7) / 8) * size_t((side + 7) / 8);
  const size_t run = std::min<size_t>(blocks, 32767);  // blocks one "end of band" run covers
  int runBits = 0;
  while ((size_t(2) << runBits) <= run) ++runBits;
  std::string size;
  size += char(side >> 8);
  size += char(side & 0xff);
  std::string out("\xff\xd8", 2);
  out += segment(0xdb, std::string(1, '\0') + std::string(64, '\1'));  // every quantiser 1
  out += segment(0xc2, std::string(1, '\x08') + size + size + std::string("\x01\x01\x11\x00", 4));
  // One code each, a single 0 bit: for DC no difference, for AC a run of `run` empty blocks.
  const std::string lengths = std::string(1, '\1') + std::string(15, '\0');
  out += segment(0xc4, std::string(1, '\x00') + lengths + std::string(1, '\0'));
  out += segment(0xc4, std::string(1, '\x10') + lengths + std::string(1, char(runBits << 4)));
  // The DC scan gives each block one 0 bit, rounded up to whole bytes.
  out += segment(0xda, std::string("\x01\x01\x00\x00\x00\x00", 6)) + std::string((blocks + 7) / 8, '\0');
  // The run's code, its length less the top bit in `runBits` bits, then ones to the byte's end.
  uint32_t bits = uint32_t(run - (size_t(1) << runBits));
  int count = 1 + runBits;
  const int padded = (count + 7) / 8 * 8;
  // For a run of 169, the code is 0 followed by 169 - 128 = 41 in 7 bits, which fills exactly one
  // byte.
  bits = (bits << (padded - count)) | ((1u << (padded - count)) - 1);
  std::string coded;
  for (int shift = padded - 8; shift >= 0; shift -= 8) {
    coded += char((bits >> shift) & 0xff);
    // A 0xff byte inside entropy-coded data must be followed by a stuffed zero byte.
    if (uint8_t(coded.back()) == 0xff) coded += '\0';
  }
  // The same AC scan is repeated, so `scans` sets how many scans a decoder works through.
  for (int i = 0; i < scans; ++i) out += segment(0xda, std::string("\x01\x01\x00\x01\x3f\x00", 6)) + coded;
  return out + std::string("\xff\xd9", 2);
}

std::string blurredSVG(int side, int filters) {
  const std::string s = std::to_string(side);
  std::string defs, shapes;
  // Each rect gets its own filter with a unique id, so `filters` sets how many separate full-size
  // blurs are drawn.
  for (int i = 0; i < filters; ++i) {
    const std::string id = "f" + std::to_string(i);
    defs += "<filter id='" + id + "' x='-50%' y='-50%' width='200%' height='200%'>"
            "<feGaussianBlur stdDeviation='100'/></filter>";
    shapes += "<rect width='" + s + "' height='" + s + "' filter='url(#" + id + ")'/>";
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s + "'>" + defs + shapes + "</svg>";
}

namespace {

// 0 until resetPeakMemory runs.
size_t residentBaseline = 0;

// A "Vm...:" line of /proc/self/status, in bytes.
size_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return size_t(std::strtoull(line.c_str() + key.size(), nullptr, 10)) * 1024;
  return 0;
}

}  // namespace

void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
  // The baseline is read after the reset, so growth is measured from the same point as the new
  // peak.
  residentBaseline = statusBytes("VmRSS:");
}

size_t peakMemoryGrowth() {
  const size_t peak = statusBytes("VmHWM:");
  // The result is clamped to 0 when the peak is below the baseline.
  return peak > residentBaseline ? peak - residentBaseline : 0;
}

}  // namespace tolvatest::TestImages
