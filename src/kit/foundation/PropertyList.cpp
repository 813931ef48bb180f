#include "kit/foundation/PropertyList.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kit/foundation/Array.h"
#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/Base64Alphabet.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Dictionary.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UTF8.h"

namespace kit {
namespace {

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n";
constexpr const char* kFooter = "</plist>\n";

Ref<Error> readError(long code, const std::string& why) {
  return Error::errorWithDescription(PropertyList::kErrorDomain, code,
                                     "The property list could not be read: " + why);
}

Ref<Error> writeError(const std::string& why) {
  return Error::errorWithDescription(PropertyList::kErrorDomain, PropertyList::kWriteInvalidError,
                                     "The property list could not be written: " + why);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ---- Base64 ----

using base64::kAlphabet;

std::string base64Encode(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// White space anywhere is skipped; padding may only end the text.
bool base64Decode(std::string_view text, std::vector<uint8_t>& out) {
  uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = base64::sextet(static_cast<unsigned char>(c));
    if (v < 0 || padding) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits must be fewer than a byte (2 or 4 bits of a final group).
  return bits < 6;
}

// ---- Reading ----
//
// The document is read as a stream of parser events and each value is made
// when its end tag arrives, so reading takes little more than the values
// themselves: a tree of the document's nodes would take many times the
// file's size. Faults are reported as a walk over the whole document would
// meet them: in a container, a fault of its own content (stray text, an
// unexpected node) or of its shape (an odd number of elements in a <dict>)
// comes before any fault inside its elements, and among those the first in
// the document is said.

bool named(const xmlChar* name, const char* want) {
  return xmlStrEqual(name, reinterpret_cast<const xmlChar*>(want));
}

std::string nameOf(const xmlChar* name) { return reinterpret_cast<const char*>(name); }

class Reader {
 public:
  explicit Reader(bool mutableContainers) : mutable_(mutableContainers) {}

  bool entityDeclared = false;
  std::exception_ptr thrown;  // from making a value; rethrown once the parser is gone

  void start(const xmlChar* name) {
    if (skipping_) {
      ++skipping_;
      return;
    }
    if (frames_.empty()) {
      if (!named(name, "plist")) {
        rootFault_ = "the root element is not <plist>";
        skipping_ = 1;
        return;
      }
      open(Shape::Plist, name, 0);
      return;
    }
    Frame& parent = frames_.back();
    ++parent.elements;
    switch (parent.shape) {
      case Shape::Leaf:
      case Shape::Key:
        noteOwn(parent, "unexpected content inside <" + nameOf(parent.name) + ">");
        skipping_ = 1;
        return;
      case Shape::Boolean:  // said once it ends
        skipping_ = 1;
        return;
      case Shape::Plist:
        if (parent.elements > 1) {  // said once it ends
          skipping_ = 1;
          return;
        }
        openValue(name, 1);
        return;
      case Shape::Dict:
        if (parent.elements % 2 == 1) {
          if (!named(name, "key")) {
            noteInner(parent, "<" + nameOf(name) + "> where a <key> belongs");
            skipping_ = 1;
            return;
          }
          open(Shape::Key, name, parent.depth);
          return;
        }
        openValue(name, parent.depth + 1);
        return;
      case Shape::Array: openValue(name, parent.depth + 1); return;
    }
  }

  void characters(const char* s, size_t n) {
    if (skipping_ || frames_.empty()) return;
    Frame& f = frames_.back();
    if (f.shape == Shape::Leaf || f.shape == Shape::Key) {
      if (!failed_) text_.append(s, n);
      return;
    }
    if (!trim(std::string_view(s, n)).empty()) noteOwn(f, "stray text inside <" + nameOf(f.name) + ">");
  }

  // An entity reference the parser left standing.
  void reference() {
    if (skipping_ || frames_.empty()) return;
    Frame& f = frames_.back();
    noteOwn(f, "unexpected content inside <" + nameOf(f.name) + ">");
  }

  void end() {
    if (skipping_) {
      --skipping_;
      return;
    }
    Frame& f = frames_.back();
    std::string fault = std::move(f.own);
    Ref<Object> value;
    if (fault.empty()) {
      switch (f.shape) {
        case Shape::Plist:
          if (f.elements != 1)
            fault = f.elements == 0 ? "<plist> holds no value" : "<plist> holds more than one value";
          else
            fault = std::move(f.inner);
          if (fault.empty() && !failed_) value = std::move(values_.back());
          break;
        case Shape::Dict:
          fault = f.elements % 2 ? "a <dict> key has no value" : std::move(f.inner);
          if (fault.empty() && !failed_) value = dict(f.first);
          break;
        case Shape::Array:
          fault = std::move(f.inner);
          if (fault.empty() && !failed_) value = array(f.first);
          break;
        case Shape::Boolean:
          if (f.elements) fault = "<" + nameOf(f.name) + "> must be empty";
          else value = Number::numberWithBool(named(f.name, "true"));
          break;
        case Shape::Key:
          if (!failed_) value = key();
          break;
        case Shape::Leaf:
          if (!failed_) value = leaf(f.name, fault);
          break;
      }
    }
    const size_t first = f.first;
    frames_.pop_back();
    if (!fault.empty()) failed();
    if (values_.size() > first) values_.resize(first);
    if (frames_.empty()) {
      plistFault_ = std::move(fault);
      result_ = std::move(value);
    } else if (!fault.empty()) {
      noteInner(frames_.back(), fault);
    } else if (!failed_) {
      values_.push_back(std::move(value));
    }
  }

  // The value read, or null with *why set.
  Ref<Object> result(std::string& why) {
    if (!rootFault_.empty()) why = rootFault_;
    else if (!plistFault_.empty()) why = plistFault_;
    else if (!result_) why = "malformed XML";
    return why.empty() ? result_ : nullptr;
  }

 private:
  enum class Shape : uint8_t { Plist, Dict, Array, Boolean, Leaf, Key };
  struct Frame {
    Shape shape;
    const xmlChar* name;  // the parser's, alive as long as it is
    int depth;            // of the value (the <plist> element: 0)
    size_t first;         // where its elements' values begin on values_
    size_t elements;
    std::string own;      // the first fault in its own content
    std::string inner;    // the first fault inside its elements
  };

  void open(Shape shape, const xmlChar* name, int depth) {
    frames_.push_back(Frame{shape, name, depth, values_.size(), 0, {}, {}});
    if (shape == Shape::Leaf || shape == Shape::Key) text_.clear();
  }

  void openValue(const xmlChar* name, int depth) {
    if (depth > PropertyList::kMaxDepth) {
      noteInner(frames_.back(), "nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
      skipping_ = 1;
      return;
    }
    Shape shape = named(name, "dict")                             ? Shape::Dict
                  : named(name, "array")                          ? Shape::Array
                  : named(name, "true") || named(name, "false") ? Shape::Boolean
                                                                  : Shape::Leaf;
    open(shape, name, depth);
  }

  // Once anything is at fault nothing is read, and values are no longer made.
  void failed() {
    failed_ = true;
    values_.clear();
    text_.clear();
  }
  void noteOwn(Frame& f, std::string why) {
    if (f.own.empty()) f.own = std::move(why);
    failed();
  }
  void noteInner(Frame& f, const std::string& why) {
    if (f.inner.empty()) f.inner = why;
    failed();
  }

  Ref<Object> dict(size_t first) {
    if (mutable_) {
      Ref<MutableDictionary> d = MutableDictionary::dictionary();
      // Later duplicates replace earlier ones, as the dictionary does.
      for (size_t i = first; i + 1 < values_.size(); i += 2) d->setObject(values_[i + 1], values_[i]);
      return d;
    }
    std::vector<Dictionary::Entry> entries;
    entries.reserve((values_.size() - first) / 2);
    for (size_t i = first; i + 1 < values_.size(); i += 2)
      entries.emplace_back(std::move(values_[i]), std::move(values_[i + 1]));
    return make<Dictionary>(entries);
  }

  Ref<Object> array(size_t first) {
    std::vector<Ref<Object>> items(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(first)),
                                   std::make_move_iterator(values_.end()));
    if (mutable_) return make<MutableArray>(std::move(items));
    return make<Array>(std::move(items));
  }

  // Keys repeat in every dictionary of a kind (a history's thousands of
  // entries): each text is made once and shared, as immutable strings may be.
  Ref<Object> key() {
    constexpr size_t kLongestShared = 64, kMostShared = 4096;
    if (text_.size() > kLongestShared) return str(std::move(text_));
    if (auto it = keys_.find(text_); it != keys_.end()) return it->second;
    Ref<Object> made = str(text_);
    if (keys_.size() < kMostShared) keys_.emplace(text_, made);
    return made;
  }

  Ref<Object> leaf(const xmlChar* name, std::string& fault) {
    if (named(name, "string")) return str(std::move(text_));
    if (named(name, "integer")) return integer(text_, fault);
    if (named(name, "real")) return real(text_, fault);
    if (named(name, "date")) {
      Ref<Date> d = Date::dateWithISO8601(std::string(trim(text_)));
      if (!d) fault = "bad date \"" + text_ + "\"";
      return d;
    }
    if (named(name, "data")) {
      std::vector<uint8_t> bytes;
      if (!base64Decode(text_, bytes)) {
        fault = "bad Base64 in <data>";
        return nullptr;
      }
      return make<Data>(std::move(bytes));
    }
    fault = "unknown element <" + nameOf(name) + ">";
    return nullptr;
  }

  static Ref<Object> integer(std::string_view t, std::string& fault) {
    std::string_view s = trim(t);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
      fault = "bad integer \"" + std::string(t) + "\"";
      return nullptr;
    }
    if (negative) {
      if (magnitude > uint64_t(INT64_MAX) + 1) {
        fault = "integer out of range \"" + std::string(t) + "\"";
        return nullptr;
      }
      return Number::numberWithLongLong(static_cast<long long>(0 - magnitude));
    }
    if (magnitude > uint64_t(INT64_MAX)) return Number::numberWithUnsignedLongLong(magnitude);
    return Number::numberWithLongLong(static_cast<long long>(magnitude));
  }

  static Ref<Object> real(std::string_view t, std::string& fault) {
    std::string_view s = trim(t);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '-' || s[0] == '+') {
      fault = "bad real \"" + std::string(t) + "\"";
      return nullptr;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
      std::string tmp(s);
      v = std::strtod(tmp.c_str(), nullptr);  // ±HUGE_VAL or a denormal, as written
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
      fault = "bad real \"" + std::string(t) + "\"";
      return nullptr;
    }
    return Number::numberWithDouble(negative ? -v : v);
  }

  bool mutable_;
  std::vector<Frame> frames_;
  size_t skipping_ = 0;  // how deep inside an element whose content is not looked at
  std::vector<Ref<Object>> values_;  // the open containers' values so far, in order
  std::string text_;                 // the open leaf's or key's text
  std::unordered_map<std::string, Ref<Object>> keys_;
  bool failed_ = false;
  std::string rootFault_, plistFault_;
  Ref<Object> result_;
};

Reader& readerOf(void* ctx) { return *static_cast<Reader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// Runs one parser event; what it throws stops the parser and waits for it to be gone.
template <class F>
void guarded(void* ctx, F&& event) {
  Reader& reader = readerOf(ctx);
  try {
    event(reader);
  } catch (...) {
    if (!reader.thrown) reader.thrown = std::current_exception();
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  }
}

void onStart(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**, int,
             int, const xmlChar**) {
  // An element whose prefix names no namespace keeps the prefix in its name
  // ("y:string" is no <string>), as the parser's own tree builder does.
  if (prefix && !uri)
    if (const xmlChar* full = xmlDictQLookup(static_cast<xmlParserCtxtPtr>(ctx)->dict, prefix, localName))
      localName = full;
  guarded(ctx, [&](Reader& r) { r.start(localName); });
}
void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  guarded(ctx, [](Reader& r) { r.end(); });
}
void onCharacters(void* ctx, const xmlChar* text, int length) {
  guarded(ctx, [&](Reader& r) { r.characters(reinterpret_cast<const char*>(text), static_cast<size_t>(length)); });
}
void onReference(void* ctx, const xmlChar*) {
  guarded(ctx, [](Reader& r) { r.reference(); });
}
void refuseEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  readerOf(ctx).entityDeclared = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void ignoreStructuredError(void*, xmlErrorPtr) {}

std::once_flag gXmlInit;

// ---- Writing ----

// The text being written: a block grown with realloc (which moves a large
// block's pages instead of copying them) that becomes the Data written, or,
// when only the length is wanted, just a count.
class Output {
 public:
  explicit Output(bool counting) : counting_(counting) {}
  ~Output() { std::free(bytes_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void append(std::string_view s) {
    if (!counting_) {
      room(s.size());
      std::memcpy(bytes_ + size_, s.data(), s.size());
    }
    size_ += s.size();
  }
  void append(char c) { append(std::string_view(&c, 1)); }
  void append(size_t n, char c) {
    if (!counting_) {
      room(n);
      std::memset(bytes_ + size_, c, n);
    }
    size_ += n;
  }
  size_t size() const noexcept { return size_; }

  // The text as Data; the output is empty afterwards.
  Ref<Data> take() {
    if (size_ < capacity_)
      if (void* fitted = std::realloc(bytes_, size_ ? size_ : 1)) bytes_ = static_cast<char*>(fitted);
    Ref<Data> data = Data::dataWithBytesNoCopy(bytes_, size_, true);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
    return data;
  }

 private:
  void room(size_t n) {
    if (capacity_ - size_ >= n) return;
    size_t want = std::max({capacity_ * 2, size_ + n, size_t{4096}});
    void* grown = std::realloc(bytes_, want);
    if (!grown) throw std::bad_alloc();
    bytes_ = static_cast<char*>(grown);
    capacity_ = want;
  }
  bool counting_;
  char* bytes_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// Checks that s is UTF-8 made only of characters XML 1.0 allows, and appends
// it escaped. A carriage return is written as a reference because parsers
// turn a literal one into a line feed. Runs of bytes that need no escape go
// out whole.
bool appendEscaped(Output& out, std::string_view s, std::string& why) {
  size_t i = 0, plain = 0;  // s[plain, i) is to go out as it is
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // 0x7f is allowed by XML 1.0.
      if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
        ++i;
        continue;
      }
      out.append(s.substr(plain, i - plain));
      switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '\r': out.append("&#13;"); break;
        case '\t':
        case '\n': out.append(static_cast<char>(c)); break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%02X", c);
          why = std::string("control character U+00") + buf + " cannot be stored in XML";
          return false;
        }
      }
      plain = ++i;
      continue;
    }
    size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (len == 0 || c > 0xf4 || i + len > s.size()) {
      why = "text is not valid UTF-8";
      return false;
    }
    uint32_t cp = c & (0xff >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) {
        why = "text is not valid UTF-8";
        return false;
      }
      cp = (cp << 6) | (cc & 0x3f);
    }
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      why = "text is not valid UTF-8";
      return false;
    }
    if (cp == 0xfffe || cp == 0xffff) {
      why = "character U+FFFE/U+FFFF cannot be stored in XML";
      return false;
    }
    i += len;
  }
  out.append(s.substr(plain, i - plain));
  return true;
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

