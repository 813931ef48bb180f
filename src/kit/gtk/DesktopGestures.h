#pragma once
// The desktop's own sources for the gestures a phone reads from fingers on its screen. Only
// a touchpad or a touchscreen makes them; a mouse never does:
//  - a touchpad's three-finger tap, which the desktop reports as the middle button of the
//    touchpad, is a tap with three fingers;
//  - on a touchscreen, fingers put down and lifted together are a tap with that many
//    fingers, and fingers moved together a swipe with that many;
//  - over a page, a touchpad's two-finger sideways scroll that the page could not follow is a
//    two-finger swipe;
//  - over a page at its top, pulling on down (a touchpad's smooth scroll, or one finger on a
//    touchscreen) drags the page's scroll view past its top, as a finger does on a phone, and
//    the lift of the fingers (the scroll's stop) ends the drag. Where the display reports no
//    lift (X11), the scroll ends when no event has come for a short quiet time. The pull
//    starts only where the page itself is at its top, and it never scrolls the page.
// Recognisers and scroll views hear of it through kit, as of any touch.

#include <gdk/gdk.h>

#include <cstddef>

#include "kit/ui/Geometry.h"

namespace kit {
class Window;
}

namespace kit::gtk {

class DesktopGestures {
 public:
  // Looks at one event before GTK does; true when the event was taken whole.
  static bool handle(GdkEvent* event);
  // A swipe of `fingers` that travelled `travel` (pixels) from `p` (window coordinates), offered
  // to the recognisers under `p`; answers whether one took it.
  static bool swipe(Window& window, Point p, Point travel, size_t fingers);

  // A touchpad's smooth-scroll unit, in pixels of finger travel.
  static constexpr double kPixelsPerScrollUnit = 15;
  // Where the touchpad reports no lift: a scroll ends after this long without an event.
  static constexpr double kScrollQuietSeconds = 0.25;
  // How far and how long fingers may move and stay for a tap.
  static constexpr double kTapTravel = 20;
  static constexpr double kTapSeconds = 0.5;
};

}  // namespace kit::gtk
