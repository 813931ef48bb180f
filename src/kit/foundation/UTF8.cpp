/*
 * Validates UTF-8, encodes code points into it, and removes invisible format characters from text.
 * All three use the header's sequenceLength() and decode(), so they apply the same well-formedness
 * rules.
 */
#include "kit/foundation/UTF8.h"

namespace kit::utf8 {

size_t firstInvalid(std::string_view s) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  for (const unsigned char* p = begin; p != end;) {
    // ASCII bytes are always one-byte sequences, so they skip the lead-byte checks.
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t n = sequenceLength(p, end);
    // The offset returned is that of the lead byte, even when a later byte is what broke the
    // sequence.
    if (n == 0) return static_cast<size_t>(p - begin);
    p += n;
  }
  return std::string_view::npos;
}

void append(std::string& out, uint32_t cp) {
  // Values past U+10FFFF and surrogates are replaced by U+FFFD, which then takes the three-byte
  // branch.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3, and 0x80 | (0xE9 & 0x3F) gives 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isInvisibleFormat(uint32_t c) noexcept {
  // Nothing below the first range's start can match.
  if (c < 0xAD) return false;
  static constexpr struct {
    uint32_t first, last;
  } kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  // The ranges are sorted ascending and do not overlap, so the first range that starts above c
  // ends the search.
  for (const auto& r : kRanges) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

std::string withoutInvisibleFormat(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const size_t n = *p < 0x80 ? 1 : sequenceLength(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    // A byte that starts no well-formed sequence is copied as it is, instead of becoming U+FFFD as
    // decode() would make it.
    if (n == 0) {
      out += s[i++];
      continue;
    }
    const uint32_t c = decode(s, i);
    // decode() moved i by the same n that sequenceLength() gave, so s[at, i) holds the sequence's
    // original bytes.
    if (!isInvisibleFormat(c)) out.append(s.substr(at, i - at));
  }
  return out;
}

}  // namespace kit::utf8
