#include "kit/gtk/DesktopGestures.h"

#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <vector>

#include "kit/gtk/InputRouter.h"
#include "kit/gtk/MainContextHost.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"

namespace kit::gtk {
namespace {

bool from(GdkEvent* event, GdkInputSource source) {
  GdkDevice* device = gdk_event_get_source_device(event);
  return device && gdk_device_get_source(device) == source;
}

WebView* pageAt(View* hit) {
  for (View* v = hit; v; v = v->superview())
    if (auto* page = dynamic_cast<WebView*>(v)) return page;
  return nullptr;
}

// Offers a tap or swipe to the recognisers of what is under `p` and its ancestors, nearest first.
template <class R, class Try>
bool offer(Window& window, Point p, Try attempt) {
  for (Ref<View> v(window.hitTest(p, nullptr)); v; v = Ref<View>(v->superview())) {
    const auto recognizers = v->gestureRecognizers();
    for (const auto& g : recognizers) {
      auto* r = dynamic_cast<R*>(g.get());
      if (r && r->isEnabled() && attempt(*r, r->view() ? r->view()->convertPointFromView(p, nullptr) : p)) return true;
    }
  }
  return false;
}

bool tapWith(Window& window, Point p, size_t fingers) {
  return offer<TapGestureRecognizer>(window, p,
                                     [&](TapGestureRecognizer& t, Point at) { return t.tap(at, fingers, 1); });
}

bool swipeWith(Window& window, Point p, Point travel, size_t fingers) {
  if (std::max(std::fabs(travel.x), std::fabs(travel.y)) < InputRouter::kSwipeDistance) return false;
  SwipeGestureRecognizer::Direction d;
  if (std::fabs(travel.x) >= std::fabs(travel.y))
    d = travel.x > 0 ? SwipeGestureRecognizer::Right : SwipeGestureRecognizer::Left;
  else
    d = travel.y > 0 ? SwipeGestureRecognizer::Down : SwipeGestureRecognizer::Up;
  return offer<SwipeGestureRecognizer>(window, p,
                                       [&](SwipeGestureRecognizer& s, Point at) { return s.swipe(d, fingers, at); });
}

bool atTop(const ScrollView& sv) { return sv.contentOffset().y <= sv.minimumContentOffset().y + 0.5; }

// ---- Pulling a page past its top: kit's side, run in order through deliver().

Ref<ScrollView> gPulled;

void pullBy(double down) {
  if (!gPulled) return;
  gPulled->dragBy({0, down});
  // Pushed back to the top: the pull is over and nothing happens.
  if (gPulled && gPulled->contentOffset().y >= gPulled->minimumContentOffset().y) {
    Ref<ScrollView> sv = gPulled;
    gPulled = nullptr;
    sv->endDragging();
  }
}

void startPull(Ref<ScrollView> sv, double down) {
  if (gPulled || !sv || down <= 0 || !atTop(*sv) || !sv->beginDragging()) return;
  gPulled = sv;
  pullBy(down);
}

void releasePull() {
  if (!gPulled) return;
  Ref<ScrollView> sv = gPulled;
  gPulled = nullptr;
  sv->endDragging();
}

// ---- A touchpad's two-finger scroll over a page, from its first event to its stop.

struct TouchpadScroll {
  bool active = false;
  Ref<Window> window;
  Point at;
  Point travel;  // the fingers' travel, in pixels
  // Whether the page could follow a sideways scroll when the fingers went down.
  bool pageCouldGoLeft = false, pageCouldGoRight = false;
};
TouchpadScroll gScroll;

void touchpadScroll(Ref<Window> window, Point p, double dx, double dy, bool stop) {
  Ref<WebView> page(pageAt(window->hitTest(p, nullptr)));
  ScrollView* sv = page ? page->scrollView() : nullptr;
  if (!gScroll.active && !stop) {
    gScroll = TouchpadScroll{true, window, p, {}, false, false};
    if (sv) {
      gScroll.pageCouldGoLeft = sv->contentOffset().x > sv->minimumContentOffset().x + 0.5;
      gScroll.pageCouldGoRight = sv->contentOffset().x < sv->maximumContentOffset().x - 0.5;
    }
  }
  // Fingers moving down scroll up (dy < 0): past the top that pulls the page down.
  const double down = -dy * DesktopGestures::kPixelsPerScrollUnit;
  if (gPulled)
    pullBy(down);
  else if (sv && !stop && std::fabs(dy) > std::fabs(dx))
    startPull(Ref<ScrollView>(sv), down);
  if (!stop) {
    // The fingers' travel, read as the desktop's usual scrolling reads it (moving left scrolls
    // left); where the person chose natural scrolling the desktop has already turned it round.
    gScroll.travel.x += dx * DesktopGestures::kPixelsPerScrollUnit;
    gScroll.travel.y += dy * DesktopGestures::kPixelsPerScrollUnit;
    return;
  }
  const TouchpadScroll done = gScroll;
  gScroll = {};
  if (gPulled) {
    releasePull();
    return;
  }
  if (!done.active || !done.window || !page) return;
  const Point t = done.travel;
  const bool sideways = std::fabs(t.x) > 2 * std::fabs(t.y);
  const bool pageTookIt = t.x < 0 ? done.pageCouldGoLeft : done.pageCouldGoRight;
  if (sideways && !pageTookIt) swipeWith(*done.window, done.at, {t.x, 0}, 2);
}

// X11 reports no lift of the fingers (no scroll-stop event): there the scroll ends after a
// short quiet time, until the touchpad shows that it does report the lift.
bool gTouchpadReportsStop = false;
guint gQuietTimer = 0;
Ref<Window> gQuietWindow;
Point gQuietAt;

void endScrollWhenQuiet(Ref<Window> window, Point p, bool stop) {
  if (gQuietTimer) g_source_remove(gQuietTimer);
  gQuietTimer = 0;
  if (stop) gTouchpadReportsStop = true;
  if (stop || gTouchpadReportsStop) {
    gQuietWindow = nullptr;
    return;
  }
  gQuietWindow = window;
  gQuietAt = p;
  gQuietTimer = g_timeout_add(static_cast<guint>(DesktopGestures::kScrollQuietSeconds * 1000), [](gpointer) {
    gQuietTimer = 0;
    Ref<Window> w = gQuietWindow;
    gQuietWindow = nullptr;
    const Point at = gQuietAt;
    if (w) MainContextHost::deliver([w, at] { touchpadScroll(w, at, 0, 0, true); });
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// ---- Fingers on a touchscreen.

struct Finger {
  Point start, last;
};
struct Touches {
  Ref<Window> window;
  std::map<GdkEventSequence*, Finger> down;
  size_t most = 0;
  double began = 0;
  Point firstStart;
  Point travel;  // the fingers' average travel once lifted
};
Touches gTouches;

double now() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

void touchBegan(Ref<Window> window, GdkEventSequence* seq, Point p) {
  if (gTouches.down.empty()) {
    releasePull();
    gTouches = Touches{window, {}, 0, now(), p, {}};
  }
  gTouches.down[seq] = {p, p};
  gTouches.most = std::max(gTouches.most, gTouches.down.size());
  if (gTouches.down.size() > 1) releasePull();
}

void touchMoved(GdkEventSequence* seq, Point p) {
  auto it = gTouches.down.find(seq);
  if (it == gTouches.down.end()) return;
  const double step = p.y - it->second.last.y;
  it->second.last = p;
  if (gTouches.most != 1 || !gTouches.window) return;
  if (gPulled) {
    pullBy(step);
  } else if (p.y - it->second.start.y > InputRouter::kDragThreshold &&
             std::fabs(p.y - it->second.start.y) > std::fabs(p.x - it->second.start.x)) {
    Ref<WebView> page(pageAt(gTouches.window->hitTest(it->second.start, nullptr)));
    if (page && page->scrollView()) startPull(Ref<ScrollView>(page->scrollView()), p.y - it->second.start.y);
  }
}

void touchEnded(GdkEventSequence* seq, bool cancelled) {
  auto it = gTouches.down.find(seq);
  if (it == gTouches.down.end()) return;
  gTouches.travel.x += (it->second.last.x - it->second.start.x) / double(std::max<size_t>(gTouches.most, 1));
  gTouches.travel.y += (it->second.last.y - it->second.start.y) / double(std::max<size_t>(gTouches.most, 1));
  gTouches.down.erase(it);
  if (!gTouches.down.empty()) return;
  releasePull();
  Touches done = gTouches;
  gTouches = {};
  if (cancelled || done.most < 2 || !done.window) return;
  const Point t = done.travel;
  if (std::hypot(t.x, t.y) <= DesktopGestures::kTapTravel && now() - done.began <= DesktopGestures::kTapSeconds)
    tapWith(*done.window, done.firstStart, done.most);
  else
    swipeWith(*done.window, done.firstStart, t, done.most);
}

}  // namespace

bool DesktopGestures::swipe(Window& window, Point p, Point travel, size_t fingers) {
  return swipeWith(window, p, travel, fingers);
}

bool DesktopGestures::handle(GdkEvent* event) {
  Ref<Window> window;
  Point p;
  switch (event->type) {
    case GDK_SCROLL: {
      // A wheel's clicks, or a mouse's smooth wheel, are no fingers.
      if (event->scroll.direction != GDK_SCROLL_SMOOTH || !from(event, GDK_SOURCE_TOUCHPAD)) return false;
      if (!InputRouter::locate(event, window, p)) return false;
      double dx = 0, dy = 0;
      gdk_event_get_scroll_deltas(event, &dx, &dy);
      const bool stop = gdk_event_is_scroll_stop_event(event);
      // Scrolling on up at the page's top is the pull's alone: neither the page nor the scroll
      // view under the pointer moves with it.
      WebView* page = pageAt(window->hitTest(p, nullptr));
      const bool pull = gPulled || (page && page->scrollView() && !stop && dy < 0 && std::fabs(dy) > std::fabs(dx) &&
                                    atTop(*page->scrollView()));
      MainContextHost::deliver([window, p, dx, dy, stop] { touchpadScroll(window, p, dx, dy, stop); });
      endScrollWhenQuiet(window, p, stop);
      return pull;
    }
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      // The touchpad's three-finger tap arrives as its middle button.
      if (event->button.button != 2 || !from(event, GDK_SOURCE_TOUCHPAD)) return false;
      if (!InputRouter::locate(event, window, p)) return false;
      if (event->type == GDK_BUTTON_PRESS) MainContextHost::deliver([window, p] { tapWith(*window, p, 3); });
      return true;
    }
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      if (!InputRouter::locate(event, window, p)) return false;
      GdkEventSequence* seq = event->touch.sequence;
      const GdkEventType type = event->type;
      MainContextHost::deliver([window, seq, p, type] {
        if (type == GDK_TOUCH_BEGIN)
          touchBegan(window, seq, p);
        else if (type == GDK_TOUCH_UPDATE)
          touchMoved(seq, p);
        else
          touchEnded(seq, type == GDK_TOUCH_CANCEL);
      });
      return false;  // the page sees its touches too
    }
    default:
      return false;
  }
}

}  // namespace kit::gtk
