/*
 * Implements lazy view loading, modal presentation and dismissal, and the bookkeeping behind the
 * appearance callbacks. Presenting and dismissing open a TransitionScope: will-calls fire at once
 * through beginAppearanceTransition, while endAppearanceTransition calls and completions queue in
 * the outermost open scope. They run when that scope is destroyed, either immediately or
 * kTransitionDuration later on the main run loop. A file-level registry of raw pointers records
 * each constructed controller for liveControllers, and gScope chains open scopes as a stack.
 */
#include "kit/ui/ViewController.h"

#include <algorithm>
#include <cstdio>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Device.h"
#include "kit/ui/InterfaceFile.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Screen.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

std::vector<ViewController*>& registry() {
  // Heap-allocated and never freed, so the registry stays valid during static destruction and
  // late-destroyed controllers can still erase themselves.
  static auto* r = new std::vector<ViewController*>();
  return *r;
}

// Innermost open scope; each scope keeps the previous one in outer_ and restores it when
// destroyed, so scopes must close in reverse order of opening.
ViewController::TransitionScope* gScope = nullptr;

void forEachController(View* root, const std::function<void(ViewController*)>& fn) {
  if (!root) return;
  // Controllers are gathered as Refs before any callback runs, so a callback that reshapes the
  // tree or releases a controller cannot disturb the walk. The walk is pre-order: a root with
  // controller A and a subview with controller B gives fn(A), then fn(B).
  std::vector<Ref<ViewController>> found;
  std::function<void(View*)> walk = [&](View* v) {
    if (ViewController* c = v->viewController()) found.emplace_back(c);
    for (const auto& s : v->subviews()) walk(s.get());
  };
  walk(root);
  for (auto& c : found) fn(c.get());
}

}  // namespace

// ---- TransitionScope

ViewController::TransitionScope::TransitionScope(bool animated) : outer_(gScope), animated_(animated) {
  gScope = this;
}

ViewController::TransitionScope* ViewController::TransitionScope::current() { return gScope; }

void ViewController::TransitionScope::deferEnd(ViewController* controller) {
  if (!controller) return;
  // Nested scopes forward to the outermost one, so the ends and completions of an inner transition
  // follow the outer scope's timing.
  if (outer_) return outer_->deferEnd(controller);
  // The generation is recorded so the end is skipped if the controller begins another transition
  // before this one runs.
  ends_.push_back({Ref<ViewController>(controller), controller->appearanceGeneration_});
}

void ViewController::TransitionScope::addCompletion(std::function<void()> fn) {
  if (!fn) return;
  if (outer_) return outer_->addCompletion(std::move(fn));
  completions_.push_back(std::move(fn));
}

ViewController::TransitionScope::~TransitionScope() {
  gScope = outer_;
  if (outer_) return;
  // The lists are moved into the closure so it can outlive the scope when it is scheduled for
  // later.
  auto run = [ends = std::move(ends_), completions = std::move(completions_)] {
    for (const auto& p : ends) {
      // Example: a disappearance deferred at generation 3 is skipped if the controller began
      // appearing meanwhile (generation 4), so no stale viewDidDisappear is made.
      if (p.controller->appearanceGeneration_ == p.generation) p.controller->endAppearanceTransition();
    }
    for (const auto& fn : completions) fn();
  };
  if (animated_) {
    // Provides a stable address to pass as the target of the delayed call.
    static const int target = 0;
    RunLoop::main().performAfterDelay(&target, "transition", nullptr, kTransitionDuration, std::move(run),
                                      {RunLoop::kCommonModes});
  } else {
    run();
  }
}

// ---- Life

ViewController::ViewController() { registry().push_back(this); }

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) { registry().push_back(this); }

// Clears the back-pointers that the view and the presented controller hold to this object, so
// neither is left pointing at it.
ViewController::~ViewController() {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

std::vector<Ref<ViewController>> ViewController::liveControllers() {
  std::vector<Ref<ViewController>> out;
  for (ViewController* c : registry()) {
    // Only controllers that tryRetain accepts are listed. Once the Ref in out holds the
    // controller, release balances the trial retain.
    if (c->tryRetain()) {
      out.emplace_back(c);
      c->release();
    }
  }
  return out;
}

// ---- The view

View* ViewController::view() {
  // loadingView_ guards against re-entry: a view() call made from loadView or the interface file's
  // builder before the view is set returns null instead of recursing. Done resets the flag on any
  // exit.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{loadingView_};
    loadView();
    if (!view_) {
      // A builder that did not connect the view: carry on with a plain one.
      std::fprintf(stderr, "kit: interface file \"%s\" did not set the view of its owner\n", nibName_.c_str());
      setView(View::view(Screen::mainScreen().applicationFrame()).get());
    }
    // Still inside the guard, but view_ is set by now, so view() called from viewDidLoad returns
    // it.
    viewDidLoad();
  }
  return view_.get();
}

