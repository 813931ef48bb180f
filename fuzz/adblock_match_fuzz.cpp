// The ad-block matcher: patterns (one per line) and a URL (the last line).
// The indexed answer must be what trying every pattern in turn answers, and
// one pattern's answer what matching by dynamic programming answers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/WildcardPatternSet.h"

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// "*" any run, "?" one byte and the continuation bytes after it, anything else itself.
bool referenceMatches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return false;
  const size_t m = pattern.size(), n = text.size();
  std::vector<char> next(n + 1, 0), at(n + 1, 0);  // rows i + 1 and i of "pattern from i matches text from j"
  next[n] = 1;
  std::vector<size_t> after(n + 1, n);  // where a "?" taking byte j ends
  for (size_t j = n; j-- > 0;) after[j] = j + 1 < n && isContinuation(text[j + 1]) ? after[j + 1] : j + 1;
  for (size_t i = m; i-- > 0; next.swap(at)) {
    for (size_t j = n + 1; j-- > 0;) {
      const char c = pattern[i];
      if (c == '*') {
        at[j] = next[j] || (j < n && at[j + 1]);
      } else if (j < n && c == '?') {
        at[j] = next[after[j]];
      } else {
        at[j] = j < n && text[j] == c && next[j + 1];
      }
    }
  }
  return next[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string url = lines.back();
  lines.pop_back();
  if (lines.size() > 2000) return 0;
  kit::WildcardPatternSet set(lines);
  size_t naive = kit::WildcardPatternSet::npos;
  for (size_t i = 0; i < lines.size() && naive == kit::WildcardPatternSet::npos; ++i)
    if (kit::WildcardPatternSet::matches(lines[i], url)) naive = i;
  if (set.firstMatch(url) != naive) std::abort();
  for (const std::string& pattern : lines)
    if (pattern.size() * url.size() < 200000 && kit::WildcardPatternSet::matches(pattern, url) != referenceMatches(pattern, url))
      std::abort();
  return 0;
}
