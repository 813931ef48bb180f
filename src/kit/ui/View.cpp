/*
 * Implements View: geometry, visibility, opacity and background live in the backing layer, with
 * the layer's position as the center. Every visible change goes to one process-wide ViewObserver
 * through notify(). Adding or removing a subview runs a fixed order of hooks, wrapped in
 * appearance transitions for the controllers inside when the subtree goes on or off screen.
 * setNeedsLayout queues the view and schedules one run-loop pass for all queued views. Coordinates
 * convert through screen space; hit testing walks subviews front to back.
 */
#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/foundation/Exception.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// The one observer for all views; notify() does nothing while it is null.
ViewObserver* gObserver = nullptr;

// Views waiting for a layout pass, and whether one is scheduled.
std::vector<WeakRef<View>>& pendingLayout() {
  // Weak references: a view freed before the pass is skipped instead of kept alive.
  static std::vector<WeakRef<View>> v;
  return v;
}
bool gLayoutScheduled = false;
// Only its address is used, as the run-loop target of the layout request.
const int gLayoutTarget = 0;

void collectControllers(View* root, std::vector<Ref<ViewController>>& out) {
  // Depth-first, subtree root first; the Refs keep each controller alive through the move.
  if (ViewController* c = root->viewController()) out.emplace_back(c);
  for (const auto& s : root->subviews()) collectControllers(s.get(), out);
}

// Runs `move` while the controllers under `subtree` go on or off screen.
template <class Fn>
void withAppearance(View* subtree, bool wasOn, bool willBeOn, Fn move) {
  // No change of on-screen state means no appearance calls.
  if (wasOn == willBeOn) {
    move();
    return;
  }
  std::vector<Ref<ViewController>> controllers;
  collectControllers(subtree, controllers);
  if (controllers.empty()) {
    move();
    return;
  }
  ViewController::TransitionScope* outer = ViewController::TransitionScope::current();
  // A nested move takes the animated flag of the transition already running; on its own it is not
  // animated.
  ViewController::TransitionScope scope(outer ? outer->animated() : false);
  for (auto& c : controllers) c->beginAppearanceTransition(willBeOn, scope.animated());
  move();
  // Each controller's begin comes before the move; its end is handed to the scope instead of being
  // called here.
  for (auto& c : controllers) scope.deferEnd(c.get());
}

// The index just above (or below) `sibling` among `subviews` once `view` is left out of them; the
// top (or bottom) when `sibling` is not there.
size_t indexBeside(const std::vector<Ref<View>>& subviews, const View* view, const View* sibling, bool above) {
  // Example: subviews [A, V, B, C], view V, sibling B, above: V is skipped, A counts 0, B is found
  // at 1 and 2 is returned, which puts V just above B in [A, B, C].
  size_t index = 0;
  for (const Ref<View>& s : subviews) {
    if (s.get() == view) continue;
    if (s.get() == sibling) return above ? index + 1 : index;
    ++index;
  }
  // A missing sibling gives the count of the other subviews (the top) above, and 0 below.
  return above ? index : 0;
}

}  // namespace

// Bounds start at the origin with the frame's size, and the frame's center becomes the position.
View::View(Rect frame) : layer_(new Layer()) {
  layer_->view_ = this;
  layer_->bounds_ = {0, 0, frame.width(), frame.height()};
  layer_->position_ = frame.center();
}

View::~View() {
  // Clears the back-pointers to this view held by subviews, gesture recognizers and the layer,
  // which may outlive it.
  for (auto& s : subviews_) s->superview_ = nullptr;
  for (auto& g : gestures_) g->view_ = nullptr;
  layer_->view_ = nullptr;
  // The controller keeps its view alive, so a view going away has none; clear anyway.
  controller_ = nullptr;
}

void View::setObserver(ViewObserver* observer) { gObserver = observer; }

ViewObserver* View::observer() { return gObserver; }

void View::notify(ViewChange change) {
  if (gObserver) gObserver->viewChanged(*this, change);
}

std::string View::description() const {
  return "<" + className() + " frame=" + toString(frame()) + " tag=" + std::to_string(tag_) +
         (isHidden() ? " hidden" : "") + ">";
}

// ---- Geometry

Rect View::bounds() const { return layer_->bounds_; }

Point View::center() const { return layer_->position_; }

Rect View::frame() const {
  Rect b = bounds();
  Point c = center();
  // Example: bounds 100 by 50 at center (200, 100) gives a frame at x 150, y 75.
  if (transform_.isIdentity()) return {c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()};
  Rect local{-b.width() / 2, -b.height() / 2, b.width(), b.height()};
  return transform_.apply(local).offsetBy(c.x, c.y);
}

