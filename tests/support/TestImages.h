#pragma once
// Image files for codec tests, built byte by byte: small files that state
// large pictures, the shapes a hostile peer sends.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvatest::TestImages {

// A one-bit grey PNG of `width` x `height`, every row present (all black),
// so a decoder that makes the picture fills all of it.
std::string png(uint32_t width, uint32_t height);
// A GIF whose picture is `width` x `height` with one frame of `frameWidth` x
// `frameHeight`, its pixels all coded (at the best ratio GIF's coding allows).
std::string gif(uint16_t width, uint16_t height, uint16_t frameWidth, uint16_t frameHeight);
// An 8-bit run-length BMP stating `width` x `height` that ends at once.
std::string bmp(uint32_t width, uint32_t height);
// An ICO of one uncompressed 32-bit entry: `width` x `height` in its header,
// `listed` (0 for 256) in the directory; the pixels are red when they fit in
// a test's memory, else only their first bytes are there.
std::string ico(uint32_t width, uint32_t height, uint8_t listed);
// A grey progressive JPEG of `side` x `side` whose first scan is followed
// by `scans` more, each a few bytes that send every block's remaining
// coefficients to zero once again.
std::string progressiveJPEG(uint16_t side, int scans);
// An SVG of `side` x `side` that blurs `filters` full-size rectangles.
std::string blurredSVG(int side, int filters);

// How far this process's resident memory rose above what it held at
// resetPeakMemory(), at its highest since; 0 when the system cannot tell.
void resetPeakMemory();
size_t peakMemoryGrowth();

}  // namespace tolvatest::TestImages