void ViewController::setView(View* view) {
  // Setting the same view again is a no-op and does not briefly unlink view->controller_.
  if (view_.get() == view) return;
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  view_ = view;
  if (view) {
    // A view belongs to one controller.
    if (view->controller_ && view->controller_ != this) view->controller_->view_ = nullptr;
    view->controller_ = this;
  }
}

void ViewController::loadView() {
  if (!nibName_.empty()) {
    InterfaceFile::load(nibName_, this);
    // An interface file that connects no view falls through to the plain application-frame view.
    if (view_) return;
  }
  setView(View::view(Screen::mainScreen().applicationFrame()).get());
}

// ---- Rotation

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  return Application::sharedApplication()->statusBarOrientation();
}

// ---- Items

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  // Creates the navigation item if needed, so it always carries the latest title.
  navigationItem()->setTitle(title_);
}

NavigationItem* ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = Ref<NavigationItem>(new NavigationItem(title_));
  return navigationItem_.get();
}

void ViewController::setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
  toolbarItems_ = std::move(items);
  NavigationController* nav = navigationController();
  // Only the top controller of its navigation controller updates the toolbar; otherwise the items
  // are just stored.
  if (nav && nav->topViewController() == this) nav->toolbar()->setItems(toolbarItems_, animated);
}

// The animated flag is ignored; only the state and the edit button's title and style change.
void ViewController::setEditing(bool editing, bool) {
  editing_ = editing;
  if (editButton_) {
    editButton_->setTitle(editing ? "Done" : "Edit");
    editButton_->setStyle(editing ? BarButtonItem::Style::Done : BarButtonItem::Style::Bordered);
  }
}

BarButtonItem* ViewController::editButtonItem() {
  if (!editButton_) {
    editButton_ = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Edit);
    editButton_->setTitle(editing_ ? "Done" : "Edit");
    // The button's action holds the controller weakly, since the controller owns the button.
    WeakRef<ViewController> weak(this);
    editButton_->setTarget("toggleEditing", [weak](BarButtonItem&) {
      if (Ref<ViewController> self = weak.lock()) self->setEditing(!self->isEditing(), true);
    });
  }
  return editButton_.get();
}

// ---- Containment

NavigationController* ViewController::navigationController() const {
  // A NavigationController searching from itself skips itself and finds an enclosing one.
  for (const ViewController* c = this; c; c = c->parent_) {
    if (auto* nav = dynamic_cast<NavigationController*>(const_cast<ViewController*>(c))) {
      if (nav != this) return nav;
    }
  }
  return nullptr;
}

Responder* ViewController::nextResponder() const {
  if (view_ && view_->superview()) return view_->superview();
  if (parent_) return parent_;
  return presenting_;
}

// ---- Appearance

bool ViewController::isHiddenOnlyWithItsWindow() const {
  // False when the view is not loaded or not in a window.
  Window* window = isViewLoaded() ? view_->window() : nullptr;
  return window && window->isHidden();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // A repeated begin in the same direction is ignored, so will-calls are never doubled. The
    // generation bump voids any pending deferred end.
    if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing) return;
    appearance_ = AppearanceState::Appearing;
    ++appearanceGeneration_;
    appearingAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing) return;
    appearance_ = AppearanceState::Disappearing;
    ++appearanceGeneration_;
    appearingAnimated_ = animated;
    viewWillDisappear(animated);
  }
}

void ViewController::endAppearanceTransition() {
  // Ending from a settled state does nothing, so duplicate ends are harmless. The did-call reuses
  // the animated flag from the begin.
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(appearingAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(appearingAnimated_);
  }
}

// ---- Modal presentation