void View::storeBounds(Rect b) { layer_->bounds_ = b; }

void View::storeCenter(Point c) { layer_->position_ = c; }

void View::setFrame(Rect f) {
  // A negative width or height is standardized first, so the center comes from the normalized
  // rect.
  Rect s = f.standardized();
  Size oldSize = bounds().size;
  Rect b = bounds();
  // Under a non-identity transform the bounds size is kept and only the center moves.
  if (transform_.isIdentity()) {
    b.size = s.size;
  }
  storeBounds(b);
  storeCenter(s.center());
  notify(ViewChange::Frame);
  // Subviews autoresize and layout is requested only when the size really changed.
  if (!(oldSize == bounds().size)) boundsSizeChanged(oldSize);
}

void View::setBounds(Rect nb) {
  Rect old = bounds();
  // Negative sizes become 0; an equal rect returns before anything is notified.
  Rect s = {nb.origin, {std::max(0.0, nb.width()), std::max(0.0, nb.height())}};
  if (s == old) return;
  storeBounds(s);
  notify(ViewChange::Frame);
  if (!(old.size == s.size)) boundsSizeChanged(old.size);
}

void View::setCenter(Point c) {
  if (c == center()) return;
  storeCenter(c);
  notify(ViewChange::Frame);
}

void View::setTransform(const AffineTransform& t) {
  if (t == transform_) return;
  transform_ = t;
  notify(ViewChange::Frame);
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  Rect f = frame();
  f.size = sizeThatFits(f.size);
  setFrame(f);
}

void View::boundsSizeChanged(Size oldSize) {
  if (autoresizesSubviews_) {
    Size now = bounds().size;
    // Copy: a subview's own hooks may rearrange the list.
    auto subs = subviews_;
    for (auto& s : subs) s->autoresize(oldSize, now);
  }
  // Layout is requested even when autoresizing is off.
  setNeedsLayout();
}

// The size change of each axis is shared among its flexible parts in
// proportion to their current lengths (equally when they are all zero).
void View::autoresize(Size oldSuper, Size newSuper) {
  unsigned m = autoresizingMask_;
  if (m == None) return;
  Rect f = frame();
  auto axis = [](double& pos, double& len, double oldS, double newS, bool flexMin, bool flexLen, bool flexMax) {
    // Example: superview width 300 to 400, view x 50 width 100 with flexible left margin and
    // width: total 50 + 100 = 150, so x gains 100·50/150 ≈ 33.3 and width 100·100/150 ≈ 66.7,
    // keeping the right margin at 150.
    double delta = newS - oldS;
    if (delta == 0) return;
    int n = int(flexMin) + int(flexLen) + int(flexMax);
    if (n == 0) return;
    double minMargin = pos;
    double maxMargin = oldS - pos - len;
    double total = (flexMin ? minMargin : 0) + (flexLen ? len : 0) + (flexMax ? maxMargin : 0);
    double dMin, dLen;
    if (total > 0) {
      dMin = flexMin ? delta * minMargin / total : 0;
      dLen = flexLen ? delta * len / total : 0;
    } else {
      dMin = flexMin ? delta / n : 0;
      dLen = flexLen ? delta / n : 0;
    }
    pos += dMin;
    // Lengths stop at zero when the superview shrinks.
    len = std::max(0.0, len + dLen);
  };
  double x = f.x(), w = f.width(), y = f.y(), h = f.height();
  axis(x, w, oldSuper.width, newSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
  axis(y, h, oldSuper.height, newSuper.height, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
  Rect nf{x, y, w, h};
  if (!(nf == f)) setFrame(nf);
}

// ---- Appearance

bool View::isHidden() const { return layer_->hidden_; }

void View::setHidden(bool hidden) {
  if (hidden == layer_->hidden_) return;
  layer_->hidden_ = hidden;
  notify(ViewChange::Hidden);
}

double View::alpha() const { return layer_->opacity_; }

void View::setAlpha(double a) {
  // NaN becomes fully transparent; anything else is clamped to 0…1.
  a = std::isnan(a) ? 0 : std::clamp(a, 0.0, 1.0);
  if (a == layer_->opacity_) return;
  layer_->opacity_ = a;
  notify(ViewChange::Alpha);
}

const std::optional<Color>& View::backgroundColor() const { return layer_->background_; }

void View::setBackgroundColor(std::optional<Color> c) {
  if (c == layer_->background_) return;
  layer_->background_ = c;
  notify(ViewChange::BackgroundColor);
}

bool View::clipsToBounds() const { return layer_->masksToBounds_; }

void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode m) {
  if (m == contentMode_) return;
  contentMode_ = m;
  notify(ViewChange::Appearance);
}

void View::setUserInteractionEnabled(bool e) {
  if (e == userInteractionEnabled_) return;
  userInteractionEnabled_ = e;
  notify(ViewChange::Appearance);
}

// ---- Hierarchy

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // Only a root that is itself a Window counts; a view in a detached tree has no window.
  return v->isWindow() ? static_cast<Window*>(const_cast<View*>(v)) : nullptr;
}

