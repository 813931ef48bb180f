#pragma once
// Shared by the collections' descriptions: a nested description is set in by one level.

#include <string>

namespace kit {

// `s` with four spaces after each line break, so that every line after the first lines up
// under the first (which the caller indents).
inline std::string indentFollowingLines(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace kit
