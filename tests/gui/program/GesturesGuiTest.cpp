// The page's gestures from a desktop's touchpad and touchscreen, sent as the GDK events the
// display would send: a touchpad's three-finger tap and two-finger sideways scroll, a pull past
// the top of the page, and fingers on a touchscreen. A mouse's wheel does none of it.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "TabsFixture.h"
#include "kit/gtk/DesktopGestures.h"
#include "kit/gtk/InputRouter.h"
#include "kit/gtk/WebKitView.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/HeadlessURLOpener.h"
#include "kit/ui/Label.h"

// X11 last: its macros clash with kit's names.
#include <gdk/gdkx.h>

namespace {

using tolvatest::TabsFixture;
using tolvatest::TestResponse;

class GesturesGuiTest : public TabsFixture {
 protected:
  void SetUp() override {
    TabsFixture::SetUp();
    server_.route("GET", "/start", TestResponse::html(html("Start Page", "<h1>Start</h1>")));
    server_.route("GET", "/second", TestResponse::html(html("Second Page", "<h1>Second</h1>")));
    server_.route("GET", "/asks", TestResponse::html(html("Asking Page",
                                                          "<p><a id='mail' href='mailto:someone@example.com'>Mail</a></p>"
                                                          "<p><input type='file' id='file'></p>")));
  }
  void TearDown() override {
    if (touchpad_) g_object_unref(touchpad_);
    TabsFixture::TearDown();
  }

  // A touchpad as the display would announce one (Xvfb has none).
  GdkDevice* touchpad() {
    if (!touchpad_) {
      GdkDisplay* display = gdk_display_get_default();
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GdkDeviceManager* manager = gdk_display_get_device_manager(display);
      G_GNUC_END_IGNORE_DEPRECATIONS
      touchpad_ = GDK_DEVICE(g_object_new(gdk_x11_device_xi2_get_type(), "display", display, "device-manager",
                                          manager, "name", "Test touchpad", "type",
                                          GDK_DEVICE_TYPE_SLAVE, "input-source", GDK_SOURCE_TOUCHPAD, "input-mode",
                                          GDK_MODE_SCREEN, "has-cursor", FALSE, "device-id", 4242, nullptr));
    }
    return touchpad_;
  }
  GdkDevice* mouse() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

  // A new event over the middle of the page, from `source` (the pointer when null).
  GdkEvent* overPage(GdkEventType type, GdkDevice* source) {
    GtkWidget* web = pageWidget();
    GdkWindow* window = gtk_widget_get_window(web);
    GdkEvent* e = gdk_event_new(type);
    e->any.window = GDK_WINDOW(g_object_ref(window));
    e->any.send_event = FALSE;
    int ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(web, &a);
    const double x = a.x + a.width / 2.0, y = a.y + a.height / 2.0;
    switch (type) {
      case GDK_SCROLL:
        e->scroll.x = x, e->scroll.y = y, e->scroll.x_root = ox + x, e->scroll.y_root = oy + y;
        e->scroll.time = GDK_CURRENT_TIME;
        break;
      case GDK_BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
        e->button.x = x, e->button.y = y, e->button.x_root = ox + x, e->button.y_root = oy + y;
        e->button.time = GDK_CURRENT_TIME;
        break;
      default:
        e->touch.x = x, e->touch.y = y, e->touch.x_root = ox + x, e->touch.y_root = oy + y;
        e->touch.time = GDK_CURRENT_TIME;
        break;
    }
    gdk_event_set_device(e, mouse());
    gdk_event_set_source_device(e, source ? source : mouse());
    return e;
  }
  void send(GdkEvent* e) {
    kit::gtk::InputRouter::handle(e);
    gdk_event_free(e);
    settle();
  }
  // A touchpad's two-finger scroll: `steps` moves of (dx, dy) units, then the fingers lift.
  void touchpadScroll(double dx, double dy, int steps) {
    touchpadScrollWithoutLift(dx, dy, steps);
    GdkEvent* stop = overPage(GDK_SCROLL, touchpad());
    stop->scroll.direction = GDK_SCROLL_SMOOTH;
    stop->scroll.is_stop = TRUE;
    send(stop);
  }
  GtkWidget* pageWidget() {
    auto* web = dynamic_cast<kit::gtk::WebKitView*>(page()->existingWebView());
    return web ? web->webWidget() : nullptr;
  }
  size_t loadsOfStart() { return server_.requestsFor("/start").size(); }
  double pageScrollY() {
    return std::atof(page()->existingWebView()->stringByEvaluatingJavaScriptFromString("String(scrollY)").c_str());
  }
  // A touchpad's two-finger scroll as X11 reports it: moves, and no event for the lift.
  void touchpadScrollWithoutLift(double dx, double dy, int steps) {
    for (int i = 0; i < steps; ++i) {
      GdkEvent* e = overPage(GDK_SCROLL, touchpad());
      e->scroll.direction = GDK_SCROLL_SMOOTH;
      e->scroll.delta_x = dx, e->scroll.delta_y = dy;
      send(e);
    }
  }