bool View::isOnScreen() const {
  Window* w = window();
  // A view in a hidden window counts as off screen.
  return w && !w->isHidden();
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // Starts at the view itself, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

View* View::viewWithTag(long tag) {
  // Depth-first with this view first: the first match in subview order wins.
  if (tag_ == tag) return this;
  for (auto& s : subviews_) {
    if (View* v = s->viewWithTag(tag)) return v;
  }
  return nullptr;
}

void View::addSubview(View* view) { insertAt(view, subviews_.size()); }

void View::insertSubview(View* view, size_t index) { insertAt(view, index); }

void View::insertSubviewAbove(View* view, View* sibling) {
  if (!view || view == sibling) return;
  const size_t index = indexBeside(subviews_, view, sibling, true);
  // An existing subview is only moved; any other view goes through the full insertion with its
  // hooks.
  view->superview_ == this ? reorder(view, index) : insertAt(view, index);
}

void View::insertSubviewBelow(View* view, View* sibling) {
  if (!view || view == sibling) return;
  const size_t index = indexBeside(subviews_, view, sibling, false);
  view->superview_ == this ? reorder(view, index) : insertAt(view, index);
}

void View::bringSubviewToFront(View* view) {
  // Once reorder takes the view out, size - 1 is the end of the list.
  if (view && view->superview_ == this) reorder(view, subviews_.size() - 1);
}

void View::sendSubviewToBack(View* view) {
  if (view && view->superview_ == this) reorder(view, 0);
}

void View::exchangeSubviews(size_t i, size_t j) {
  if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
  std::swap(subviews_[i], subviews_[j]);
  notify(ViewChange::Subviews);
}

// Moves an existing subview to `index` of the list without it.
void View::reorder(View* view, size_t index) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const Ref<View>& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  size_t from = size_t(it - subviews_.begin());
  // Holds the subview while it is out of the list, as erase drops the list's reference.
  Ref<View> keep = *it;
  subviews_.erase(it);
  // The index counts in the list without the view and is clamped to its end.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + long(index), keep);
  // A move back to the same place notifies nothing.
  if (from != index) notify(ViewChange::Subviews);
}

void View::insertAt(View* view, size_t index) {
  if (!view) return;
  // Would make a cycle in the tree.
  if (view == this || isDescendantOfView(view)) {
    throw InvalidArgumentException("a view cannot be added to itself or to one of its subviews");
  }
  if (view->superview_ == this) {
    // Re-adding moves it, as on the platform.
    reorder(view, index >= subviews_.size() ? subviews_.size() : index);
    return;
  }
  // Holds the view while detach drops its old superview's reference.
  Ref<View> keep(view);
  Window* oldWindow = view->window();
  Window* newWindow = window();
  // Compares the view's own on-screen state before the move with this view's, which it takes on.
  withAppearance(view, view->isOnScreen(), isOnScreen(), [&] {
    // The first responder inside resigns only when the view leaves every window; moving between
    // windows keeps it.
    if (oldWindow != newWindow && !newWindow) view->resignFirstResponderInSubtree();
    if (view->superview_) view->detach();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->propagateWillMoveToWindow(newWindow);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), keep);
    view->superview_ = this;
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->propagateDidMoveToWindow();
    didAddSubview(view);
    notify(ViewChange::Subviews);
    view->notify(ViewChange::Superview);
  });
  // Lays out this view's subviews again at the next pass.
  setNeedsLayout();
}

// Takes the view out of its superview's list (no appearance calls, no hooks
// of the view itself).
void View::detach() {
  View* parent = superview_;
  if (!parent) return;
  parent->willRemoveSubview(this);
  auto& subs = parent->subviews_;
  auto it = std::find_if(subs.begin(), subs.end(), [this](const Ref<View>& s) { return s.get() == this; });
  // Cleared before the erase, which may drop the list's last reference to the view.
  superview_ = nullptr;
  Ref<View> keep(this);
  if (it != subs.end()) subs.erase(it);
  parent->notify(ViewChange::Subviews);
  parent->setNeedsLayout();
}

