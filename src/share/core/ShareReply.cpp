/*
 * Keeps a sharer's stored service answer within kMaximumLength, and builds the failure for going
 * past it.
 */
#include "share/core/ShareReply.h"

#include "kit/net/URLError.h"

namespace tolva {

bool ShareReply::append(kit::MutableData& reply, const kit::Data& data) {
  // Checking the room left instead of the sum cannot overflow, as long as earlier appends have
  // kept reply within the limit.
  if (data.length() > kMaximumLength - reply.length()) return false;
  reply.appendData(data);
  return true;
}

kit::Ref<kit::Error> ShareReply::tooLongError(const kit::URL* url) {
  return kit::URLError::make(kit::URLError::kDataLengthExceedsMaximum, url, "The service's answer is too long");
}

}  // namespace tolva