Rect ViewController::presentationFrame(ViewController* controller, Window* window) const {
  // The application frame in the window's coordinates, within the window.
  Rect app = Screen::mainScreen().applicationFrame().offsetBy(-window->frame().x(), -window->frame().y());
  // Example: an application frame of (0,20,320,460) in a window at the origin with bounds 320x480
  // gives the area (0,20,320,460).
  Rect area = app.intersection(window->bounds());
  if (area.isEmpty()) area = window->bounds();
  if (!Device::currentDevice().isPad()) return area;
  switch (controller->modalPresentationStyle()) {
    case ModalPresentationStyle::FormSheet: {
      // Example: an area of 768x1004 at (0,20) gives a 540x620 sheet at x=384-270=114,
      // y=522-310=212.
      double w = std::min(kFormSheetWidth, area.width());
      double h = std::min(kFormSheetHeight, area.height());
      return {area.midX() - w / 2, area.midY() - h / 2, w, h};
    }
    case ModalPresentationStyle::PageSheet: {
      // Width is capped at 768, centred, with the area's full height.
      double w = std::min(768.0, area.width());
      return {area.midX() - w / 2, area.y(), w, area.height()};
    }
    default:
      return area;
  }
}

namespace {

// Whether the presenter stays visible under what it presents.
bool coversPresenter(const ViewController* presented) {
  // On a tablet, sheet styles leave the presenter visible, so it gets no appearance calls.
  if (!Device::currentDevice().isPad()) return true;
  auto s = presented->modalPresentationStyle();
  return s == ViewController::ModalPresentationStyle::FullScreen ||
         s == ViewController::ModalPresentationStyle::CurrentContext;
}

}  // namespace

void ViewController::presentViewController(ViewController* controller, bool animated, Completion completion) {
  if (!controller) return;
  // Refused when this controller already presents one, the target is already presented, or the
  // target is this controller.
  if (presented_ || controller->presenting_ || controller == this) {
    std::fprintf(stderr, "kit: refused to present a controller while a presentation is in place\n");
    return;
  }
  // Keeps the target alive for the rest of this call.
  Ref<ViewController> keep(controller);
  Window* window = nullptr;
  if (isViewLoaded()) window = view_->window();
  if (!window) window = Application::sharedApplication()->keyWindow();

  presented_ = controller;
  controller->presenting_ = this;
  // Opened after the links are set, so covered controllers hear their will-calls now and their
  // did-calls when the scope closes.
  TransitionScope scope(animated);
  bool covers = coversPresenter(controller);
  std::vector<Ref<ViewController>> covered;
  if (covers && isViewLoaded()) {
    forEachController(view_.get(), [&](ViewController* c) {
      c->beginAppearanceTransition(false, animated);
      covered.emplace_back(c);
    });
  }
  // May load the presented view and run its viewDidLoad after the covered will-calls.
  View* v = controller->view();
  // With no window, the links are still set but the view is not placed anywhere.
  if (window) {
    v->setFrame(presentationFrame(controller, window));
    window->addSubview(v);
  }
  for (auto& c : covered) scope.deferEnd(c.get());
  if (completion) scope.addCompletion(std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  if (presented_) return dismissPresented(animated, std::move(completion));
  if (presenting_) {
    Ref<ViewController> presenter(presenting_);
    return presenter->dismissPresented(animated, std::move(completion));
  }
  // A child of a presented container dismisses the container.
  for (ViewController* p = parent_; p; p = p->parent_) {
    if (p->presenting_) {
      Ref<ViewController> presenter(p->presenting_);
      return presenter->dismissPresented(animated, std::move(completion));
    }
  }
}

void ViewController::dismissPresented(bool animated, Completion completion) {
  // Holds the presented controller alive after presented_ is cleared below.
  Ref<ViewController> gone = presented_;
  if (!gone) return;
  Ref<ViewController> keep(this);
  // Whatever the presented controller shows goes first, without animation.
  if (gone->presented_) gone->dismissPresented(false, {});
  TransitionScope scope(animated);
  // The one going away hears of it first, then the one uncovered.
  if (gone->isViewLoaded() && gone->view_->isOnScreen()) {
    forEachController(gone->view_.get(), [&](ViewController* c) {
      c->beginAppearanceTransition(false, animated);
      scope.deferEnd(c);
    });
  }
  bool covered = coversPresenter(gone.get());
  std::vector<Ref<ViewController>> uncovered;
  // The presenter's tree hears of appearing only if the sheet covered it and it is on screen.
  if (covered && isViewLoaded() && view_->isOnScreen()) {
    forEachController(view_.get(), [&](ViewController* c) {
      c->beginAppearanceTransition(true, animated);
      uncovered.emplace_back(c);
    });
  }
  if (gone->isViewLoaded()) gone->view_->removeFromSuperview();
  gone->presenting_ = nullptr;
  presented_ = nullptr;
  // Deferred after the view is removed and the links are cleared, so the did-calls see the final
  // state.
  for (auto& c : uncovered) scope.deferEnd(c.get());
  if (completion) scope.addCompletion(std::move(completion));
}

}  // namespace kit