void View::removeFromSuperview() {
  if (!superview_) return;
  Ref<View> keep(this);
  Window* oldWindow = window();
  // Always treated as going off screen; controllers get appearance calls only when the view was on
  // screen.
  withAppearance(this, isOnScreen(), false, [&] {
    resignFirstResponderInSubtree();
    willMoveToSuperview(nullptr);
    if (oldWindow) propagateWillMoveToWindow(nullptr);
    detach();
    didMoveToSuperview();
    if (oldWindow) propagateDidMoveToWindow();
    notify(ViewChange::Superview);
  });
}

void View::propagateWillMoveToWindow(Window* w) {
  // Top down: each view hears willMoveToWindow before its subviews, and the did pass runs in the
  // same order.
  willMoveToWindow(w);
  for (auto& s : subviews_) s->propagateWillMoveToWindow(w);
}

void View::propagateDidMoveToWindow() {
  didMoveToWindow();
  for (auto& s : subviews_) s->propagateDidMoveToWindow();
}

void View::resignFirstResponderInSubtree() {
  auto* fr = dynamic_cast<View*>(Responder::firstResponder());
  // Only a first responder that is a View inside this subtree is asked, and it may refuse.
  if (fr && fr->isDescendantOfView(this)) fr->resignFirstResponder();
}

bool View::endEditing(bool force) {
  auto* fr = dynamic_cast<View*>(Responder::firstResponder());
  // No first responder inside this view: nothing to end, true.
  if (!fr || !fr->isDescendantOfView(this)) return true;
  if (fr->resignFirstResponder()) return true;
  if (!force) return false;
  // Takes the status away even from a responder that refused.
  forceResignFirstResponder();
  return true;
}

// ---- Layout

void View::setNeedsLayout() {
  // A view already queued is not queued twice.
  if (needsLayout_) return;
  needsLayout_ = true;
  pendingLayout().emplace_back(this);
  if (gLayoutScheduled) return;
  // One request serves every queued view; the flag blocks a second one until layoutPendingViews
  // clears it.
  gLayoutScheduled = true;
  RunLoop::main().performAfterDelay(&gLayoutTarget, "layout", nullptr, 0, [] { layoutPendingViews(); },
                                    {RunLoop::kCommonModes});
}

void View::layoutPendingViews() {
  // Cleared first, so a view marked during this pass can schedule another request.
  gLayoutScheduled = false;
  // Layout may mark more views; keep going until nothing is left.
  for (int round = 0; round < 100 && !pendingLayout().empty(); ++round) {
    // The queue is taken whole, so views marked while laying out land in a fresh queue for the
    // next round; rounds stop at 100.
    auto pending = std::move(pendingLayout());
    // A moved-from vector is only valid, not surely empty; clearing makes it empty.
    pendingLayout().clear();
    for (auto& w : pending) {
      if (Ref<View> v = w.lock()) v->layoutIfNeeded();
    }
  }
}

