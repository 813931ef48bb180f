#pragma once
// A small XML answer from a peer, read in one go through libxml2's SAX2
// interface, set up the same way for every reader: no network, no document
// type declarations at all (an entity, attribute-list, element or notation
// declaration stops the parse, so nothing can expand or add text or
// attributes behind the bytes), errors kept out of the console (they are the
// parse's outcome), and bounds that keep one parse short: the text's length,
// and the attributes, which the parser compares pairwise within an element.
// Nesting is bounded by the parser itself (256 levels).

#include <libxml/parser.h>

#include <cstddef>
#include <string_view>

namespace tolva::XMLSaxParse {

// Longer texts are refused unread.
inline constexpr size_t kMaxBytes = 1 << 20;
// Every attribute is written with an "=", so a text with more of them than
// this is refused unread: no element can hold more attributes.
inline constexpr size_t kMaxAttributes = 4096;

struct Handlers {
  startElementNsSAX2Func startElement = nullptr;
  endElementNsSAX2Func endElement = nullptr;
  charactersSAXFunc characters = nullptr;
};

// Runs the handlers over `text`; each is handed the parser context, whose
// `_private` is `context`. True when the text is well-formed and within the
// rules above; false, calling nothing, for an empty text or one past the
// bounds; false too when a declaration stops it (handlers may have run).
bool parse(std::string_view text, const Handlers& handlers, void* context);

}  // namespace tolva::XMLSaxParse
