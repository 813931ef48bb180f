/*
 * Builds a text field with the form's fixed settings: the font shrinks to fit the width, black
 * left-aligned text on a clear background, and no autocorrection or capitals.
 */
#include "common/FormTextField.h"

#include "kit/ui/Color.h"

namespace tolva {

kit::Ref<kit::TextField> makeFormTextField(const kit::Rect& frame) {
  kit::Ref<kit::TextField> field = kit::make<kit::TextField>(frame);
  field->setAdjustsFontSizeToFitWidth(true);
  field->setTextColor(kit::Color::blackColor());
  // The clear background lets whatever lies behind the field show through.
  field->setBackgroundColor(kit::Color::clearColor());
  field->setAutocorrectionType(kit::TextAutocorrectionType::No);
  field->setAutocapitalizationType(kit::TextAutocapitalizationType::None);
  field->setTextAlignment(kit::TextAlignment::Left);
  field->setClearButtonMode(kit::TextField::ViewMode::WhileEditing);
  field->setReturnKeyType(kit::ReturnKeyType::Done);
  return field;
}

}  // namespace tolva