class Writer {
 public:
  explicit Writer(bool counting) : out(counting) {}
  Output out;
  std::string error;

  bool value(const Object* o, int depth) {
    if (depth > PropertyList::kMaxDepth)
      return fail("nesting deeper than " + std::to_string(PropertyList::kMaxDepth) +
                  " (or a collection that contains itself)");
    if (!o) return fail("a null value");
    switch (o->kind()) {
      case Kind::String: {
        auto* s = static_cast<const String*>(o);
        if (s->empty()) return line(depth, "<string></string>");
        indent(depth);
        out.append("<string>");
        if (!escaped(s->view())) return false;
        out.append("</string>\n");
        return true;
      }
      case Kind::Number: {
        auto* n = dynamic_cast<const Number*>(o);
        if (!n) return unsupported(o);
        if (n->isBool()) return line(depth, n->boolValue() ? "<true/>" : "<false/>");
        if (n->isFloatingPoint()) return line(depth, "<real>", realText(n->doubleValue()), "</real>");
        char digits[24];
        auto r = n->isUnsigned() ? std::to_chars(digits, digits + sizeof digits, n->unsignedLongLongValue())
                                 : std::to_chars(digits, digits + sizeof digits, n->longLongValue());
        return line(depth, "<integer>", std::string_view(digits, static_cast<size_t>(r.ptr - digits)), "</integer>");
      }
      case Kind::Date: {
        auto* d = dynamic_cast<const Date*>(o);
        if (!d) return unsupported(o);
        std::string iso = d->ISO8601();
        if (!Date::dateWithISO8601(iso)) return fail("a date out of range");
        return line(depth, "<date>", iso, "</date>");
      }
      case Kind::Data: {
        auto* d = dynamic_cast<const Data*>(o);
        if (!d) return unsupported(o);
        if (d->length() == 0) return line(depth, "<data></data>");
        line(depth, "<data>");
        std::string b64 = base64Encode(d->bytes(), d->length());
        for (size_t i = 0; i < b64.size(); i += 76) line(depth, std::string_view(b64).substr(i, 76));
        return line(depth, "</data>");
      }
      case Kind::Array: {
        auto* a = dynamic_cast<const Array*>(o);
        if (!a) return unsupported(o);
        size_t n = a->count();
        if (n == 0) return line(depth, "<array/>");
        line(depth, "<array>");
        path_.push_back({nullptr, 0});
        for (size_t i = 0; i < n; ++i) {
          path_.back().index = i;
          if (!value(a->objectAtIndex(i), depth + 1)) return false;
        }
        path_.pop_back();
        return line(depth, "</array>");
      }
      case Kind::Dictionary: {
        auto* d = dynamic_cast<const Dictionary*>(o);
        if (!d) return unsupported(o);
        if (d->count() == 0) return line(depth, "<dict/>");
        line(depth, "<dict>");
        bool ok = true;
        d->enumerate([&](Object* k, Object* v, bool& stop) {
          auto* ks = dynamic_cast<const String*>(k);
          if (!ks) {
            ok = fail("a dictionary key that is not a string (" + (k ? k->className() : "null") + ")");
          } else {
            indent(depth + 1);
            out.append("<key>");
            path_.push_back({ks, 0});
            ok = escaped(ks->view());
            out.append("</key>\n");
            ok = ok && value(v, depth + 1);
            if (ok) path_.pop_back();
          }
          if (!ok) stop = true;
        });
        if (!ok) return false;
        return line(depth, "</dict>");
      }
      default: return unsupported(o);
    }
  }

