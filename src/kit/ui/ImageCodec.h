#pragma once
// Reading and writing image files with gdk-pixbuf, which needs no display, so
// the headless backend and the window decode alike. kit keeps straight RGBA.

#include <cstddef>
#include <functional>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/ui/Image.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace kit {

class ImageCodec {
 public:
  // What a decode may cost. The size a file states is checked before any
  // pixel is made (a small file may claim a huge picture, and a GIF frame is
  // made at its own size however small the picture it is drawn into); a
  // picture beyond the limits gives no image.
  struct Limits {
    size_t maxSide;    // pixels, either side of the picture and of each GIF frame
    size_t maxPixels;  // width x height, likewise
    // Scans of a JPEG: each one passes over the whole picture, and a few
    // bytes make one. Encoders write a dozen or so.
    size_t maxScans;
    // Whether drawings (SVG) and rarer formats may decode. Without, only PNG,
    // ICO/CUR, GIF, JPEG and BMP do: their cost follows from their size and
    // their bytes, where a drawing's filters cost what they ask, unbounded.
    bool anyFormat;
  };
  // Pictures of pages and files.
  static constexpr Limits kPictureLimits{size_t(1) << 26, size_t(1) << 26, 100, true};
  // Site icons: nothing an icon needs is larger, and four being decoded at once stay small.
  static constexpr Limits kIconLimits{1024, size_t(1024) * 1024, 32, false};
  // Given the size the file states, sets the size to decode the picture at;
  // it is scaled as it decodes. Left alone, the picture keeps its size.
  using Fit = std::function<void(int& width, int& height)>;

  // PNG, ICO, GIF (first frame), JPEG, BMP, SVG ...; null when the bytes are
  // no image or one beyond kPictureLimits.
  static Ref<Image> decode(const uint8_t* bytes, size_t length, double scale = 1);
  static Ref<Image> decode(const uint8_t* bytes, size_t length, const Limits& limits, const Fit& fit = {},
                           double scale = 1);
  // Null for an image without pixels or when encoding fails.
  static Ref<Data> encodePNG(const Image& image);
  // `quality` is clamped to 0..1.
  static Ref<Data> encodeJPEG(const Image& image, double quality);
  // A smooth resize of the pixels (bilinear); null when either side is empty.
  static Ref<Image> resample(const Image& image, size_t pixelWidth, size_t pixelHeight, Size size, double scale);

  // Conversions for the window backend. toPixbuf answers a new reference (null without pixels).
  static Ref<Image> fromPixbuf(GdkPixbuf* pixbuf, double scale = 1);
  static GdkPixbuf* toPixbuf(const Image& image);
};

}  // namespace kit
