/*
 * Gives GTK tests a fixture that drives real X input and waits on the real main loop.
 * SetUpTestSuite installs kit's GTK backend once per suite. SetUp and TearDown put a named
 * watchdog around each test, and TearDown saves a screenshot before releasing it. Clicks and keys
 * go through XTest into the X server rather than into widgets. Each input step ends in settle(),
 * so the next step sees the effects of the last. startWindowManager spawns openbox only when no
 * compliant window manager answers already, and kills it at process exit.
 */
#include "support/GuiFixture.h"

#include "kit/ui/TextField.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/gtk/Backend.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/Application.h"

namespace tolvatest {
namespace {

// Finds the GDK window of the toplevel that kit's widget tree holds for the view's window. Yields
// null when there is no view, no window, no installed tree or no toplevel.
GdkWindow* gdkWindowOf(kit::View* view) {
  kit::gtk::WidgetTree* tree = kit::gtk::WidgetTree::installed();
  kit::Window* w = view ? view->window() : nullptr;
  GtkWindow* top = tree && w ? tree->toplevelFor(w) : nullptr;
  return top ? gtk_widget_get_window(GTK_WIDGET(top)) : nullptr;
}

// Whether a window manager that follows the desktop's window-state hints
// runs: the root window names its check window, and that window itself.
bool windowManagerRuns(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // Reads the check property of window `w` as exactly one window id. Any other type, count or a
  // failed read counts as absent.
  auto named = [&](::Window w, ::Window* out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) ==
                        Success &&
                    type == XA_WINDOW && items == 1 && data;
    // The property data is freed on every path where Xlib returned some, including when it had the
    // wrong type or count.
    if (ok) *out = *reinterpret_cast<::Window*>(data);
    if (data) XFree(data);
    return ok;
  };
  ::Window child = None, again = None;
  // The check window may be stale or already destroyed, so reading it can raise an X error. The
  // trap keeps such an error from aborting the test.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  // A manager counts as running only when the root names a check window and that window names
  // itself.
  const bool runs = named(DefaultRootWindow(d), &child) && named(child, &again) && again == child;
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return runs;
}

// Pid of the spawned openbox, or 0 when none was spawned, which the exit handler tests.
GPid gWindowManager = 0;

}  // namespace

void GuiFixture::startWindowManager() {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  if (windowManagerRuns(d)) return;
  gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"), nullptr};
  GError* error = nullptr;
  // Because the child is not reaped automatically, its pid is left for the exit handler to signal.
  const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &gWindowManager, &error)) {
    ADD_FAILURE() << "no window manager: " << (error ? error->message : "") << " (scripts/setup.sh installs openbox)";
    g_clear_error(&error);
    return;
  }
  // The lambda captures nothing, so it converts to the plain function pointer that atexit needs.
  std::atexit([] {
    if (gWindowManager) ::kill(gWindowManager, SIGTERM);
  });
  // The spawn returns before openbox has taken over the display, so this polls for up to 10
  // seconds.
  EXPECT_TRUE(waitUntil([&] { return windowManagerRuns(d); }, 10)) << "openbox did not start";
}

void GuiFixture::SetUpTestSuite() {
  ASSERT_TRUE(kit::gtk::Backend::install(nullptr, nullptr, "Tolva")) << "no display (run under xvfb-run -a)";
}

void GuiFixture::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The watchdog is named "<suite>.<test>" and gets watchdogSeconds_, which a subclass constructor
  // may already have raised.
  watchdog_ = std::make_unique<Watchdog>(std::string(info->test_suite_name()) + "." + info->name(),
                                         std::chrono::seconds(watchdogSeconds_));
}

void GuiFixture::TearDown() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The screenshot is taken while the watchdog still runs, so a hang while writing it is still
  // caught.
  saveScreenshot(std::string(info->test_suite_name()) + "." + info->name());
  shot_ = nullptr;
  watchdog_.reset();
}

bool GuiFixture::waitUntil(const std::function<bool()>& predicate, double seconds) {
  return kit::RunLoop::main().runUntil(predicate, seconds);
}

// Flush, run the loop for 50 ms, then flush again. This sends out whatever that loop pass queued,
// such as redraws and resizes.
void GuiFixture::settle() {
  kit::gtk::Backend::flush();
  kit::RunLoop::main().runUntil(nullptr, 0.05);
  kit::gtk::Backend::flush();
}

