/*
 * Implements the text field's editing cycle on the responder chain: becoming first responder, once
 * the delegate agrees, starts editing in didBecomeFirstResponder, and resigning ends it in
 * didResignFirstResponder. Each typing method begins editing first when needed, then funnels
 * through replaceText, where the delegate can veto the change, and textChangedByUser, which sends
 * EditingChanged and the change notification. allSelected_ makes the next edit replace the whole
 * text.
 */
#include "kit/ui/TextField.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Image.h"
#include "kit/ui/Touch.h"
#include "kit/ui/Utf16.h"

namespace kit {

TextField::TextField(Rect frame) : Control(frame) {}

TextField::~TextField() = default;

void TextField::setText(std::string text) {
  // An equal text notifies nothing; a new one ends select-all but sends no editing events.
  if (text == text_) return;
  text_ = std::move(text);
  allSelected_ = false;
  notify(ViewChange::Content);
}

void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  notify(ViewChange::Content);
}

void TextField::setFont(Font f) {
  font_ = std::move(f);
  notify(ViewChange::Content);
}

void TextField::setTextColor(Color c) {
  textColor_ = c;
  notify(ViewChange::Content);
}

void TextField::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  notify(ViewChange::Content);
}

void TextField::setBorderStyle(BorderStyle b) {
  border_ = b;
  notify(ViewChange::Appearance);
}

void TextField::setClearButtonMode(ViewMode m) {
  clearMode_ = m;
  notify(ViewChange::Appearance);
}

void TextField::setLeftView(View* v) {
  leftView_ = v;
  notify(ViewChange::Content);
}

void TextField::setRightView(View* v) {
  rightView_ = v;
  notify(ViewChange::Content);
}

void TextField::setBackground(Ref<Image> image) {
  background_ = std::move(image);
  notify(ViewChange::Content);
}

void TextField::setSecureTextEntry(bool s) {
  traits_.secureTextEntry = s;
  notify(ViewChange::Content);
}

bool TextField::isClearButtonVisible() const {
  // An empty field never shows the clear button, whatever the mode.
  if (text_.empty()) return false;
  switch (clearMode_) {
    case ViewMode::Never:
      return false;
    case ViewMode::WhileEditing:
      return editing_;
    case ViewMode::UnlessEditing:
      return !editing_;
    case ViewMode::Always:
      return true;
  }
  return false;
}

// ---- Responder

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Holds the field while the delegate runs, since a delegate callback may release it.
  Ref<TextField> keep(this);
  if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
  return Control::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
  Ref<TextField> keep(this);
  editing_ = true;
  // Goes through setText, so this clearing sends no EditingChanged or change notification.
  if (clearsOnBegin_ && !text_.empty()) setText("");
  notify(ViewChange::State);
  if (delegate_) delegate_->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(EditingDidBegin);
  NotificationCenter::defaultCenter().postNotification(kTextDidBeginEditingNotification, this);
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  Ref<TextField> keep(this);
  if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
  return Control::resignFirstResponder();
}

void TextField::didResignFirstResponder() {
  Ref<TextField> keep(this);
  editing_ = false;
  allSelected_ = false;
  notify(ViewChange::State);
  if (delegate_) delegate_->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(EditingDidEnd);
  NotificationCenter::defaultCenter().postNotification(kTextDidEndEditingNotification, this);
}

// ---- Typing

void TextField::textChangedByUser() {
  notify(ViewChange::Content);
  sendActionsForControlEvents(EditingChanged);
  NotificationCenter::defaultCenter().postNotification(kTextDidChangeNotification, this);
}

bool TextField::replaceText(Range range, const std::string& replacement) {
  // A field that is not editing and cannot begin (disabled, or vetoed by the delegate) answers
  // false and keeps its text.
  if (!editing_ && !becomeFirstResponder()) return false;
  Ref<TextField> keep(this);
  // Clamped to the text's UTF-16 length before the delegate sees it, so delegate and replacement
  // get the same in-range span.
  range = clampedUtf16Range(text_, range);
  if (delegate_ && !delegate_->textFieldShouldChangeCharacters(*this, range, replacement)) return false;
  // The delegate may have changed the text itself: the range is applied to what is there now.
  replaceUtf16Range(text_, range, replacement);
  allSelected_ = false;
  textChangedByUser();
  return true;
}

bool TextField::insertText(const std::string& text) {
  if (!editing_ && !becomeFirstResponder()) return false;
  const size_t end = utf16Length(text_);
  // Example: text "abc" (3 code units) appends with Range{3, 0}; after selectAll it replaces
  // Range{0, 3}.
  return replaceText(allSelected_ ? Range{0, end} : Range{end, 0}, text);
}

bool TextField::typeText(const std::string& text) {
  return typeEachCodePoint(text, [this](const std::string& cp) { return insertText(cp); });
}

bool TextField::deleteBackward() {
  if (!editing_ && !becomeFirstResponder()) return false;
  // Nothing to delete: false without asking the delegate.
  if (text_.empty()) return false;
  return replaceText(allSelected_ ? Range{0, utf16Length(text_)} : lastCodePointUtf16Range(text_), "");
}

bool TextField::selectAll() {
  if (!editing_ && !becomeFirstResponder()) return false;
  allSelected_ = true;
  // Counts every ask, even when all is already selected.
  ++selectAllCount_;
  notify(ViewChange::State);
  return true;
}

bool TextField::tapClearButton() {
  Ref<TextField> keep(this);
  if (delegate_ && !delegate_->textFieldShouldClear(*this)) return false;
  // With the delegate's consent an empty field answers true yet sends no change events.
  if (text_.empty()) return true;
  text_.clear();
  textChangedByUser();
  return true;
}

bool TextField::pressReturn() {
  Ref<TextField> keep(this);
  bool answer = delegate_ ? delegate_->textFieldShouldReturn(*this) : true;
  // Only a field with actions for EditingDidEndOnExit resigns; otherwise the delegate's answer is
  // just returned.
  if (answer && (allControlEvents() & EditingDidEndOnExit)) {
    sendActionsForControlEvents(EditingDidEndOnExit);
    resignFirstResponder();
  }
  return answer;
}

void TextField::pressArrowKey(int direction) {
  Ref<TextField> keep(this);
  // Any negative direction becomes -1 and any other, zero included, +1; nothing reaches the
  // delegate outside editing.
  if (editing_ && delegate_) delegate_->textFieldArrowKey(*this, direction < 0 ? -1 : 1);
}

void TextField::touchesEnded(const Touches& touches, Event* event) {
  // Taken from the first touch, before the control's own handling runs.
  bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
  Control::touchesEnded(touches, event);
  if (inside && isEnabled()) becomeFirstResponder();
}

}  // namespace kit