 private:
  // Where the value being written is, said only should it fail: the key of a
  // dictionary's entry, else the place in an array.
  struct Step {
    const String* key;
    size_t index;
  };

  void indent(int depth) { out.append(static_cast<size_t>(depth), '\t'); }
  template <class... Parts>
  bool line(int depth, const Parts&... parts) {
    indent(depth);
    (out.append(std::string_view(parts)), ...);
    out.append('\n');
    return true;
  }
  bool escaped(std::string_view s) {
    std::string why;
    if (appendEscaped(out, s, why)) return true;
    return fail(why);
  }
  bool unsupported(const Object* o) { return fail("a " + o->className() + " is not a property-list value"); }
  bool fail(const std::string& why) {
    std::string where;
    for (const Step& step : path_) where += step.key ? "." + step.key->str() : "[" + std::to_string(step.index) + "]";
    error = why + (where.empty() ? "" : " at root" + where);
    return false;
  }
  std::vector<Step> path_;
};

// The code points a property list can carry (XML 1.0's Char), besides the
// ones the UTF-8 decoder already rules out.
bool storableInXml(uint32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Sets out to s with what XML cannot hold replaced by U+FFFD; false (out
// untouched) when s was fine.
bool repairText(std::string_view s, std::string& out) {
  // Steps past the code point at s[i], telling whether a property list
  // cannot carry it (a one-byte U+FFFD is an ill-formed sequence); answers
  // where it began.
  auto next = [&s](size_t& i, bool& bad) {
    size_t at = i;
    uint32_t cp = utf8::decode(s, i);
    bad = !storableInXml(cp) || (cp == 0xFFFD && i - at == 1);
    return at;
  };
  size_t i = 0;
  bool bad = false;
  size_t at = 0;
  while (i < s.size() && !bad) at = next(i, bad);
  if (!bad) return false;
  out.assign(s.substr(0, at));
  out += "\xEF\xBF\xBD";
  while (i < s.size()) {
    at = next(i, bad);
    if (bad) out += "\xEF\xBF\xBD";
    else out.append(s.substr(at, i - at));
  }
  return true;
}

// Immutable deep copies; given somewhere to count them, with text repairs.
class StorableCopier {
 public:
  explicit StorableCopier(PropertyList::TextRepairs* repairs, const std::function<bool(const Object*)>* known = nullptr)
      : r_(repairs), known_(known) {}

  Ref<Object> copy(const Object* obj, int depth) {
    if (!obj) return nullptr;
    if (known_ && (*known_)(obj)) return Ref<Object>(const_cast<Object*>(obj));
    if (depth > PropertyList::kMaxDepth) return Ref<Object>(const_cast<Object*>(obj));  // refused by the writer
    switch (obj->kind()) {
      case Kind::String: {
        std::string fixed;
        if (!r_ || !repairText(static_cast<const String*>(obj)->view(), fixed)) return obj->copy();
        noteRepair();
        return make<String>(std::move(fixed));
      }
      case Kind::Array: {
        auto* a = dynamic_cast<const Array*>(obj);
        if (!a) return obj->copy();
        std::vector<Ref<Object>> items;
        bool same = !a->isMutable();
        for (size_t i = 0, n = a->count(); i < n; ++i) {
          Object* item = a->objectAtIndex(i);
          if (r_) path_.push_back("[" + std::to_string(i) + "]");
          items.push_back(copy(item, depth + 1));
          if (r_) path_.pop_back();
          same = same && items.back().get() == item;
        }
        if (same) return Ref<Object>(const_cast<Array*>(a));
        return make<Array>(std::move(items));
      }
      case Kind::Dictionary: {
        auto* d = dynamic_cast<const Dictionary*>(obj);
        if (!d) return obj->copy();
        std::vector<Dictionary::Entry> entries;
        bool same = !d->isMutable();
        bool keyRepaired = false;
        d->enumerate([&](Object* k, Object* v, bool&) {
          Ref<Object> key(k);
          auto* ks = r_ ? dynamic_cast<const String*>(k) : nullptr;
          std::string fixed;
          if (ks) path_.push_back("." + ks->str());
          if (ks && repairText(ks->view(), fixed)) {
            noteRepair();
            key = make<String>(std::move(fixed));
            keyRepaired = true;
          }
          entries.emplace_back(key, copy(v, depth + 1));
          if (ks) path_.pop_back();
          same = same && key.get() == k && entries.back().second.get() == v;
        });
        if (same) return Ref<Object>(const_cast<Dictionary*>(d));
        auto result = make<Dictionary>(entries);
        if (keyRepaired) r_->lostEntries += entries.size() - result->count();
        return result;
      }
      default: return obj->copy();
    }
  }

 private:
  void noteRepair() {
    if (r_->strings++ > 0) return;
    r_->firstAt = "root";
    for (auto& p : path_) r_->firstAt += p;
  }
  PropertyList::TextRepairs* r_;
  const std::function<bool(const Object*)>* known_;
  std::vector<std::string> path_;
};

}  // namespace

Ref<Object> PropertyList::read(std::string_view bytes, Options options, Ref<Error>* error) {
  auto failWith = [&](Ref<Error> e) -> Ref<Object> {
    if (error) *error = std::move(e);
    return nullptr;
  };
  if (error) *error = nullptr;
  if (bytes.starts_with("bplist"))
    return failWith(readError(kReadUnsupportedFormatError, "binary property lists are not supported"));
  if (trim(bytes).empty()) return failWith(readError(kReadCorruptError, "the data is empty"));
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return failWith(readError(kReadCorruptError, "the data is too large"));

  std::call_once(gXmlInit, [] { xmlInitParser(); });
  Reader reader(options == Options::MutableContainers);
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = onStart;
  handler.endElementNs = onEnd;
  handler.characters = onCharacters;
  // White space is text like any other: a string of spaces keeps them.
  handler.ignorableWhitespace = onCharacters;
  handler.reference = onReference;
  // Entity declarations are refused before anything can refer to them, so
  // no entity is ever expanded or fetched; errors are kept, not printed.
  handler.entityDecl = refuseEntityDecl;
  handler.serror = ignoreStructuredError;
  // The first bytes tell the parser the document's encoding.
  const size_t head = std::min<size_t>(bytes.size(), 4);
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&handler, nullptr, bytes.data(), static_cast<int>(head), nullptr), xmlFreeParserCtxt);
  if (!ctxt) return failWith(readError(kReadCorruptError, "out of memory"));
  ctxt->_private = &reader;
  // No XML_PARSE_NOENT, no DTD loading or defaulting. HUGE lifts the 10 MB
  // text-node limit so large <data> written here can be read back; depth is
  // limited by the reader itself.
  xmlCtxtUseOptions(ctxt.get(),
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_HUGE);
  // Handed over a piece at a time, as the parser keeps a copy of what it is given.
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t at = head;;) {
    const size_t n = std::min(kPiece, bytes.size() - at);
    const bool last = at + n == bytes.size();
    xmlParseChunk(ctxt.get(), bytes.data() + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
    if (last || ctxt->disableSAX) break;
  }
  // A document type declaration can leave the parser a document of its own.
  if (ctxt->myDoc) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  if (reader.thrown) {
    ctxt.reset();
    std::rethrow_exception(reader.thrown);
  }
  if (reader.entityDeclared)
    return failWith(readError(kReadCorruptError, "documents that declare entities are refused"));
  if (!ctxt->wellFormed) {
    std::string why = "malformed XML";
    if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
      std::string msg = e->message;
      while (!msg.empty() && isSpace(msg.back())) msg.pop_back();
      why += " (line " + std::to_string(e->line) + ": " + msg + ")";
    }
    return failWith(readError(kReadCorruptError, why));
  }
  std::string why;
  Ref<Object> result = reader.result(why);
  if (!result) return failWith(readError(kReadCorruptError, why));
  return result;
}

