/*
 * A control whose title, title color, image and background image are each stored per control-state
 * bitmask and resolved by lookup. Setters store into the map and post a content change. The lazily
 * created title label is re-read from currentTitle when titles or the enabled, selected or
 * highlighted state change. sizeThatFits measures title and image side by side plus content
 * insets. drawsSomething reports whether anything visible would be drawn.
 */
#include "kit/ui/Button.h"

#include <algorithm>

#include "kit/ui/Layer.h"
#include "kit/ui/TextMeasurement.h"

namespace kit {

Button::Button(Rect frame, Type type) : Control(frame), type_(type) {
  if (type == Type::DetailDisclosure || type == Type::InfoLight || type == Type::InfoDark ||
      type == Type::ContactAdd) {
    // The four icon-style types get a 22 by 22 size when built with an empty frame; the origin is
    // kept.
    if (frame.isEmpty()) setFrame({frame.x(), frame.y(), 22, 22});
  }
}

Button::~Button() = default;

template <class M>
auto Button::lookup(const M& map, unsigned state) -> const typename M::mapped_type* {
  auto it = map.find(state);
  if (it != map.end()) return &it->second;
  // Fallback order: exact state, then Selected for a combined state containing it
  // (Selected|Highlighted uses the Selected entry), then Normal. The state != Selected test avoids
  // looking the same key up twice.
  if ((state & Selected) && state != Selected) {
    it = map.find(Selected);
    if (it != map.end()) return &it->second;
  }
  it = map.find(Normal);
  return it == map.end() ? nullptr : &it->second;
}

Label* Button::titleLabel() {
  if (!titleLabel_) {
    // The label is created on first request, sized to the current bounds, and shows the title of
    // the state at that moment.
    titleLabel_ = Ref<Label>(new Label(bounds()));
    titleLabel_->setFont(Font::boldSystemFont(Font::buttonFontSize()));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setText(currentTitle());
  }
  return titleLabel_.get();
}

void Button::refreshTitle() {
  if (titleLabel_) titleLabel_->setText(currentTitle());
  // The content change is posted even when no label exists yet.
  notify(ViewChange::Content);
}

void Button::setTitle(std::string title, unsigned state) {
  // An empty title is stored as an entry, so it hides the Normal title for that state instead of
  // falling back to it.
  titles_[state] = std::move(title);
  refreshTitle();
}

std::string Button::titleForState(unsigned state) const {
  auto* t = lookup(titles_, state);
  return t ? *t : std::string();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  // A nullopt color is stored too, and lookup then answers nullopt rather than the Normal color.
  titleColors_[state] = color;
  notify(ViewChange::Content);
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
  auto* c = lookup(titleColors_, state);
  return c ? *c : std::nullopt;
}

void Button::storeImage(std::map<unsigned, Ref<Image>>& images, Ref<Image> image, unsigned state) {
  // A null image is also stored and hides the Normal image for that state.
  images[state] = std::move(image);
  notify(ViewChange::Content);
}

Image* Button::imageIn(const std::map<unsigned, Ref<Image>>& images, unsigned state) {
  auto* i = lookup(images, state);
  return i ? i->get() : nullptr;
}

void Button::setImage(Ref<Image> image, unsigned state) { storeImage(images_, std::move(image), state); }

Image* Button::imageForState(unsigned state) const { return imageIn(images_, state); }

void Button::setBackgroundImage(Ref<Image> image, unsigned state) { storeImage(backgrounds_, std::move(image), state); }

Image* Button::backgroundImageForState(unsigned state) const { return imageIn(backgrounds_, state); }

void Button::setContentEdgeInsets(EdgeInsets e) {
  contentInsets_ = e;
  notify(ViewChange::Content);
}

void Button::setTitleEdgeInsets(EdgeInsets e) {
  titleInsets_ = e;
  notify(ViewChange::Content);
}

void Button::setImageEdgeInsets(EdgeInsets e) {
  imageInsets_ = e;
  notify(ViewChange::Content);
}

void Button::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  // The base setter changes the state first, so currentTitle reflects the new state; no content
  // change is posted here.
  if (titleLabel_) titleLabel_->setText(currentTitle());
}

void Button::setSelected(bool selected) {
  Control::setSelected(selected);
  if (titleLabel_) titleLabel_->setText(currentTitle());
}

void Button::setHighlighted(bool highlighted) {
  Control::setHighlighted(highlighted);
  if (titleLabel_) titleLabel_->setText(currentTitle());
}

Size Button::sizeThatFits(Size) const {
  // Without a label, the font the label would be created with is used, so the measurement matches.
  Font font = titleLabel_ ? titleLabel_->font() : Font::boldSystemFont(Font::buttonFontSize());
  Size t = TextMeasurement::sizeOfText(currentTitle(), font);
  Size i = currentImage() ? currentImage()->size() : Size{};
  // The size argument is ignored; title and image edge insets are not counted. Example: title
  // 60x20, image 16x16, content insets 4 on every side give 84x28.
  double w = t.width + i.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom;
  return {w, h};
}

bool Button::drawsSomething() const {
  // Any type other than Custom always counts as drawing.
  if (type_ != Type::Custom || currentImage() || !currentTitle().empty() || currentBackgroundImage()) return true;
  if (const auto& bg = backgroundColor(); bg && bg->alpha > 0) return true;
  if (layer()->borderWidth() > 0 && layer()->borderColor() && layer()->borderColor()->alpha > 0) return true;
  for (const auto& s : subviews())
    if (s.get() != titleLabel_.get() && !s->isHidden() && s->alpha() > 0) return true;
  return false;
}

}  // namespace kit