  // A page scrolled down by the keyboard, then two fingers scrolling up: the page is not at its
  // top, so nothing pulls; it does not jump and is not reloaded. At its top, the same scroll
  // pulls, and (no lift reported) the pull ends and reloads once the fingers are quiet.
  void scrollUpAfterPageDown(bool phone) {
    std::string lines;
    for (int i = 1; i <= 500; ++i) lines += "<p style='margin:0;height:40px;font-size:24px'>Line " + std::to_string(i) + "</p>";
    server_.route("GET", "/tall", TestResponse::html(html("Tall Page", lines)));
    ASSERT_TRUE(startProgram(server_.url("/tall"), phone));
    ASSERT_TRUE(waitForTitle("Tall Page"));
    kit::WebView* web = page()->existingWebView();
    ASSERT_NE(web, nullptr);
    settle();
    click(web, {web->bounds().size.width / 2, web->bounds().size.height / 2});
    for (int i = 0; i < 3; ++i) pressKey(web, GDK_KEY_Page_Down);
    ASSERT_TRUE(waitUntil([&] { return pageScrollY() > 500; }, 5)) << "Page Down did not scroll";
    waitUntil(nullptr, 0.5);  // the keyboard's smooth scroll comes to rest
    const double scrolled = pageScrollY();
    const size_t loads = server_.requestsFor("/tall").size();

    // The fingers scroll the page up a little, as they would anywhere but at the top.
    touchpadScrollWithoutLift(0, -1, 2);
    waitUntil(nullptr, 2 * kit::gtk::DesktopGestures::kScrollQuietSeconds);
    EXPECT_GT(pageScrollY(), scrolled / 2) << "the page jumped towards its top";
    EXPECT_TRUE(page()->pullDownToRefreshLabel()->isHidden() ||
                page()->pullDownToRefreshLabel()->text() != "⇡ Release to refresh ...");
    EXPECT_EQ(server_.requestsFor("/tall").size(), loads) << "the page was reloaded";
    saveScreenshot(phone ? "GesturesGuiTest.ScrollUpAfterPageDownPhone" : "GesturesGuiTest.ScrollUpAfterPageDown");

    pressKey(web, GDK_KEY_Home);
    ASSERT_TRUE(waitUntil([&] { return pageScrollY() == 0; }, 5));
    waitUntil(nullptr, 0.3);
    touchpadScrollWithoutLift(0, -1, 8);
    EXPECT_EQ(page()->pullDownToRefreshLabel()->text(), "⇡ Release to refresh ...");
    EXPECT_TRUE(waitUntil([&] { return server_.requestsFor("/tall").size() == loads + 1; }, 5))
        << "the pull did not end when the fingers went quiet";
  }

