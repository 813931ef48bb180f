/*
 * Encodes bytes as Base64 with '=' padding, optionally inserting a line break after every
 * lineLength characters, and decodes it back strictly. encodedLength sizes the output buffer up
 * front. decode skips spaces, tabs, CR and LF, and builds 24-bit quanta from sextets. On the first
 * problem it returns nullopt, with the reason and offset written to the optional error string.
 */
#include "kit/security/Base64.h"

#include "kit/foundation/Base64Alphabet.h"

namespace kit {

namespace {

using base64::kAlphabet;
using base64::sextet;

bool isSkippedSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<std::vector<std::uint8_t>> fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::string Base64::encode(std::string_view bytes) {
  return encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string Base64::encode(std::span<const std::uint8_t> bytes) { return encode(bytes, 0, {}); }

size_t Base64::encodedLength(size_t inputLength, size_t lineLength, size_t lineBreakLength) {
  // Every started group of 3 bytes gives 4 characters: 4 bytes give (4+2)/3*4 = 8.
  size_t chars = (inputLength + 2) / 3 * 4;
  if (lineLength == 0) return chars;
  // One break per full line: 8 characters with lineLength 4 and a two-byte break give 8 + 2*2 =
  // 12, because put also appends a break after the final character when it completes a line.
  return chars + chars / lineLength * lineBreakLength;
}

std::string Base64::encode(std::span<const std::uint8_t> bytes, size_t lineLength,
                           std::string_view lineBreak) {
  std::string out;
  out.reserve(encodedLength(bytes.size(), lineLength, lineBreak.size()));
  size_t column = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (lineLength != 0 && ++column == lineLength) {
      out.append(lineBreak);
      column = 0;
    }
  };
  size_t i = 0;
  const size_t n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    // Three bytes are packed big-endian into 24 bits and split into four 6-bit alphabet indices.
    std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  // Tail: one leftover byte gives two characters and "=="; two leftover bytes give three
  // characters and one "=".
  if (size_t rest = n - i; rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text, std::string* error) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t quantum = 0;
  int filled = 0;   // sextets in the current quantum
  int padding = 0;  // '=' seen so far; only more '=' may follow
  for (size_t pos = 0; pos < text.size(); ++pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (isSkippedSpace(c)) continue;
    if (c == '=') {
      // Padding completes a quantum of 2 or 3 characters.
      if (filled + padding < 2)
        return fail(error, "misplaced padding at offset " + std::to_string(pos));
      // After two sextets, two '=' complete the quantum and a third one fails here; after three
      // sextets, a second '=' fails.
      if (++padding + filled > 4)
        return fail(error, "too much padding at offset " + std::to_string(pos));
      continue;
    }
    // sextet answers negative for any byte outside the alphabet; the error shows that byte as two
    // hex digits.
    int v = sextet(c);
    if (v < 0)
      return fail(error, "invalid character 0x" + std::string(1, "0123456789abcdef"[c >> 4]) +
                             std::string(1, "0123456789abcdef"[c & 15]) + " at offset " +
                             std::to_string(pos));
    // Any sextet after '=' fails, so padding may only end the final quantum; two padded strings
    // joined together are rejected.
    if (padding > 0)
      return fail(error, "data after padding at offset " + std::to_string(pos));
    quantum = (quantum << 6) | std::uint32_t(v);
    if (++filled == 4) {
      out.push_back(std::uint8_t(quantum >> 16));
      out.push_back(std::uint8_t(quantum >> 8));
      out.push_back(std::uint8_t(quantum));
      quantum = 0;
      filled = 0;
    }
  }
  // Unpadded input must be whole quanta: 6 significant characters fail as truncated.
  if (padding == 0) {
    if (filled != 0) return fail(error, "truncated input: missing padding");
    return out;
  }
  if (filled + padding != 4) return fail(error, "truncated input: incomplete padding");
  // 2 characters carry one byte, 3 carry two; leftover low bits are ignored.
  if (filled == 2) {
    // Two sextets hold 12 bits, so the top 8 form the byte. Three hold 18 bits, so shifts of 10
    // and 2 give two bytes.
    out.push_back(std::uint8_t(quantum >> 4));
  } else {
    out.push_back(std::uint8_t(quantum >> 10));
    out.push_back(std::uint8_t(quantum >> 2));
  }
  return out;
}

}  // namespace kit
