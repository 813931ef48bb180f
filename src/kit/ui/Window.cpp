/*
 * Tracks every live window in a registry that is never freed, and keeps the alert window, made on
 * first use. Showing or hiding a window runs appearance transitions for every view controller in
 * its tree. The responder chain ends at the application. A single touch is routed from a point to
 * the view hit there. touchBegin sets touch_ and touchView_, move and end update the touch, and
 * deliver clears both on Ended or Cancelled before calling the target.
 */
#include "kit/ui/Window.h"

#include <algorithm>

#include "kit/foundation/Clock.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"

namespace kit {
namespace {

// Both outlive every window: they are never destroyed.
std::vector<Window*>& registry() {
  // Holds raw pointers: the constructor adds each window and the destructor removes it, so the
  // list is in creation order.
  static auto* r = new std::vector<Window*>();
  return *r;
}

Ref<Window>& alertWindowRef() {
  static auto* w = new Ref<Window>();
  return *w;
}

}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(Rect frame) : View(frame) {
  layer()->hidden_ = true;  // windows start hidden
  registry().push_back(this);
}

Window::~Window() {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

bool Window::anyShownAboveAlerts() {
  for (const Ref<Window>& w : allWindows())
    if (!w->isHidden() && w->windowLevel() > kLevelAlert) return true;
  return false;
}

std::vector<Ref<Window>> Window::allWindows() {
  std::vector<Ref<Window>> out;
  for (Window* w : registry()) {
    // Windows for which tryRetain fails are left out. The extra hold it takes is released once the
    // Ref made from the window has its own.
    if (w->tryRetain()) {
      out.emplace_back(w);
      w->release();
    }
  }
  return out;
}

Window* Window::alertWindow() {
  auto& w = alertWindowRef();
  // Made once and kept by the static Ref, so the same window is answered on every later call.
  if (!w) {
    w = Ref<Window>(new Window());
    w->setWindowLevel(kLevelAlert);
  }
  return w.get();
}

void Window::setWindowLevel(double level) {
  if (level == level_) return;
  level_ = level;
  notify(ViewChange::Appearance);
}

bool Window::isKeyWindow() const { return Application::sharedApplication()->keyWindow() == this; }

void Window::makeKeyWindow() { Application::sharedApplication()->setKeyWindow(this); }

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  // Controllers are collected before the change so each hears beginAppearanceTransition before the
  // view changes. Their ends are deferred to the scope, which copies the animated flag of any
  // enclosing transition, or is unanimated when there is none.
  std::vector<Ref<ViewController>> controllers;
  std::function<void(View*)> collect = [&](View* v) {
    if (ViewController* c = v->viewController()) controllers.emplace_back(c);
    for (const auto& s : v->subviews()) collect(s.get());
  };
  collect(this);
  ViewController::TransitionScope* outer = ViewController::TransitionScope::current();
  ViewController::TransitionScope scope(outer ? outer->animated() : false);
  for (auto& c : controllers) c->beginAppearanceTransition(!hidden, false);
  View::setHidden(hidden);
  // A window that is hidden cannot stay key, so key status is cleared after it hides.
  if (hidden && isKeyWindow()) Application::sharedApplication()->setKeyWindow(nullptr);
  for (auto& c : controllers) scope.deferEnd(c.get());
}

void Window::setRootViewController(ViewController* controller) {
  if (root_.get() == controller) return;
  Ref<ViewController> old = root_;
  root_ = controller;
  // The old root's view is removed only while it is still a direct subview of this window.
  if (old && old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
  if (controller) {
    View* v = controller->view();
    // Screen coordinates equal this window's when it covers the screen from its origin.
    Rect app = Screen::mainScreen().applicationFrame().intersection(frame());
    // The view gets the part of the application frame this window covers, in window coordinates.
    // For example, an application frame of (0,20,320,460) and a window frame of (0,0,320,480) give
    // (0,20,320,460). A window that lies wholly off that frame gets its bounds instead.
    v->setFrame(app.isEmpty() ? bounds() : app.offsetBy(-frame().x(), -frame().y()));
    addSubview(v);
  }
}

ViewController* Window::rotationController() const {
  if (root_) return root_.get();
  for (const auto& s : subviews()) {
    if (ViewController* c = s->viewController()) return c;
  }
  return nullptr;
}

Responder* Window::nextResponder() const { return Application::sharedApplication(); }

// ---- Touches

View* Window::touchBegin(Point p, int tapCount) {
  // A new touch first cancels an unfinished one, so the earlier view receives touchesCancelled.
  if (touch_) touchCancel();
  Ref<View> hit(hitTest(convertPointFromView(p, this), nullptr));
  // A miss leaves no touch active, so later move and end calls do nothing.
  if (!hit) return nullptr;
  touchView_ = hit;
  touch_ = Ref<Touch>(new Touch(this, hit.get(), p, tapCount));
  deliver(Touch::Phase::Began);
  return hit.get();
}

void Window::touchMove(Point p) {
  if (!touch_) return;
  touch_->update(p, Touch::Phase::Moved);
  deliver(Touch::Phase::Moved);
}

void Window::touchEnd(Point p) {
  if (!touch_) return;
  touch_->update(p, Touch::Phase::Ended);
  deliver(Touch::Phase::Ended);
}

void Window::touchEnd() {
  if (!touch_) return;
  // Ends the touch at its last known location.
  touchEnd(touch_->locationInView(nullptr));
}

void Window::touchCancel() {
  if (!touch_) return;
  touch_->update(touch_->locationInView(nullptr), Touch::Phase::Cancelled);
  deliver(Touch::Phase::Cancelled);
}

View* Window::tap(Point p, int tapCount) {
  View* hit = touchBegin(p, tapCount);
  touchEnd(p);
  return hit;
}

void Window::deliver(Touch::Phase phase) {
  // Local copies keep the touch and its view alive after the members are cleared. Clearing first
  // lets the target's handler begin a new touch without that new one being wiped out here.
  Ref<Touch> t = touch_;
  Ref<View> target = touchView_;
  Touches touches{t};
  Ref<Event> event(new Event(touches, Clock::monotonic()));
  bool last = phase == Touch::Phase::Ended || phase == Touch::Phase::Cancelled;
  if (last) {
    touch_ = nullptr;
    touchView_ = nullptr;
  }
  if (!target) return;
  switch (phase) {
    case Touch::Phase::Began:
      target->touchesBegan(touches, event.get());
      break;
    case Touch::Phase::Moved:
    case Touch::Phase::Stationary:
      target->touchesMoved(touches, event.get());
      break;
    case Touch::Phase::Ended:
      target->touchesEnded(touches, event.get());
      break;
    case Touch::Phase::Cancelled:
      target->touchesCancelled(touches, event.get());
      break;
  }
}

}  // namespace kit
