/*
 * Implements the response value. The constructor lower-cases the MIME type, turns any negative
 * length into kUnknownLength, and takes a suggested file name from the URL's last path component
 * through sanitizedFilename, falling back to "Unknown". parseContentType splits a Content-Type
 * value into a lower-cased type and the first non-empty charset. setContentType lets a subclass
 * replace both later.
 */
#include "kit/net/URLResponse.h"

#include <algorithm>
#include <cctype>

#include "kit/foundation/UTF8.h"

namespace kit {
namespace {

// Strips only spaces and tabs from both ends; CR, LF and other whitespace stay.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char so that std::tolower never receives a negative value for bytes
  // above 0x7f.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

URLResponse::URLResponse(Ref<URL> url, std::string MIMEType, int64_t expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mime_(lower(MIMEType)),
      length_(expectedContentLength < 0 ? kUnknownLength : expectedContentLength),
      encoding_(std::move(textEncodingName)) {
  std::optional<std::string> name;
  // data URLs take no name from their path, so they always end with "Unknown". A name that
  // sanitizes to a lone "_", such as a single control character, also counts as no name.
  if (url_ && !url_->schemeIs("data")) name = sanitizedFilename(url_->lastPathComponent());
  filename_ = name && *name != "_" ? *name : "Unknown";
}

void URLResponse::setContentType(std::string MIMEType, std::optional<std::string> textEncodingName) {
  mime_ = lower(MIMEType);
  encoding_ = std::move(textEncodingName);
}

std::pair<std::string, std::optional<std::string>> URLResponse::parseContentType(std::string_view value) {
  std::string type;
  std::optional<std::string> charset;
  size_t semi = value.find(';');
  std::string_view head = trim(value.substr(0, semi));
  // The type is kept only when it has a slash and no inner space, so "html" or "text html" give an
  // empty type. Parameters are still scanned either way.
  if (head.find('/') != std::string_view::npos && head.find(' ') == std::string_view::npos) type = lower(head);
  while (semi != std::string_view::npos) {
    value.remove_prefix(semi + 1);
    // Parameters end at the next ';' outside quotes.
    size_t end = 0;
    bool quoted = false;
    for (; end < value.size(); ++end) {
      if (value[end] == '"') quoted = !quoted;
      if (value[end] == ';' && !quoted) break;
    }
    // When no unquoted ';' remains, npos ends the loop after this parameter.
    semi = end < value.size() ? end : std::string_view::npos;
    std::string_view param = trim(value.substr(0, end));
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (lower(trim(param.substr(0, eq))) != "charset") continue;
    std::string_view v = trim(param.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Only the first non-empty charset counts: "a/b; charset=; charset=x; charset=y" gives "x".
    if (!v.empty() && !charset) charset = std::string(v);
  }
  return {type, charset};
}

std::optional<std::string> URLResponse::sanitizedFilename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // What a person cannot see never makes a name read as another one.
  for (unsigned char c : utf8::withoutInvisibleFormat(name))
    out += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : char(c);
  std::string_view t = trim(out);
  // Trimming happens after replacement, so " a " gives "a", while a name of only spaces, or ".."
  // with padding around it, gives nullopt.
  if (t.empty() || t == "." || t == "..") return std::nullopt;
  return std::string(t);
}

std::string URLResponse::description() const {
  // className() is virtual, so a subclass names itself here, and an unknown length prints as
  // "length=-1".
  return "<" + className() + " " + (url_ ? url_->absoluteString() : std::string("(no URL)")) + " " + mime_ +
         " length=" + std::to_string(length_) + ">";
}

}  // namespace kit