Ref<Object> PropertyList::readFromFile(const std::string& path, Options options, Ref<Error>* error) {
  return readFromFile(path, options, error, nullptr);
}

Ref<Object> PropertyList::readFromFile(const std::string& path, Options options, Ref<Error>* error,
                                       Ref<Data>* bytesRead) {
  Ref<Error> failure;
  Ref<Data> bytes = FileManager::readFile(path, &failure, kMaxFileBytes);
  if (bytesRead) *bytesRead = bytes;
  if (!bytes) {
    // A folder is unreadable, as before; a FIFO, a device (a link to /dev/zero, say), a socket,
    // a symbolic link that loops or a file too large holds no property list that this reader
    // takes: damaged, so that callers set it aside instead of keeping it (and never saving).
    const long code = failure ? failure->code() : 0;
    struct stat entry{};
    const bool neverReadable = (code == ENXIO || code == ELOOP) && ::lstat(path.c_str(), &entry) == 0 &&
                               (S_ISSOCK(entry.st_mode) || S_ISLNK(entry.st_mode));
    if (error) {
      if (neverReadable)
        *error = readError(kReadCorruptError, path + (code == ELOOP ? " is a symbolic link that loops"
                                                                   : " is not a regular file"));
      else if (code == ENODEV || code == EFBIG)
        *error = readError(kReadCorruptError, failure->localizedDescription());
      else
        *error = failure;
    }
    return nullptr;
  }
  return read(bytes->view(), options, error);
}

