#pragma once
// Turns what the user does with the pointer in a kit window into kit input,
// before GTK handles the same event (GTK still does: entries get their
// cursor, WebKit its clicks, buttons their pressed look):
//  - the first button's press, drag and release become one kit touch
//    (Window::touchBegin/Move/End), so controls track it themselves;
//  - the gesture recognisers on the touched view and its ancestors are run:
//    a press held still for the minimum duration is a long press, a drag
//    past a few pixels a pan, a release without either a tap (with the
//    click count); touchpad swipes are swipes with their finger count, and
//    touchpad pinches pinches;
//  - a drag that no pan recogniser takes scrolls the kit scroll view it
//    began in, as a finger's would (one that cannot move that way, a table
//    sideways, keeps the touch: that is a row's swipe);
//  - the wheel scrolls the kit scroll view under the pointer, sideways for
//    one that only scrolls sideways (WebKit scrolls its own pages), a mouse's
//    notch by the view's wheel step;
//  - the secondary button is a long press on what is under the pointer
//    (a page shows its own menu for it);
//  - Escape closes what is shown on top (an alert or sheet, a popover, a
//    presented screen) by that screen's own close, cancel or Done control,
//    so its owner sees an ordinary close;
//  - with nothing shown on top, a key (or the mouse's back and forward
//    buttons) that the key window's root screen takes as a KeyCommand runs
//    there before the focused view sees it; any other key goes to the
//    focused field or page.
// Nothing reaches kit while a GTK grab (a modal dialog) holds another window,
// and no desktop gesture and no KeyCommand acts while a modal dialog of the
// program's windows is up (an alert's, or one GTK or WebKit opened: a page's
// file chooser, the print dialog). In a dialog GTK or WebKit opened every key
// is that dialog's own.

#include <gdk/gdk.h>

#include "kit/foundation/Ref.h"
#include "kit/ui/Geometry.h"

namespace kit {
class Window;
}

namespace kit::gtk {

class InputRouter {
 public:
  static void install();
  // Handles one event as if it came from the display (tests).
  static void handle(GdkEvent* event);
  // Where an event is, as a kit window and a point in its coordinates; false outside kit's windows.
  static bool locate(GdkEvent* event, Ref<Window>& window, Point& point);

  // Movement (pixels) past which a press becomes a drag.
  static constexpr double kDragThreshold = 8;
  // Travel (pixels) a touchpad swipe needs to count.
  static constexpr double kSwipeDistance = 40;
};

}  // namespace kit::gtk