void GuiFixture::saveScreenshot(const std::string& name) {
  const char* dir = std::getenv("TOLVA_ARTIFACTS");
  // An unset or empty TOLVA_ARTIFACTS turns screenshots off.
  if (!dir || !*dir) return;
  kit::Window* w = shot_ ? shot_.get() : kit::Application::sharedApplication()->keyWindow();
  if (!w) return;
  settle();
  kit::gtk::Backend::writeScreenshot(w, std::string(dir) + "/" + name + ".png");
}

// Input goes through the X server's test extension, so it arrives as a
// user's would: to whatever window is under the pointer, with GTK's grabs.
void GuiFixture::click(kit::View* view, kit::Point inView) {
  // A null target view converts to window coordinates, which is what pointerTo expects.
  const kit::Point p = view->convertPointToView(inView, nullptr);
  pointerTo(view, p);
  pressButton(true);
  pressButton(false);
  settle();
}

void GuiFixture::rightClick(kit::View* view, kit::Point inView) {
  pointerTo(view, view->convertPointToView(inView, nullptr));
  pressButton(true, 3);
  pressButton(false, 3);
  settle();
}

void GuiFixture::pointerTo(kit::View* anyViewInWindow, kit::Point inWindow) {
  GdkWindow* gw = gdkWindowOf(anyViewInWindow);
  // A failed ASSERT here only returns from pointerTo, so the caller goes on and presses the button
  // wherever the pointer already is.
  ASSERT_NE(gw, nullptr);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Screen -1 means the current screen. Window point (10.5, 3.4) in a window whose origin is (100,
  // 200) becomes screen point (111, 203), since lround rounds halves away from zero.
  XTestFakeMotionEvent(d, -1, ox + static_cast<int>(std::lround(inWindow.x)), oy + static_cast<int>(std::lround(inWindow.y)),
                       CurrentTime);
  XFlush(d);
  settle();
}

void GuiFixture::pressButton(bool down, unsigned button) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Only a press or a release is sent here; click and rightClick pair them.
  XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
  XFlush(d);
  settle();
}

void GuiFixture::pressKey(kit::View* anyViewInWindow, unsigned keyval, unsigned modifiers) {
  (void)anyViewInWindow;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // A keyval with no key in the current keymap fails the test and sends nothing.
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) ||
      n == 0) {
    ADD_FAILURE() << "no key for keyval " << keyval;
    return;
  }
  const unsigned keycode = keys[0].keycode;
  // Level 1 is the shifted level of a key, so such a keyval needs Shift held even when the caller
  // did not ask for it.
  const bool shift = keys[0].level == 1 || (modifiers & GDK_SHIFT_MASK);
  g_free(keys);
  std::vector<KeyCode> held;
  if (modifiers & GDK_CONTROL_MASK) held.push_back(XKeysymToKeycode(d, XK_Control_L));
  if (modifiers & GDK_MOD1_MASK) held.push_back(XKeysymToKeycode(d, XK_Alt_L));
  if (shift) held.push_back(XKeysymToKeycode(d, XK_Shift_L));
  // Modifiers go down in the order Control, Alt, Shift and come up in the reverse order after the
  // key.
  for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, False, CurrentTime);
  for (auto k = held.rbegin(); k != held.rend(); ++k) XTestFakeKeyEvent(d, *k, False, CurrentTime);
  // XSync, unlike XFlush, waits until the server has processed the events, so settle() then sees
  // their results.
  XSync(d, False);
  settle();
}

void GuiFixture::typeKeys(kit::View* anyViewInWindow, const std::string& text) {
  // Into a text field, each key waits until the field has taken it, so a
  // shifted key that the input method handles late cannot land out of order.
  auto* field = dynamic_cast<kit::TextField*>(anyViewInWindow);
  // The X server takes a fresh modifier late on its first use: press Shift
  // once on its own before any shifted key.
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
  XSync(d, False);
  settle();
  // Advances by whole UTF-8 characters and turns each code point into a keyval.
  for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    const std::string before = field ? field->text() : std::string();
    pressKey(anyViewInWindow, gdk_unicode_to_keyval(g_utf8_get_char(c)));
    // The result is not checked. A key that leaves the field's text unchanged costs two seconds,
    // and typing goes on.
    if (field) waitUntil([&] { return field->text() != before; }, 2);
  }
  settle();
}

}  // namespace tolvatest
