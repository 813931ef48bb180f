#include "kit/gtk/InputRouter.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/gtk/DesktopGestures.h"
#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/ViewWidget.h"
#include "kit/gtk/WebKitView.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Control.h"
#include "kit/ui/KeyCommand.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/PinchGestureRecognizer.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Slider.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::gtk {
namespace {

struct Press {
  Ref<Window> window;
  Ref<View> hit;
  Point start;
  Point last;
  int taps = 1;
  bool kitTouch = false;
  bool dragging = false;
  Ref<LongPressGestureRecognizer> longPress;
  bool longActive = false;
  Ref<PanGestureRecognizer> pan;
  bool panActive = false;
  // The scroll view a drag moves, as a finger's would.
  Ref<ScrollView> scrolling;
  guint timer = 0;
};

std::optional<Press> gPress;
Ref<PinchGestureRecognizer> gPinch;
double gSwipeDx = 0, gSwipeDy = 0;
guint32 gLastClickTime = 0;
Point gLastClickPoint;
int gLastTaps = 0;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point in(const GestureRecognizer& r, Point windowPoint) {
  return r.view() ? r.view()->convertPointFromView(windowPoint, nullptr) : windowPoint;
}

// The recognisers that see a touch on `hit`: its own, and, unless it is a
// control that handles touches itself, those of its ancestors.
template <class R>
std::vector<Ref<R>> recognizers(View* hit) {
  std::vector<Ref<R>> out;
  auto* control = dynamic_cast<Control*>(hit);
  const bool ownOnly = control && control->isEnabled();
  for (View* v = hit; v; v = v->superview()) {
    for (const auto& g : v->gestureRecognizers())
      if (auto* r = dynamic_cast<R*>(g.get()); r && r->isEnabled()) out.emplace_back(r);
    if (ownOnly) break;
  }
  return out;
}

// Where the event is, as a kit window and a point in its coordinates.
bool locate(GdkEvent* event, Ref<Window>& window, Point& point) {
  GtkWidget* w = gtk_get_event_widget(event);
  GtkWidget* root = nullptr;
  for (GtkWidget* cur = w; cur && !root; cur = gtk_widget_get_parent(cur)) {
    GtkWidget* probe = cur;
    if (GTK_IS_WINDOW(cur) || GTK_IS_POPOVER(cur)) probe = gtk_bin_get_child(GTK_BIN(cur));
    if (probe && ViewWidget::rootViewOf(probe)) root = probe;
  }
  if (!root || !gtk_widget_get_realized(root)) return false;
  View* rootView = ViewWidget::rootViewOf(root);
  double rx = 0, ry = 0;
  if (!gdk_event_get_root_coords(event, &rx, &ry)) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(root), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(root, &a);
  const Point local{rx - ox - a.x, ry - oy - a.y};
  window = rootView->window();
  if (!window) return false;
  point = rootView->convertPointToView(local, nullptr);
  return true;
}

// Whether a GTK grab (a modal dialog or popover) keeps this event from kit.
bool blockedByGrab(GdkEvent* event) {
  GtkWidget* grab = gtk_grab_get_current();
  if (!grab) return false;
  GtkWidget* w = gtk_get_event_widget(event);
  return !w || (w != grab && !gtk_widget_is_ancestor(w, grab));
}

// Whether a modal dialog of the program's is up. GTK's grab is the usual sign of one, but a
// grab can be given up or taken over while the dialog stays (hidden and shown again, a popup
// of its own): the dialog itself is what keeps the browser behind it still.
bool dialogUp() {
  WidgetTree* tree = WidgetTree::installed();
  return tree && tree->modalDialog();
}

// Whether `sv` has room to move along the drag's main direction.
bool canScroll(const ScrollView& sv, Point drag) {
  if (!sv.isScrollEnabled()) return false;
  const Point min = sv.minimumContentOffset(), max = sv.maximumContentOffset();
  return std::fabs(drag.x) >= std::fabs(drag.y) ? max.x > min.x : max.y > min.y;
}

// The innermost scroll view around `hit` (short of a page, which scrolls
// itself) that a drag along `drag` moves.
ScrollView* scrollViewFor(View* hit, Point drag) {
  for (View* v = hit; v; v = v->superview()) {
    if (dynamic_cast<WebView*>(v)) return nullptr;
    if (auto* sv = dynamic_cast<ScrollView*>(v); sv && canScroll(*sv, drag)) return sv;
  }
  return nullptr;
}

// Moves the content by `by` (what the pointer did), kept in range.
bool scrollBy(ScrollView& sv, Point by) {
  const Point min = sv.minimumContentOffset(), max = sv.maximumContentOffset();
  const Point o = sv.contentOffset();
  const Point next{std::clamp(o.x - by.x, min.x, std::max(min.x, max.x)),
                   std::clamp(o.y - by.y, min.y, std::max(min.y, max.y))};
  if (next == o) return false;
  sv.setContentOffset(next);
  return true;
}

void cancelTimer(Press& p) {
  if (p.timer) g_source_remove(p.timer);
  p.timer = 0;
}

// GTK closes a modal popover on a press outside it; one that leaves views
// touchable (a suggestion list under its field) is not modal, so a press
// outside it and its pass-through views is the tap that dismisses it, and
// goes no further. Answers whether a popover went.
bool tappedOutsidePopover(View* hit) {
  bool dismissed = false;
  for (auto& pop : PopoverController::visiblePopovers()) {
    if (pop->passthroughViews().empty()) continue;
    PopoverView* panel = pop->popoverView();
    if (hit && panel && (hit == panel || hit->isDescendantOfView(panel))) continue;
    if (pop->tapOutside(hit)) dismissed = true;
  }
  return dismissed;
}

// Ends a press whose release kit will never see (a popover or dialog opened by the press took
// it): its touch and any recogniser it started are cancelled, so the next press starts afresh.
void cancelPress() {
  if (!gPress) return;
  Press s = std::move(*gPress);
  gPress.reset();
  cancelTimer(s);
  if (s.longActive) s.longPress->cancel();
  if (s.panActive) s.pan->cancel();
  if (s.kitTouch) s.window->touchCancel();
}

void beginPress(Ref<Window> window, Point p, int taps, bool inPopover) {
  cancelPress();
  Press s;
  s.window = window;
  s.start = s.last = p;
  s.taps = taps;
  s.hit = window->hitTest(p, nullptr);
  if (!inPopover && tappedOutsidePopover(s.hit.get())) return;
  // A slider follows GTK's own drag (its value is routed as a user's slide).
  if (!dynamic_cast<Slider*>(s.hit.get())) {
    window->touchBegin(p, taps);
    s.kitTouch = true;
  }
  if (s.hit) {
    if (auto lp = recognizers<LongPressGestureRecognizer>(s.hit.get()); !lp.empty()) s.longPress = lp.front();
    if (auto pan = recognizers<PanGestureRecognizer>(s.hit.get()); !pan.empty()) s.pan = pan.front();
  }
  if (s.longPress) {
    const guint ms = static_cast<guint>(std::max(0.0, s.longPress->minimumPressDuration()) * 1000);
    s.timer = g_timeout_add(ms, [](gpointer) -> gboolean {
      if (!gPress) return G_SOURCE_REMOVE;
      gPress->timer = 0;
      MainContextHost::deliver([] {
        if (!gPress || gPress->dragging || gPress->longActive) return;
        Press& s = *gPress;
        if (s.longPress->press(in(*s.longPress, s.last))) {
          s.longActive = true;
          if (s.longPress->cancelsTouchesInView() && s.kitTouch) {
            s.window->touchCancel();
            s.kitTouch = false;
          }
        }
      });
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  gPress = std::move(s);
}

void movePress(Point p) {
  if (!gPress) return;
  Press& s = *gPress;
  const Point delta = p - s.last;
  s.last = p;
  if (s.kitTouch) s.window->touchMove(p);
  if (s.longActive) {
    s.longPress->move(in(*s.longPress, p));
    return;
  }
  if (!s.dragging && distance(p, s.start) > InputRouter::kDragThreshold) {
    s.dragging = true;
    cancelTimer(s);
    if (s.pan && s.pan->begin(in(*s.pan, s.start), 1)) {
      s.panActive = true;
      s.pan->moveBy(p - s.start);
      if (s.pan->cancelsTouchesInView() && s.kitTouch) {
        s.window->touchCancel();
        s.kitTouch = false;
      }
    } else if (!dynamic_cast<Slider*>(s.hit.get())) {
      // A drag that no recogniser takes moves the scroll view it began in
      // (a drag across a table row stays a touch: the row's swipe).
      if (ScrollView* sv = scrollViewFor(s.hit.get(), p - s.start)) {
        s.scrolling = sv;
        if (s.kitTouch) {
          s.window->touchCancel();
          s.kitTouch = false;
        }
        scrollBy(*sv, p - s.start);
      }
    }
    return;
  }
  if (s.panActive) s.pan->moveBy(delta);
  if (s.scrolling) scrollBy(*s.scrolling, delta);
}

void endPress(Point p) {
  if (!gPress) return;
  Press s = std::move(*gPress);
  gPress.reset();
  cancelTimer(s);
  bool cancelTouch = false;
  if (s.longActive) {
    s.longPress->lift(in(*s.longPress, p));
  } else if (s.panActive) {
    s.pan->end();
  } else if (!s.dragging && s.hit) {
    for (auto& tap : recognizers<TapGestureRecognizer>(s.hit.get())) {
      if (tap->tap(in(*tap, p), 1, static_cast<size_t>(s.taps))) {
        cancelTouch = tap->cancelsTouchesInView();
        break;
      }
    }
  }
  if (s.kitTouch) {
    if (cancelTouch)
      s.window->touchCancel();
    else
      s.window->touchEnd(p);
  }
}

// Scrolls by `dx`, `dy` wheel notches: a mouse's notch moves the view by its
// wheel step, a touchpad's fine deltas by the default step.
void scroll(Ref<Window> window, Point p, double dx, double dy, bool notches) {
  View* hit = window->hitTest(p, nullptr);
  for (View* v = hit; v; v = v->superview()) {
    if (dynamic_cast<WebView*>(v)) return;  // the page scrolls itself
    auto* sv = dynamic_cast<ScrollView*>(v);
    if (!sv || !sv->isScrollEnabled()) continue;
    // The plain wheel moves a view that scrolls only sideways (the tab strip) sideways.
    const Point min = sv->minimumContentOffset(), max = sv->maximumContentOffset();
    const double step = notches ? sv->wheelStep() : ScrollView::kDefaultWheelStep;
    Point by{dx * step, dy * step};
    if (dx == 0 && max.y <= min.y && max.x > min.x) by = {dy * step, 0};
    if (scrollBy(*sv, Point{-by.x, -by.y})) return;
    // At its end: an outer scroll view may move.
  }
}

// The secondary button is a long press: it runs the long-press recognisers
// of what is under the pointer at once (a page has its own menu for it).
bool secondaryPress(GdkEvent* event) {
  Ref<Window> window;
  Point p;
  if (!locate(event, window, p)) return false;
  View* hit = window->hitTest(p, nullptr);
  for (View* v = hit; v; v = v->superview())
    if (dynamic_cast<WebView*>(v)) return false;
  auto found = hit ? recognizers<LongPressGestureRecognizer>(hit) : std::vector<Ref<LongPressGestureRecognizer>>{};
  if (found.empty()) return false;
  Ref<LongPressGestureRecognizer> press = found.front();
  MainContextHost::deliver([press, p] {
    const Point at = in(*press, p);
    if (press->press(at)) press->lift(at);
  });
  return true;
}

bool routeToKit(GdkEvent* event) {
  Ref<Window> window;
  Point p;
  switch (event->type) {
    case GDK_BUTTON_PRESS: {
      if (event->button.button == 3) return secondaryPress(event);
      if (event->button.button != 1 || !locate(event, window, p)) return false;
      GtkSettings* settings = gtk_settings_get_default();
      gint doubleClickMs = 400;
      g_object_get(settings, "gtk-double-click-time", &doubleClickMs, nullptr);
      int taps = 1;
      if (event->button.time - gLastClickTime <= guint32(doubleClickMs) && distance(p, gLastClickPoint) < 5)
        taps = gLastTaps + 1;
      gLastClickTime = event->button.time;
      gLastClickPoint = p;
      gLastTaps = taps;
      bool inPopover = false;
      for (GtkWidget* w = gtk_get_event_widget(event); w && !inPopover; w = gtk_widget_get_parent(w))
        inPopover = GTK_IS_POPOVER(w);
      MainContextHost::deliver([window, p, taps, inPopover] { beginPress(window, p, taps, inPopover); });
      return true;
    }
    case GDK_MOTION_NOTIFY:
      if (!(event->motion.state & GDK_BUTTON1_MASK) || !locate(event, window, p)) return false;
      MainContextHost::deliver([p] { movePress(p); });
      return true;
    case GDK_BUTTON_RELEASE:
      if (event->button.button != 1 || !locate(event, window, p)) return false;
      MainContextHost::deliver([p] { endPress(p); });
      return true;
    case GDK_SCROLL: {
      if (!locate(event, window, p)) return false;
      double dx = 0, dy = 0;
      switch (event->scroll.direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(event, &dx, &dy); break;
      }
      GdkDevice* source = gdk_event_get_source_device(event);
      const bool notches = !source || gdk_device_get_source(source) == GDK_SOURCE_MOUSE;
      MainContextHost::deliver([window, p, dx, dy, notches] { scroll(window, p, dx, dy, notches); });
      return true;
    }
    case GDK_TOUCHPAD_SWIPE: {
      const GdkEventTouchpadSwipe& e = event->touchpad_swipe;
      if (e.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) gSwipeDx = gSwipeDy = 0;
      gSwipeDx += e.dx;
      gSwipeDy += e.dy;
      if (e.phase != GDK_TOUCHPAD_GESTURE_PHASE_END || !locate(event, window, p)) return true;
      const double dx = gSwipeDx, dy = gSwipeDy;
      const size_t fingers = static_cast<size_t>(e.n_fingers);
      MainContextHost::deliver(
          [window, p, dx, dy, fingers] { DesktopGestures::swipe(*window, p, {dx, dy}, fingers); });
      return true;
    }
    case GDK_TOUCHPAD_PINCH: {
      const GdkEventTouchpadPinch& e = event->touchpad_pinch;
      if (!locate(event, window, p)) return false;
      const auto phase = e.phase;
      const double scale = e.scale;
      MainContextHost::deliver([window, p, phase, scale] {
        if (phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) {
          gPinch = nullptr;
          View* hit = window->hitTest(p, nullptr);
          auto found = recognizers<PinchGestureRecognizer>(hit);
          if (!found.empty() && found.front()->begin(in(*found.front(), p))) gPinch = found.front();
        } else if (gPinch && phase == GDK_TOUCHPAD_GESTURE_PHASE_UPDATE) {
          gPinch->change(scale);
        } else if (gPinch && phase == GDK_TOUCHPAD_GESTURE_PHASE_END) {
          gPinch->end();
          gPinch = nullptr;
        } else if (gPinch) {
          gPinch->cancel();
          gPinch = nullptr;
        }
      });
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------- Escape

// How surely an action closes the screen it is on: 0 for a Cancel item, 1
// for an action named for closing, 2 for a Done item; -1 for any other.
int closingRank(const std::string& actionName, bool systemCancel, bool systemDone) {
  if (systemCancel) return 0;
  std::string name = actionName;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"cancel", "close", "dismiss"})
    if (name.find(word) != std::string::npos) return 1;
  return systemDone ? 2 : -1;
}

// The control that closes the screen `root` shows: the best-ranked enabled
// bar item or button a finger could reach in it, run as its tap would.
std::function<void()> closingControl(View& root) {
  int best = 3;
  std::function<void()> found;
  auto consider = [&](int rank, std::function<void()> run) {
    if (rank >= 0 && rank < best) {
      best = rank;
      found = std::move(run);
    }
  };
  auto item = [&](const Ref<BarButtonItem>& i) {
    if (!i || !i->isEnabled() || !i->whyUntappable().empty()) return;
    const bool system = i->isSystemItem();
    consider(closingRank(i->actionName(), system && i->systemItem() == BarButtonItem::SystemItem::Cancel,
                         system && i->systemItem() == BarButtonItem::SystemItem::Done),
             [i] { i->perform(); });
  };
  std::function<void(View&)> walk = [&](View& v) {
    if (v.isHidden() || v.alpha() <= 0) return;
    if (auto* bar = dynamic_cast<NavigationBar*>(&v); bar && bar->topItem()) {
      for (const auto& i : bar->topItem()->leftBarButtonItems()) item(i);
      for (const auto& i : bar->topItem()->rightBarButtonItems()) item(i);
    } else if (auto* toolbar = dynamic_cast<Toolbar*>(&v)) {
      for (const auto& i : toolbar->items()) item(i);
    } else if (auto* control = dynamic_cast<Control*>(&v); control && control->isEnabled()) {
      for (const std::string& action : control->actionsForControlEvent(Control::TouchUpInside)) {
        if (!control->whyUntappable().empty()) break;
        Ref<Control> c(control);
        consider(closingRank(action, false, false), [c] { c->sendActionsForControlEvents(Control::TouchUpInside); });
      }
    }
    for (const auto& sub : v.subviews()) walk(*sub);
  };
  walk(root);
  return found;
}

// What the Escape key closes in `window`, the topmost first: an alert or
// action sheet (as its cancel button, or a tap beside a sheet), a popover
// (as a tap outside it), or a presented screen or dialog (by its own close,
// cancel or Done control, else its back button). A screen with none of
// these (the PIN lock) stays. Empty when nothing is presented. The alerts
// wait behind a window above their level and are not its to close.
std::function<void()> escapeAction(Window& window) {
  if (Window* alerts = Window::alertWindow();
      alerts && !alerts->subviews().empty() && window.windowLevel() <= Window::kLevelAlert) {
    for (auto it = alerts->subviews().rbegin(); it != alerts->subviews().rend(); ++it) {
      if (auto* alert = dynamic_cast<AlertView*>(it->get())) {
        // An alert with one button and no cancel button only acknowledges.
        long index = alert->cancelButtonIndex();
        if (index < 0 && alert->numberOfButtons() == 1) index = 0;
        Ref<AlertView> keep(alert);
        return [keep, index] {
          if (index >= 0) keep->tapButton(index);
        };
      }
      if (auto* sheet = dynamic_cast<ActionSheet*>(it->get())) {
        Ref<ActionSheet> keep(sheet);
        return [keep] { keep->tapOutside(); };
      }
    }
  }
  View* base = window.rootViewController() ? window.rootViewController()->view() : nullptr;
  const auto& subviews = window.subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    View& v = **it;
    if (&v == base) break;
    if (v.isHidden() || v.alpha() <= 0) continue;
    if (auto* panel = dynamic_cast<PopoverView*>(&v)) {
      Ref<PopoverController> controller(panel->popoverController());
      if (!controller || !controller->isPopoverVisible()) continue;
      return [controller] { controller->tapOutside(nullptr); };
    }
    ViewController* screen = v.viewController();
    if (auto* mail = dynamic_cast<MailComposeViewController*>(screen)) {
      Ref<MailComposeViewController> keep(mail);
      return [keep] { keep->finish(MailComposeResult::Cancelled); };
    }
    if (auto close = closingControl(v)) return close;
    if (auto* nav = dynamic_cast<NavigationController*>(screen); nav && nav->navigationBar()->backButton()) {
      Ref<NavigationController> keep(nav);
      return [keep] { keep->navigationBar()->tapBackButton(); };
    }
    // A presented screen with no way out keeps the key; anything else (a
    // dimming layer under a dialog) lets the search go on beneath it.
    if (screen && screen->presentingViewController()) return [] {};
  }
  return {};
}

// The key of a press (or the mouse's back and forward buttons) as a
// KeyCommand names it, with its modifiers.
bool commandKey(GdkEvent* event, std::string& key, unsigned& mods) {
  mods = 0;
  GdkModifierType state{};
  gdk_event_get_state(event, &state);
  if (state & GDK_SHIFT_MASK) mods |= KeyCommand::kShift;
  if (state & GDK_CONTROL_MASK) mods |= KeyCommand::kControl;
  if (state & GDK_MOD1_MASK) mods |= KeyCommand::kAlt;
  if (event->type == GDK_BUTTON_PRESS) {
    if (event->button.button != 8 && event->button.button != 9) return false;
    key = event->button.button == 8 ? KeyCommand::kBack : KeyCommand::kForward;
    return true;
  }
  if (event->type != GDK_KEY_PRESS) return false;
  const guint keyval = event->key.keyval;
  switch (keyval) {
    case GDK_KEY_Escape: key = KeyCommand::kEscape; return true;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab: key = KeyCommand::kTab; return true;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: key = KeyCommand::kLeft; return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: key = KeyCommand::kRight; return true;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: key = KeyCommand::kPageUp; return true;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: key = KeyCommand::kPageDown; return true;
    case GDK_KEY_Back: key = KeyCommand::kBack; return true;
    case GDK_KEY_Forward: key = KeyCommand::kForward; return true;
    default: break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    key = "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
    return true;
  }
  // The keypad's keys are their characters; so is any other key.
  const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
  if (!c || g_unichar_iscntrl(c)) return false;
  // A shifted symbol is another character ("+" is a shifted "="); only a
  // letter keeps its shift.
  if (!g_unichar_isalpha(c)) mods &= ~KeyCommand::kShift;
  char utf8[8] = {};
  key.assign(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
  return true;
}

// A key for the program's windows: Escape closes what is presented on top;
// with nothing presented, a key the root screen takes (KeyCommand) runs
// there; any other key goes to the focused field or page as usual.
bool keyCommand(GdkEvent* event) {
  std::string key;
  unsigned mods = 0;
  if (!commandKey(event, key, mods)) return false;
  GtkWidget* w = gtk_get_event_widget(event);
  GtkWidget* top = w ? gtk_widget_get_toplevel(w) : nullptr;
  WidgetTree* tree = WidgetTree::installed();
  if (!top || !GTK_IS_WINDOW(top) || !tree) return false;
  // The program's keys are for a kit window, or the dialog of one of its alerts; in a dialog GTK
  // or WebKit opened (a page's file chooser, the print dialog) every key is that dialog's.
  const std::vector<GtkWidget*> alerts = tree->dialogs();
  const bool alertDialog = std::find(alerts.begin(), alerts.end(), top) != alerts.end();
  if (!tree->windowForToplevel(top) && !alertDialog) return false;
  Window* window = Application::sharedApplication()->keyWindow();
  if (!window) return false;
  if (auto action = escapeAction(*window)) {
    if (key != KeyCommand::kEscape || mods) return false;  // the presented screen's own keys
    MainContextHost::interruptWaits();
    MainContextHost::deliver(std::move(action));
    return true;
  }
  // Nothing acts behind a dialog.
  ViewController* root = window->rootViewController();
  if (!root || alertDialog || blockedByGrab(event) || tree->modalDialog()) return false;
  for (KeyCommand& command : root->keyCommands()) {
    if (!command.matches(key, mods)) continue;
    MainContextHost::interruptWaits();
    MainContextHost::deliver(std::move(command.action));
    return true;
  }
  return false;
}

// A pointer event GTK would give a page although a kit view laid over the
// page (a trackpad, a dial) is what the kit finds under the pointer: the
// page's own window may stack above that view's when it was made later.
bool meantForAViewOverThePage(GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
      break;
    default:
      return false;
  }
  bool onPage = false;
  for (GtkWidget* w = gtk_get_event_widget(event); w && !onPage; w = gtk_widget_get_parent(w))
    onPage = WEBKIT_IS_WEB_VIEW(w);
  if (!onPage) return false;
  Ref<Window> window;
  Point p;
  if (!locate(event, window, p)) return false;
  View* hit = window->hitTest(p, nullptr);
  if (!hit) return false;
  for (View* v = hit; v; v = v->superview())
    if (dynamic_cast<WebView*>(v)) return false;
  return true;
}

// A press GTK would give a control's own widget (a bar item's button, a
// switch) although kit finds another view over it there, as a screen
// presented over the toolbar: the control's input window stacks above the
// covering view's drawing, so GTK alone would press the hidden control too
// (and light it, or show its tooltip, under the pointer).
bool meantForAViewOverAControl(GdkEvent* event) {
  constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      break;
    // Hovering lights a control and brings its tooltip; a drag that began
    // on the control goes on reaching it wherever the pointer goes.
    case GDK_MOTION_NOTIFY:
      if (event->motion.state & kButtons) return false;
      break;
    case GDK_ENTER_NOTIFY:
      if (event->crossing.state & kButtons) return false;
      break;
    default:
      return false;
  }
  GtkWidget* w = gtk_get_event_widget(event);
  // A popover's views are found from the popover, not from the window.
  if (!w || gtk_widget_get_ancestor(w, GTK_TYPE_POPOVER)) return false;
  ViewWidget* owner = ViewWidget::containing(w);
  if (!owner) return false;
  Ref<Window> window;
  Point p;
  if (!locate(event, window, p) || window.get() != owner->view().window()) return false;
  View* hit = window->hitTest(p, nullptr);
  if (!hit) return false;
  for (View* v = hit; v; v = v->superview())
    if (v == &owner->view()) return false;
  return true;
}

void dispatch(GdkEvent* event, gpointer) { InputRouter::handle(event); }

}  // namespace

bool InputRouter::locate(GdkEvent* event, Ref<Window>& window, Point& point) {
  return kit::gtk::locate(event, window, point);
}

void InputRouter::install() { gdk_event_handler_set(dispatch, nullptr, nullptr); }

void InputRouter::handle(GdkEvent* event) {
  if (keyCommand(event)) return;
  // A gesture is the browser's only with no dialog over its window.
  if (!blockedByGrab(event) && !dialogUp() && DesktopGestures::handle(event)) return;
  bool swallow = false;
  if (event->type == GDK_BUTTON_RELEASE && event->button.button == 1 && blockedByGrab(event))
    MainContextHost::deliver([] { cancelPress(); });
  if (!blockedByGrab(event) && routeToKit(event)) {
    GtkWidget* w = gtk_get_event_widget(event);
    // A right click kit took as a long press is kit's alone: a popover the
    // press opens would take it as its own and close at the release.
    const bool secondary = event->type == GDK_BUTTON_PRESS && event->button.button == 3;
    swallow = secondary || (w && g_object_get_data(G_OBJECT(w), "kit-swallow-pointer") &&
                            (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE));
  }
  if (!swallow && !blockedByGrab(event) && (meantForAViewOverThePage(event) || meantForAViewOverAControl(event)))
    swallow = true;
  if (!swallow) gtk_main_do_event(event);
}

}  // namespace kit::gtk
