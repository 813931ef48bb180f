/*
 * Runs one libxml2 SAX2 push parse per call. The caller's three callbacks are wired in, every
 * declaration callback stops the parser, and errors and warnings go nowhere. The whole text goes
 * in as a single final chunk, and the answer combines the return code, well-formedness and whether
 * a stop was asked for.
 */
#include "common/XMLSaxParse.h"

#include <algorithm>

namespace tolva::XMLSaxParse {
namespace {

void quiet(void*, const char*, ...) {}

// Stopping here, before the declaration is kept, leaves nothing to refer to.
void refuse(void* ctx) { xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx)); }
void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { refuse(ctx); }
void refuseUnparsedEntity(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
void refuseAttributeList(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*, xmlEnumerationPtr tree) {
  // The handler owns the enumeration it is given.
  if (tree) xmlFreeEnumeration(tree);
  refuse(ctx);
}
void refuseElement(void* ctx, const xmlChar*, int, xmlElementContentPtr) { refuse(ctx); }
void refuseNotation(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }

}  // namespace

bool parse(std::string_view text, const Handlers& handlers, void* context) {
  if (text.empty() || text.size() > kMaxBytes) return false;
  // Counting '=' bytes is a cheap upper bound on the number of attributes; an '=' in text content
  // counts too, so such text can also be refused.
  if (size_t(std::count(text.begin(), text.end(), '=')) > kMaxAttributes) return false;
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = handlers.startElement;
  handler.endElementNs = handlers.endElement;
  handler.characters = handlers.characters;
  handler.entityDecl = refuseEntity;
  handler.unparsedEntityDecl = refuseUnparsedEntity;
  handler.attributeDecl = refuseAttributeList;
  handler.elementDecl = refuseElement;
  handler.notationDecl = refuseNotation;
  handler.error = quiet;
  handler.warning = quiet;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return false;
  ctxt->_private = context;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The cast to int cannot overflow, since the size was bounded by kMaxBytes above.
  const int rc = xmlParseChunk(ctxt, text.data(), int(text.size()), 1);
  // A declaration callback's stop sets errNo to XML_ERR_USER_STOP, so a stopped parse is false
  // even if the other two checks passed.
  const bool ok = rc == 0 && ctxt->wellFormed && ctxt->errNo != XML_ERR_USER_STOP;
  // Any document the parser built is freed and detached before the context itself is freed.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ok;
}

}  // namespace tolva::XMLSaxParse
