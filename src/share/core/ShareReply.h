#pragma once
// The one bound on a service's answer that a sharer keeps in memory (token
// replies, API answers): an endless or oversized answer ends its load as a
// failure instead of growing until memory runs out.

#include <cstddef>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/URL.h"

namespace tolva {

class ShareReply {
 public:
  // Far beyond any answer the services give (tokens, short JSON or XML).
  static constexpr size_t kMaximumLength = 4 * 1024 * 1024;

  // Appends `data` to `reply`; false, with nothing appended, when that would
  // make the reply longer than kMaximumLength.
  static bool append(kit::MutableData& reply, const kit::Data& data);
  // The failure of a load stopped for that (kit's kDataLengthExceedsMaximum).
  static kit::Ref<kit::Error> tooLongError(const kit::URL* url);
};

}  // namespace tolva