  GdkDevice* touchpad_ = nullptr;
};

TEST_F(GesturesGuiTest, TouchpadAndTouchscreenGesturesReachThePagesActionsButTheWheelDoesNot) {
  ASSERT_TRUE(startProgram(server_.url("/start")));
  ASSERT_TRUE(waitForTitle("Start Page"));
  ASSERT_NE(pageWidget(), nullptr);
  settle();

  // The wheel, however far, pulls nothing.
  const size_t loads = loadsOfStart();
  for (int i = 0; i < 12; ++i) {
    GdkEvent* e = overPage(GDK_SCROLL, nullptr);
    e->scroll.direction = GDK_SCROLL_UP;
    send(e);
  }
  waitUntil(nullptr, 0.5);
  EXPECT_EQ(loadsOfStart(), loads) << "the wheel reloaded the page";

  // Two fingers pulling the page down past its top: the label follows, and the lift reloads.
  kit::Label* label = page()->pullDownToRefreshLabel();
  ASSERT_NE(label, nullptr);
  for (int i = 0; i < 3; ++i) {
    GdkEvent* e = overPage(GDK_SCROLL, touchpad());
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    e->scroll.delta_y = -1;  // 15 px a step
    send(e);
  }
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "⇣ Pull down to refresh ...");
  for (int i = 0; i < 5; ++i) {
    GdkEvent* e = overPage(GDK_SCROLL, touchpad());
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    e->scroll.delta_y = -1;
    send(e);
  }
  EXPECT_EQ(label->text(), "⇡ Release to refresh ...");
  saveScreenshot("GesturesGuiTest.Pull");
  GdkEvent* lift = overPage(GDK_SCROLL, touchpad());
  lift->scroll.direction = GDK_SCROLL_SMOOTH;
  lift->scroll.is_stop = TRUE;
  send(lift);
  EXPECT_TRUE(waitUntil([&] { return loadsOfStart() == loads + 1; }, 5)) << "the pull did not reload";
  ASSERT_TRUE(waitForTitle("Start Page"));
  // A short pull lets go without a reload.
  touchpadScroll(0, -1, 2);
  waitUntil(nullptr, 0.5);
  EXPECT_EQ(loadsOfStart(), loads + 1);

  // The touchpad's three-finger tap (its middle button) cycles full screen; a mouse's middle button does not.
  const int mode = page()->fullScreenMode();
  GdkEvent* middle = overPage(GDK_BUTTON_PRESS, nullptr);
  middle->button.button = 2;
  send(middle);
  settle();
  EXPECT_EQ(page()->fullScreenMode(), mode) << "a mouse's middle button acted as a three-finger tap";
  GdkEvent* tap = overPage(GDK_BUTTON_PRESS, touchpad());
  tap->button.button = 2;
  send(tap);
  GdkEvent* up = overPage(GDK_BUTTON_RELEASE, touchpad());
  up->button.button = 2;
  send(up);
  ASSERT_TRUE(waitUntil([&] { return page()->fullScreenMode() != mode; }, 3)) << "no full screen from the tap";

  // Three fingers put down and lifted together on a touchscreen: the same tap.
  const int tapped = page()->fullScreenMode();
  static int fingers[3];
  for (int& f : fingers) {
    GdkEvent* e = overPage(GDK_TOUCH_BEGIN, nullptr);
    e->touch.sequence = reinterpret_cast<GdkEventSequence*>(&f);
    send(e);
  }
  for (int& f : fingers) {
    GdkEvent* e = overPage(GDK_TOUCH_END, nullptr);
    e->touch.sequence = reinterpret_cast<GdkEventSequence*>(&f);
    send(e);
  }
  ASSERT_TRUE(waitUntil([&] { return page()->fullScreenMode() != tapped; }, 3)) << "no full screen from touches";
  while (page()->fullScreenMode() != 0) page()->onFullScreen();
  settle();

  // Two fingers sideways on a page that cannot scroll sideways: the swipe moves between tabs.
  controller()->createNewTabWithURL(server_.url("/second"));
  ASSERT_TRUE(waitUntil([&] { return strip()->tabCount() == 2 && strip()->curSel() == 1; }, 5));
  ASSERT_TRUE(waitForTabTitle(1, "Second Page"));
  strip()->setCurSel(0);
  settle();
  touchpadScroll(-2, 0, 4);  // to the left: the next tab
  EXPECT_TRUE(waitUntil([&] { return strip()->curSel() == 1; }, 3)) << "a sideways swipe did not change tabs";
  waitUntil(nullptr, 0.6);  // swipes closer together count as one
  touchpadScroll(2, 0, 4);
  EXPECT_TRUE(waitUntil([&] { return strip()->curSel() == 0; }, 3)) << "the swipe back did not change tabs";
}