void View::layoutIfNeeded() {
  Ref<View> keep(this);
  if (needsLayout_) {
    // Cleared before layoutSubviews, so a layoutSubviews that marks the view again queues it anew.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Every subview is visited, flagged or not; the copy survives layoutSubviews changing the list.
  auto subs = subviews_;
  for (auto& s : subs) s->layoutIfNeeded();
}

// ---- Coordinates

Point View::toSuperview(Point p) const {
  Rect b = bounds();
  Point c = center();
  // Example: bounds {0, 0, 100, 50} at center (200, 100) takes (10, 10) to (-40, -15) from the
  // center, then to (160, 85).
  Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
  if (!transform_.isIdentity()) local = transform_.apply(local);
  return {c.x + local.x, c.y + local.y};
}

Point View::fromSuperview(Point p) const {
  Rect b = bounds();
  Point c = center();
  Point local{p.x - c.x, p.y - c.y};
  if (!transform_.isIdentity()) local = transform_.inverted().apply(local);
  // The inverse of toSuperview: undoes the center, then the transform, then adds back the bounds
  // origin and half size.
  return {local.x + b.x() + b.width() / 2, local.y + b.y() + b.height() / 2};
}

// Screen coordinates: through every ancestor, the root's frame included.
Point View::toScreen(Point p) const {
  for (const View* v = this; v; v = v->superview_) p = v->toSuperview(p);
  return p;
}

Point View::fromScreen(Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  // Applied from the root down, the reverse order of toScreen.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

namespace {

// The view whose coordinates "null" stands for: the window, else the root.
const View* coordinateRoot(const View* v) {
  // Walks to the topmost ancestor, whatever its kind.
  const View* r = v;
  while (r->superview()) r = r->superview();
  return r;
}

}  // namespace

Point View::convertPointToView(Point p, const View* view) const {
  // Both conversions pass through screen space, so the two views need no common ancestor.
  Point s = toScreen(p);
  if (view) return view->fromScreen(s);
  const View* root = coordinateRoot(this);
  return root->fromScreen(s);
}

Point View::convertPointFromView(Point p, const View* view) const {
  const View* source = view ? view : coordinateRoot(this);
  return fromScreen(source->toScreen(p));
}

Rect View::convertRectToView(Rect r, const View* view) const {
  Point a = convertPointToView({r.minX(), r.minY()}, view);
  Point b = convertPointToView({r.maxX(), r.maxY()}, view);
  // With no transform on this view two corners are enough; otherwise all four are converted and
  // their bounding box returned.
  if (transform_.isIdentity()) return Rect{a.x, a.y, b.x - a.x, b.y - a.y}.standardized();
  Point c = convertPointToView({r.maxX(), r.minY()}, view);
  Point d = convertPointToView({r.minX(), r.maxY()}, view);
  return Rect{a, {}}.unionWith(Rect{b, {}}).unionWith(Rect{c, {}}).unionWith(Rect{d, {}});
}

Rect View::convertRectFromView(Rect r, const View* view) const {
  const View* source = view ? view : coordinateRoot(this);
  Point a = convertPointFromView({r.minX(), r.minY()}, source);
  Point b = convertPointFromView({r.maxX(), r.maxY()}, source);
  Point c = convertPointFromView({r.maxX(), r.minY()}, source);
  Point d = convertPointFromView({r.minX(), r.maxY()}, source);
  return Rect{a, {}}.unionWith(Rect{b, {}}).unionWith(Rect{c, {}}).unionWith(Rect{d, {}});
}

// ---- Touches

bool View::pointInside(Point p, Event*) const { return bounds().contains(p); }

std::string View::describe() const {
  std::string d = className();
  if (tag() != 0) d += " (tag " + std::to_string(tag()) + ")";
  return d;
}

std::string View::whyUnreachableAt(Point p, const std::string& where,
                                   const std::function<bool(View* hit)>& reaches) const {
  // Answers an empty string when the hit test reaches the view, else the reason, phrased to follow
  // the view's name.
  const View* root = this;
  for (const View* v = this; v; v = v->superview()) {
    std::string who = v == this ? std::string("is") : "is inside " + v->describe() + ", which is";
    if (v->isHidden()) return who + " hidden";
    // The same 0.01 alpha cut-off as hitTest.
    if (v->alpha() < 0.01) return who + " transparent";
    if (!v->isUserInteractionEnabled()) return who + " not taking touches";
    root = v;
  }
  if (bounds().isEmpty()) return "has an empty frame";
  for (const View* v = this; v->superview(); v = v->superview()) {
    const View* s = v->superview();
    // Each ancestor's bounds are checked nearest first, since hitTest stops at an ancestor whose
    // pointInside fails.
    if (!s->bounds().contains(convertPointToView(p, s))) return "has its point " + where + " outside " + s->describe();
  }
  // The hit test starts from the topmost ancestor found above.
  View* hit = const_cast<View*>(root)->hitTest(convertPointToView(p, root), nullptr);
  if (reaches(hit)) return {};
  if (!hit) return "is not hit " + where;
  return "is covered " + where + " by " + hit->describe();
}

View* View::hitTest(Point p, Event* event) {
  // Hidden, interaction-disabled or nearly transparent views are skipped with all their subviews.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (!pointInside(p, event)) return nullptr;
  // Last subview first: the one added last lies in front and wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* s = it->get();
    if (View* hit = s->hitTest(s->fromSuperview(p), event)) return hit;
  }
  return this;
}

// ---- Gestures

void View::addGestureRecognizer(GestureRecognizer* g) {
  if (!g) return;
  if (g->view_ == this) return;
  // Holds the recognizer while its old view drops it from its list.
  Ref<GestureRecognizer> keep(g);
  if (g->view_) g->view_->removeGestureRecognizer(g);
  gestures_.push_back(keep);
  g->view_ = this;
}

void View::removeGestureRecognizer(GestureRecognizer* g) {
  auto it = std::find_if(gestures_.begin(), gestures_.end(), [g](const Ref<GestureRecognizer>& r) { return r.get() == g; });
  if (it == gestures_.end()) return;
  Ref<GestureRecognizer> keep = *it;
  gestures_.erase(it);
  g->view_ = nullptr;
}

// ---- Responder chain

Responder* View::nextResponder() const {
  // A view's controller comes before its superview in the chain.
  if (controller_) return controller_;
  return superview_;
}

}  // namespace kit
