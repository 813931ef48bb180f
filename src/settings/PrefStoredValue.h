#pragma once
// A stored or specified settings value read as a switch state or a slider position: numbers
// and strings by their value, anything else (arrays, dictionaries, data) as off or 0.

#include "kit/foundation/Number.h"
#include "kit/foundation/Object.h"
#include "kit/foundation/String.h"

namespace tolva::pref_value {

inline bool boolOf(const kit::Object* o) {
  if (auto* n = dynamic_cast<const kit::Number*>(o)) return n->boolValue();
  if (auto* s = dynamic_cast<const kit::String*>(o)) return s->boolValue();
  return false;
}

inline float floatOf(const kit::Object* o) {
  if (auto* n = dynamic_cast<const kit::Number*>(o)) return n->floatValue();
  if (auto* s = dynamic_cast<const kit::String*>(o)) return s->floatValue();
  return 0;
}

}  // namespace tolva::pref_value
