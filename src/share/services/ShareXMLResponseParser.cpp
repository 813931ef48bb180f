/*
 * Reads an XML reply with a SAX parse into one flat dictionary, then searches it for a named
 * value. The C callbacks recover the parser from the libxml2 context's _private pointer and
 * forward qualified names to it. didStartElement stores each element's attributes under its name,
 * and didEndElement overwrites that entry with the trimmed collected text when any text was seen.
 * Names are flat, so a later element with the same name replaces an earlier one.
 */
#include "share/services/ShareXMLResponseParser.h"

#include <libxml/parser.h>

#include <algorithm>

#include "common/XMLSaxParse.h"
#include "kit/foundation/String.h"

namespace tolva {
namespace {

std::string qualifiedName(const xmlChar* local, const xmlChar* prefix) {
  // A prefixed name becomes prefix:local, for example atom:link.
  std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
  return name + reinterpret_cast<const char*>(local);
}

void startElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                  int attributeCount, int, const xmlChar** attributes) {
  auto* parser = static_cast<ShareXMLResponseParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  kit::Ref<kit::MutableDictionary> attrs = kit::MutableDictionary::dictionary();
  // Five pointers per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar** a = attributes + i * 5;
    // Attribute values are not NUL-terminated, so the length comes from the end pointer.
    std::string value(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
    attrs->setObject(kit::String::string(std::move(value)), qualifiedName(a[0], a[1]));
  }
  parser->didStartElement(qualifiedName(local, prefix), attrs);
}

void endElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
  static_cast<ShareXMLResponseParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private)
      ->didEndElement(qualifiedName(local, prefix));
}

void characters(void* ctx, const xmlChar* text, int length) {
  static_cast<ShareXMLResponseParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private)
      ->foundCharacters(std::string_view(reinterpret_cast<const char*>(text), size_t(length)));
}

std::string trimSpaces(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  // Only spaces are trimmed; tabs and line breaks stay.
  return s.substr(a, b - a + 1);
}

}  // namespace

bool ShareXMLResponseParser::parse() {
  ok_ = false;
  // ok_ is reset first, so a missing or oversized reply reads as not well-formed.
  if (!data_ || data_->length() > kMaxAnswerBytes) return false;
  ok_ = XMLSaxParse::parse(std::string_view(reinterpret_cast<const char*>(data_->bytes()), data_->length()),
                           {startElement, endElement, characters}, this);
  return ok_;
}

void ShareXMLResponseParser::didStartElement(const std::string& name, kit::Ref<kit::Dictionary> attributes) {
  // Text is reset only at element starts. Text that follows a child's end is appended to the
  // child's text, and the parent takes all of it.
  currentElementValue_.clear();
  haveValue_ = false;
  if (!parsedResponse_) parsedResponse_ = kit::MutableDictionary::dictionary();
  // The attributes go in under the element's name, and the element's text replaces them when it
  // has any.
  parsedResponse_->setObject(std::move(attributes), name);
}

void ShareXMLResponseParser::foundCharacters(std::string_view text) {
  // room is how much more text fits, zero once the limit is reached. For example, with 16380 bytes
  // kept and a limit of 16384, room is 4.
  size_t room = kMaxTextBytes - std::min(kMaxTextBytes, currentElementValue_.size());
  if (text.size() > room) {
    // Cut where a character starts.
    while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
    text = text.substr(0, room);
  }
  currentElementValue_.append(text);
  haveValue_ = true;
}

void ShareXMLResponseParser::didEndElement(const std::string& name) {
  // Elements named errors or error keep their attribute dictionaries instead of text.
  if (name == "errors" || name == "error") return;
  // The collected text is kept across element ends: a parent takes its last child's text.
  if (!haveValue_) return;
  parsedResponse_->setObject(kit::String::string(trimSpaces(currentElementValue_)), name);
}

kit::Ref<kit::Object> ShareXMLResponseParser::findRecursivelyValueForKey(const std::string& key,
                                                                        const kit::Dictionary* dict) {
  if (!dict) return {};
  kit::Ref<kit::Object> found;
  dict->enumerate([&](kit::Object* k, kit::Object* value, bool& stop) {
    auto* name = dynamic_cast<kit::String*>(k);
    // A matching key yields its value, a string or an attribute dictionary. Otherwise each
    // dictionary value is searched depth first.
    if (name && name->str() == key) {
      found = kit::Ref<kit::Object>(value);
    } else if (auto* inner = dynamic_cast<kit::Dictionary*>(value)) {
      found = findRecursivelyValueForKey(key, inner);
    }
    // Enumeration stops at the first match, so the dictionary's enumeration order decides between
    // duplicates.
    stop = static_cast<bool>(found);
  });
  return found;
}

kit::Ref<kit::Object> ShareXMLResponseParser::getValueForElement(const std::string& element, const kit::Data* response) {
  if (!response) return {};
  kit::Ref<ShareXMLResponseParser> parser(new ShareXMLResponseParser(kit::Data::dataWithBytes(response->bytes(), response->length())));
  if (!parser->parse()) return {};
  return findRecursivelyValueForKey(element, parser->parsedResponse());
}

}  // namespace tolva
