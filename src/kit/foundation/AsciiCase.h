#pragma once
// Case folding for protocol text (schemes, attribute and field names): ASCII letters only, the
// same in every locale; other bytes, UTF-8 included, are kept as they are.

#include <string>
#include <string_view>

namespace kit {

inline std::string asciiLowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace kit
