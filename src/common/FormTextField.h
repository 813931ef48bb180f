#pragma once
// The text field every form row uses: plain text typed as it is (no
// correction or capitals), a clear button while editing, and Done to finish.
// Callers add what differs: text, placeholder, keyboard, delegate.

#include "kit/foundation/Object.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/TextField.h"

namespace tolva {

kit::Ref<kit::TextField> makeFormTextField(const kit::Rect& frame);

}  // namespace tolva