TEST_F(GesturesGuiTest, AScrollUpAfterPageDownNeitherJumpsNorReloads) { scrollUpAfterPageDown(false); }

TEST_F(GesturesGuiTest, AScrollUpAfterPageDownNeitherJumpsNorReloadsOnAPhone) { scrollUpAfterPageDown(true); }

// X11 reports no lift of the fingers: a sideways swipe still changes tabs once they are quiet.
TEST_F(GesturesGuiTest, WithoutALiftEventASidewaysSwipeStillChangesTabs) {
  ASSERT_TRUE(startProgram(server_.url("/start")));
  ASSERT_TRUE(waitForTitle("Start Page"));
  controller()->createNewTabWithURL(server_.url("/second"));
  ASSERT_TRUE(waitUntil([&] { return strip()->tabCount() == 2 && strip()->curSel() == 1; }, 5));
  ASSERT_TRUE(waitForTabTitle(1, "Second Page"));
  strip()->setCurSel(0);
  settle();
  touchpadScrollWithoutLift(-2, 0, 4);
  EXPECT_TRUE(waitUntil([&] { return strip()->curSel() == 1; }, 3)) << "a sideways swipe did not change tabs";
}

// A dialog over the window (a page's question, the file chooser of a page's file field) is
// answered first: no swipe and no tap reaches the browser behind it.
TEST_F(GesturesGuiTest, NoGestureActsBehindADialogOfTheWindow) {
  kit::Application* app = kit::Application::sharedApplication();
  ASSERT_TRUE(startProgram(server_.url("/asks")));
  app->setURLOpener(nullptr);
  app->headlessURLOpener().setOpenableSchemes({"mailto"});
  ASSERT_TRUE(waitForTitle("Asking Page"));
  controller()->createNewTabWithURL(server_.url("/second"));
  ASSERT_TRUE(waitUntil([&] { return strip()->tabCount() == 2 && strip()->curSel() == 1; }, 5));
  ASSERT_TRUE(waitForTabTitle(1, "Second Page"));
  strip()->setCurSel(0);
  ASSERT_TRUE(waitForTitle("Asking Page"));
  settle();

  auto nothingActs = [&] {
    const int mode = page()->fullScreenMode();
    touchpadScroll(-2, 0, 4);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* tap = overPage(type, touchpad());
      tap->button.button = 2;
      send(tap);
    }
    waitUntil(nullptr, 0.6);
    EXPECT_EQ(strip()->curSel(), 0) << "a swipe changed tabs";
    EXPECT_EQ(page()->fullScreenMode(), mode) << "a three-finger tap changed full screen";
    strip()->setCurSel(0);
    while (page()->fullScreenMode() != mode) page()->onFullScreen();
    settle();
  };
  {
    SCOPED_TRACE("the page's question");
    clickElement("mail");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      kit::AlertView* alert = kit::AlertView::topVisibleAlert();
      dialog = alert ? kit::gtk::WidgetTree::installed()->widgetFor(alert) : nullptr;
      return dialog && gtk_widget_get_mapped(dialog);
    }, 10));
    nothingActs();
    gtk_dialog_response(GTK_DIALOG(dialog), 0);
    ASSERT_TRUE(waitUntil([] { return kit::AlertView::topVisibleAlert() == nullptr; }, 5));
  }
  {
    SCOPED_TRACE("the page's file chooser");
    GtkWidget* chooser = openPageFileChooser("file");
    ASSERT_TRUE(chooser) << "no file chooser";
    nothingActs();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(waitUntil([] { return pageFileChooser() == nullptr; }, 5));
  }
  // Answered, the swipe is the browser's again.
  touchpadScroll(-2, 0, 4);
  EXPECT_TRUE(waitUntil([&] { return strip()->curSel() == 1; }, 3)) << "no swipe after the dialogs";
}

}  // namespace