Ref<Data> PropertyList::write(const Object* obj, Ref<Error>* error) {
  Writer w(false);
  w.out.append(kHeader);
  if (!w.value(obj, 0)) {
    if (error) *error = writeError(w.error);
    return nullptr;
  }
  w.out.append(kFooter);
  if (error) *error = nullptr;
  return w.out.take();
}

Ref<Error> PropertyList::writeToFile(const Object* obj, const std::string& path, mode_t mode) {
  Ref<Error> err;
  Ref<Data> bytes = write(obj, &err);
  if (!bytes) return err;
  return AtomicFile::write(path, bytes->view(), mode);
}

bool PropertyList::isValid(const Object* obj, Ref<Error>* error) { return encodedLength(obj, 0, error).has_value(); }

std::optional<uint64_t> PropertyList::encodedLength(const Object* obj, int depth, Ref<Error>* error) {
  Writer w(true);
  bool ok = w.value(obj, depth);
  if (error) *error = ok ? nullptr : writeError(w.error);
  if (!ok) return std::nullopt;
  return w.out.size();
}

Ref<Object> PropertyList::storableCopy(const Object* obj, TextRepairs* repairs) {
  TextRepairs local;
  return StorableCopier(repairs ? repairs : &local).copy(obj, 0);
}

Ref<Object> PropertyList::storableCopy(const Object* obj, TextRepairs* repairs,
                                       const std::function<bool(const Object*)>& known) {
  TextRepairs local;
  return StorableCopier(repairs ? repairs : &local, known ? &known : nullptr).copy(obj, 0);
}

Ref<Object> PropertyList::immutableDeepCopy(const Object* obj) { return StorableCopier(nullptr).copy(obj, 0); }

}  // namespace kit
