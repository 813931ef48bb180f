// The desktop's keyboard and mouse in the real window: Escape closes no tab,
// a page's full screen is left by Escape and F11, and a browser's common keys
// reach what the toolbar already does. Every key goes through the X server.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TabsFixture.h"
#include "common/VeskMiscObject.h"
#include "kit/foundation/Array.h"
#include "kit/gtk/ViewWidget.h"
#include "kit/gtk/WebKitView.h"
#include "kit/ui/PopoverController.h"

// Last: X11 defines names the headers above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using tolvatest::TabsFixture;
using tolvatest::TestResponse;

class KeysGuiTest : public TabsFixture {
 protected:
  void SetUp() override {
    TabsFixture::SetUp();
    // The page counts the Escapes that reach it.
    const std::string escapes =
        "<script>window.escapes=0;addEventListener('keydown',function(e){if(e.key=='Escape')escapes++;});</script>";
    server_.route("GET", "/home",
                  TestResponse::html(html("Tolva Home Test", "<h1>Home</h1><input id='field'>" + escapes)));
    server_.route("GET", "/one", TestResponse::html(html("Page One", "<h1>One</h1>")));
    server_.route("GET", "/files", TestResponse::html(html("Files Page", "<input type='file' id='file'>")));
    server_.route("GET", "/slow", TestResponse::html(html("Slow", "")).stallBeforeHead(TestResponse::untilStop));
    // A page that comes half and then nothing more.
    const std::string half = html("Half Loaded", "<h1>Half</h1>");
    server_.route("GET", "/half",
                  TestResponse::html(half + std::string(4096, ' ') + "<p>never</p>")
                      .stallAfterBody(half.size() + 4096, TestResponse::untilStop));
    // A page whose script keeps it busy 300 ms of every 350 ms, as pages with clocks and ads do.
    server_.route("GET", "/busy",
                  TestResponse::html(html("Busy Page", "<h1>Busy</h1><script>function spin(){var t=Date.now();"
                                                       "while(Date.now()-t<300);setTimeout(spin,50);}"
                                                       "setTimeout(spin,0);</script>")));
    server_.route("GET", "/links",
                  TestResponse::html(html("Links Page", "<a id='link' href='/one' style='font-size:40px'>One</a>")));
    // A page that asks for full screen, and tries to keep it: its own exit does nothing.
    server_.route("GET", "/full",
                  TestResponse::html(html("Full Screen Page",
                                          "<div id='box' style='background:#268;color:white;font-size:40px'>"
                                          "<button id='go' style='font-size:30px' "
                                          "onclick=\"document.getElementById('box').requestFullscreen()\">"
                                          "Full screen</button><p>A page in full screen</p></div>"
                                          "<script>Document.prototype.exitFullscreen=function(){"
                                          "return Promise.resolve();};</script>")));
  }

  kit::WebView* web() const { return page() ? page()->existingWebView() : nullptr; }
  std::string eval(const std::string& script) const { return web()->stringByEvaluatingJavaScriptFromString(script); }

  bool windowIsFullScreen() const {
    GtkWidget* top = GTK_WIDGET(kit::gtk::WidgetTree::installed()->toplevelFor(mainWindow()));
    GdkWindow* w = top ? gtk_widget_get_window(top) : nullptr;
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
  }

  // Whether GTK has the page where kit has laid it out (after the window
  // changed size, GTK places it a little later).
  bool pageDrawnWhereKitHasIt() const {
    auto* wk = dynamic_cast<kit::gtk::WebKitView*>(web());
    GtkWidget* widget = wk ? wk->webWidget() : nullptr;
    GtkWidget* top = GTK_WIDGET(kit::gtk::WidgetTree::installed()->toplevelFor(mainWindow()));
    int x = 0, y = 0;
    if (!widget || !top || !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return false;
    const kit::Rect kitFrame = web()->convertRectToView(web()->bounds(), nullptr);
    return std::lround(kitFrame.x()) == x && std::lround(kitFrame.y()) == y &&
           std::lround(kitFrame.width()) == gtk_widget_get_allocated_width(widget) &&
           std::lround(kitFrame.height()) == gtk_widget_get_allocated_height(widget);
  }

  static GtkWidget* entryOf(kit::TextField* field) {
    kit::gtk::ViewWidget* b = field ? kit::gtk::WidgetTree::installed()->bindingFor(field) : nullptr;
    return b ? b->content() : nullptr;
  }

  // Whether the field has the keyboard, its whole text selected in the entry.
  static bool takesTheKeysAllSelected(kit::TextField* field) {
    GtkWidget* entry = entryOf(field);
    gint from = -1, to = -1;
    return field->isFirstResponder() && entry && gtk_widget_has_focus(entry) &&
           gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &from, &to) && from == 0 &&
           to == g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(entry)), -1) && to > 0;
  }

  // Ctrl+L and F6 select the whole address, as a click in the address field
  // does when it has not the keyboard yet; what is typed then replaces it.
  // Ctrl+T gives the new tab's address field the keyboard.
  void theAddressFieldTakesTheKeys(bool phone, const std::string& shot) {
    ASSERT_TRUE(startProgram(server_.url("/home"), phone));
    ASSERT_TRUE(waitForTitle("Tolva Home Test"));
    kit::TextField* address = page()->urlField();
    ASSERT_EQ(address->text(), server_.url("/home"));
    for (unsigned key : {GDK_KEY_l, GDK_KEY_F6}) {
      SCOPED_TRACE(gdk_keyval_name(key));
      pressKey(mainWindow(), key, key == GDK_KEY_l ? GDK_CONTROL_MASK : 0);
      EXPECT_TRUE(waitUntil([&] { return takesTheKeysAllSelected(address); }, 5));
      if (key == GDK_KEY_l) saveScreenshot(shot);
      page()->handleAction(12);  // a second ask selects it all again
      settle();
      EXPECT_TRUE(takesTheKeysAllSelected(address));
      address->resignFirstResponder();
      settle();
    }
    click(address, {address->bounds().width() / 2, address->bounds().height() / 2});
    EXPECT_TRUE(waitUntil([&] { return takesTheKeysAllSelected(address); }, 5)) << "a click";
    typeKeys(address, "abc");
    EXPECT_TRUE(waitUntil([&] { return address->text() == "abc"; }, 5)) << address->text();
    address->resignFirstResponder();
    settle();

    pressKey(mainWindow(), GDK_KEY_t, GDK_CONTROL_MASK);
    ASSERT_TRUE(waitUntil([&] { return strip()->tabCount() == 2 && strip()->curSel() == 1; }, 5));
    EXPECT_TRUE(waitUntil([&] {
      GtkWidget* entry = entryOf(page()->urlField());
      return page()->urlField()->isFirstResponder() && entry && gtk_widget_has_focus(entry);
    }, 5)) << "the new tab's address field has not the keyboard";
    typeKeys(mainWindow(), "xyz");
    EXPECT_TRUE(waitUntil([&] { return page()->urlField()->text().find("xyz") != std::string::npos; }, 5))
        << page()->urlField()->text();
  }

  // Whether the browser's bars and tab strip show.
  bool barsShow() const {
    return !page()->urlBaseView()->isHidden() && !strip()->isHidden() &&
           !(page()->toolBarView1() && page()->toolBarView1()->isHidden());
  }

  // Escape with nothing presented, from a page's text field and while a
  // page loads: no tab closes, private or not; the page gets its Escape, and
  // a load stops.
  void escapeClosesNoTab(bool phone) {
    ASSERT_TRUE(startProgram(server_.url("/home"), phone));
    ASSERT_TRUE(waitForTitle("Tolva Home Test"));
    strip()->needToCreateNewTab(page(), server_.url("/home"), true, true);
    ASSERT_TRUE(waitUntil([&] { return strip()->tabCount() == 2 && page()->privateMode(); }, 5));
    ASSERT_TRUE(waitForTitle("Tolva Home Test"));
    clickElement("field");
    pressKey(mainWindow(), GDK_KEY_Escape);
    EXPECT_TRUE(waitUntil([&] { return eval("String(escapes)") == "1"; }, 5)) << "the page got no Escape";
    EXPECT_EQ(strip()->tabCount(), 2);
    EXPECT_TRUE(page()->privateMode());

    page()->loadRequest(server_.url("/slow"));
    ASSERT_TRUE(waitUntil([&] { return page()->btnStopRefresh()->isSelected() && web()->isLoading(); }, 5));
    pressKey(mainWindow(), GDK_KEY_Escape);
    EXPECT_TRUE(waitUntil([&] { return !page()->btnStopRefresh()->isSelected() && !web()->isLoading(); }, 5))
        << "Escape did not stop the load";
    EXPECT_EQ(strip()->tabCount(), 2);
  }

  // A page's full screen hides the bars and strip; Escape, then F11, leave
  // it although the page's script would keep it. The browser's own full
  // screen goes by F11 and is left by Escape.
  void pageFullScreenIsLeft(bool phone, const std::string& shot) {
    startWindowManager();
    ASSERT_TRUE(startProgram(server_.url("/full"), phone));
    ASSERT_TRUE(waitForTitle("Full Screen Page"));
    ASSERT_TRUE(barsShow());
    const kit::Rect contents = controller()->contentsHolder()->frame();
    for (unsigned key : {GDK_KEY_Escape, GDK_KEY_F11}) {
      // Clicked where GTK has placed the page; a click the page did not take
      // while it settled after the last full screen is given again, as a
      // person would.
      bool full = false;
      for (int click = 0; click < 3 && !full; ++click) {
        ASSERT_TRUE(waitUntil([&] { return pageDrawnWhereKitHasIt(); }, 5));
        clickElement("go");
        full = waitUntil([&] { return page()->pageIsFullScreen() && windowIsFullScreen(); }, 4);
      }
      ASSERT_TRUE(full) << "the page did not go full screen";
      EXPECT_TRUE(waitUntil([&] { return !barsShow(); }, 5)) << "the bars still show";
      EXPECT_TRUE(page()->btnFullscreenExit()->isHidden());
      if (key == GDK_KEY_Escape) saveScreenshot(shot);
      pressKey(mainWindow(), key);
      EXPECT_TRUE(waitUntil([&] { return !page()->pageIsFullScreen() && !windowIsFullScreen(); }, 5))
          << gdk_keyval_name(key) << " did not leave the page's full screen";
      EXPECT_EQ(eval("String(document.fullscreenElement)"), "null");
      EXPECT_TRUE(waitUntil([&] { return barsShow(); }, 5)) << "the bars did not come back";
      EXPECT_TRUE(waitUntil([&] { return controller()->contentsHolder()->frame() == contents; }, 5))
          << kit::toString(controller()->contentsHolder()->frame());
      EXPECT_EQ(strip()->tabCount(), 1);
    }
    pressKey(mainWindow(), GDK_KEY_F11);
    EXPECT_TRUE(waitUntil([&] { return page()->fullScreenMode() != 0; }, 5)) << "F11 did not go full screen";
    pressKey(mainWindow(), GDK_KEY_Escape);
    EXPECT_TRUE(waitUntil([&] { return page()->fullScreenMode() == 0; }, 5)) << "Escape did not leave it";
    EXPECT_EQ(strip()->tabCount(), 1);
  }
};

TEST_F(KeysGuiTest, EscapeClosesNoTabOnATablet) { escapeClosesNoTab(false); }
TEST_F(KeysGuiTest, EscapeClosesNoTabOnAPhone) { escapeClosesNoTab(true); }

TEST_F(KeysGuiTest, TheAddressFieldTakesTheKeysOnATablet) {
  theAddressFieldTakesTheKeys(false, "KeysGuiTest.AddressSelectedTablet");
}
TEST_F(KeysGuiTest, TheAddressFieldTakesTheKeysOnAPhone) {
  theAddressFieldTakesTheKeys(true, "KeysGuiTest.AddressSelectedPhone");
}

// Text typed over the search field's selection while the page's script
// keeps the browser waiting lands in the order typed.
TEST_F(KeysGuiTest, TypingOverASelectionKeepsItsOrderOnABusyPage) {
  ASSERT_TRUE(startProgram(server_.url("/busy")));
  ASSERT_TRUE(waitForTitle("Busy Page"));
  kit::TextField* search = page()->searchField();
  pressKey(mainWindow(), GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitUntil([&] { return search->isFirstResponder(); }, 5));
  typeKeys(search, "xyz");
  // A person's hands do not wait for the browser: the keys come from a
  // connection of their own, 150 ms apart, while the browser is busy or not.
  // Whether a key falls into a wait for the page is chance: three rounds.
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> typed{false};
    std::thread hands([&typed] {
      Display* d = XOpenDisplay(nullptr);
      const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
      auto key = [d](KeySym sym) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
      };
      XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
      key(XK_a);
      XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
      for (KeySym sym : {XK_a, XK_b, XK_c, XK_d, XK_e, XK_f}) {
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        key(sym);
      }
      XSync(d, False);
      XCloseDisplay(d);
      typed = true;
    });
    waitUntil([&] { return typed.load(); }, 10);
    hands.join();
    EXPECT_TRUE(waitUntil([&] { return search->text() == "abcdef"; }, 5)) << search->text();
    settle();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entryOf(search))), "abcdef");
  }
}

TEST_F(KeysGuiTest, EscapeLeavesTheAddressNamingThePageOnShow) {
  ASSERT_TRUE(startProgram(server_.url("/one")));
  ASSERT_TRUE(waitForTitle("Page One"));
  page()->loadRequest(server_.url("/half"));
  ASSERT_TRUE(waitUntil([&] { return eval("document.title") == "Half Loaded" && web()->isLoading(); }, 10));
  ASSERT_TRUE(waitUntil([&] { return page()->btnStopRefresh()->isSelected(); }, 5));
  pressKey(mainWindow(), GDK_KEY_Escape);
  ASSERT_TRUE(waitUntil([&] { return !page()->btnStopRefresh()->isSelected() && !web()->isLoading(); }, 5));
  EXPECT_TRUE(waitUntil([&] { return page()->urlField()->text() == server_.url("/half"); }, 5))
      << page()->urlField()->text();
  EXPECT_EQ(page()->title()->text(), "Half Loaded");
  EXPECT_EQ(strip()->getItemAt(0)->title()->text(), "Half Loaded");
  EXPECT_EQ(eval("document.title"), "Half Loaded");
}

// A middle click and a Ctrl+click on a link open it in a tab of its own,
// behind the page, which stays where it is.
TEST_F(KeysGuiTest, MiddleAndCtrlClicksOpenALinkInABackgroundTab) {
  ASSERT_TRUE(startProgram(server_.url("/links")));
  ASSERT_TRUE(waitForTitle("Links Page"));
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  for (int tabs : {2, 3}) {
    const bool middle = tabs == 2;
    SCOPED_TRACE(middle ? "middle click" : "Ctrl+click");
    kit::Point at;
    ASSERT_TRUE(elementCenter(web(), "link", &at));
    settle();
    pointerTo(mainWindow(), web()->convertPointToView(at, nullptr));
    if (!middle) XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    pressButton(true, middle ? 2 : 1);
    pressButton(false, middle ? 2 : 1);
    if (!middle) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(waitUntil([&] { return strip()->tabCount() == tabs; }, 5)) << "no tab opened";
    EXPECT_EQ(strip()->curSel(), 0);
    waitUntil(nullptr, 0.5);
    EXPECT_EQ(page()->title()->text(), "Links Page");
    EXPECT_EQ(eval("location.pathname"), "/links");
    EXPECT_EQ(server_.requestsFor("/one").size(), size_t(tabs - 1));
  }
}

TEST_F(KeysGuiTest, APagesFullScreenIsLeftByEscapeAndF11OnATablet) {
  pageFullScreenIsLeft(false, "KeysGuiTest.PageFullScreenTablet");
}
TEST_F(KeysGuiTest, APagesFullScreenIsLeftByEscapeAndF11OnAPhone) {
  pageFullScreenIsLeft(true, "KeysGuiTest.PageFullScreenPhone");
}

// A browser's common keys, and the mouse's back and forward buttons, each
// pressed as a person does, run what the toolbar or the strip already does.
TEST_F(KeysGuiTest, TheDesktopKeysReachTheToolbarsActions) {
  ASSERT_TRUE(startProgram(server_.url("/home")));
  ASSERT_TRUE(waitForTitle("Tolva Home Test"));
  kit::MutableArray* closed = tolva::VeskMiscObject::sharedInstance()->recentlyClosedTabs();
  auto homeLoads = [&] { return server_.requestsFor("/home").size(); };
  const unsigned ctrl = GDK_CONTROL_MASK, alt = GDK_MOD1_MASK, shift = GDK_SHIFT_MASK;
  size_t before = 0;

  struct Row {
    const char* what;
    unsigned key;  // a keyval, or a mouse button below 10
    unsigned modifiers;
    std::function<void()> setUp;
    std::function<bool()> done;
  };
  const std::vector<Row> rows = {
      {"F5 reloads", GDK_KEY_F5, 0, [&] { before = homeLoads(); }, [&] { return homeLoads() > before; }},
      {"Ctrl+R reloads", GDK_KEY_r, ctrl, [&] { before = homeLoads(); }, [&] { return homeLoads() > before; }},
      {"Ctrl+T opens a tab", GDK_KEY_t, ctrl, [] {}, [&] { return strip()->tabCount() == 2 && strip()->curSel() == 1; }},
      {"Ctrl+Tab goes to the next tab", GDK_KEY_Tab, ctrl, [&] { strip()->setCurSel(0); },
       [&] { return strip()->curSel() == 1; }},
      {"Ctrl+Shift+Tab to the previous", GDK_KEY_Tab, ctrl | shift, [] {}, [&] { return strip()->curSel() == 0; }},
      {"Ctrl+PageDown to the next", GDK_KEY_Page_Down, ctrl, [] {}, [&] { return strip()->curSel() == 1; }},
      {"Ctrl+PageUp to the previous", GDK_KEY_Page_Up, ctrl, [] {}, [&] { return strip()->curSel() == 0; }},
      {"Ctrl+W closes the tab, which recently closed keeps", GDK_KEY_w, ctrl, [&] { before = closed->count(); },
       [&] { return strip()->tabCount() == 1 && closed->count() == before + 1; }},
      {"Alt+Left goes back", GDK_KEY_Left, alt,
       [&] {
         page()->loadRequest(server_.url("/one"));
         waitForTitle("Page One");
       },
       [&] { return page()->title()->text() == "Tolva Home Test"; }},
      {"Alt+Right goes forward", GDK_KEY_Right, alt, [] {}, [&] { return page()->title()->text() == "Page One"; }},
      {"the mouse's back button", 8, 0, [] {}, [&] { return page()->title()->text() == "Tolva Home Test"; }},
      {"the mouse's forward button", 9, 0, [] {}, [&] { return page()->title()->text() == "Page One"; }},
      {"Ctrl+L the address field", GDK_KEY_l, ctrl, [] {}, [&] { return page()->urlField()->isFirstResponder(); }},
      {"F6 the address field", GDK_KEY_F6, 0, [&] { page()->urlField()->resignFirstResponder(); },
       [&] { return page()->urlField()->isFirstResponder(); }},
      {"Ctrl+F the search field", GDK_KEY_f, ctrl, [&] { page()->urlField()->resignFirstResponder(); },
       [&] { return page()->searchField()->isFirstResponder(); }},
      {"Ctrl+plus a larger text", GDK_KEY_plus, ctrl, [&] { page()->searchField()->resignFirstResponder(); },
       [&] { return page()->textFontSize() == 110; }},
      {"Ctrl+minus a smaller one", GDK_KEY_minus, ctrl, [] {}, [&] { return page()->textFontSize() == 100; }},
      {"Ctrl+minus once more", GDK_KEY_minus, ctrl, [] {}, [&] { return page()->textFontSize() == 90; }},
      {"Ctrl+0 the page's own", GDK_KEY_0, ctrl, [] {}, [&] { return page()->textFontSize() == 100; }},
      {"F11 full screen", GDK_KEY_F11, 0, [] {}, [&] { return page()->fullScreenMode() == 2; }},
      {"F11 again out of it", GDK_KEY_F11, 0, [] {}, [&] { return page()->fullScreenMode() == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.setUp();
    settle();
    if (row.key < 10) {
      pointerTo(mainWindow(), page()->convertPointToView(page()->bounds().center(), nullptr));
      pressButton(true, row.key);
      pressButton(false, row.key);
    } else {
      pressKey(mainWindow(), row.key, row.modifiers);
    }
    EXPECT_TRUE(waitUntil(row.done, 5)) << row.what;
  }

  // Keys typed into a page's field are the page's; a browser's shortcut is still taken there.
  ASSERT_TRUE(waitForTitle("Page One"));
  page()->loadRequest(server_.url("/home"));
  ASSERT_TRUE(waitForTitle("Tolva Home Test"));
  clickElement("field");
  typeKeys(mainWindow(), "wrt");
  EXPECT_TRUE(waitUntil([&] { return eval("document.getElementById('field').value") == "wrt"; }, 5));
  pressKey(mainWindow(), GDK_KEY_t, ctrl);
  EXPECT_TRUE(waitUntil([&] { return strip()->tabCount() == 2; }, 5)) << "Ctrl+T in the page's field";

  // A right click on New opens Recently Closed, as a long press does.
  rightClick(controller()->newPageBtn1(), controller()->newPageBtn1()->bounds().center());
  EXPECT_TRUE(waitUntil([] { return !kit::PopoverController::visiblePopovers().empty(); }, 5));
}

// WebKit's file chooser for a page's file field is a dialog of the window: the browser's keys
// are the dialog's own there (Ctrl+L asks it for a location) and act on nothing behind it.
TEST_F(KeysGuiTest, TheBrowsersKeysActOnNothingBehindAPagesFileChooser) {
  ASSERT_TRUE(startProgram(server_.url("/files")));
  ASSERT_TRUE(waitForTitle("Files Page"));
  kit::MutableArray* closed = tolva::VeskMiscObject::sharedInstance()->recentlyClosedTabs();
  const size_t closedBefore = closed->count();
  const size_t loads = server_.requestsFor("/files").size();
  GtkWidget* chooser = openPageFileChooser("file");
  ASSERT_TRUE(chooser) << "no file chooser";
  struct Key {
    const char* what;
    unsigned key, modifiers;
  };
  for (const Key& k : {Key{"Ctrl+T", GDK_KEY_t, GDK_CONTROL_MASK}, Key{"Ctrl+L", GDK_KEY_l, GDK_CONTROL_MASK},
                       Key{"Ctrl+W", GDK_KEY_w, GDK_CONTROL_MASK}, Key{"F5", GDK_KEY_F5, 0}}) {
    SCOPED_TRACE(k.what);
    pressKey(mainWindow(), k.key, k.modifiers);
    waitUntil(nullptr, 0.3);
    EXPECT_EQ(strip()->tabCount(), 1);
    EXPECT_EQ(closed->count(), closedBefore);
    EXPECT_FALSE(page()->urlField()->isFirstResponder());
    EXPECT_EQ(server_.requestsFor("/files").size(), loads);
    EXPECT_EQ(pageFileChooser(), chooser);
  }
  // Escape is the chooser's own too: the first leaves the location Ctrl+L asked for, the next
  // closes the chooser.
  pressKey(mainWindow(), GDK_KEY_Escape);
  EXPECT_EQ(pageFileChooser(), chooser);
  pressKey(mainWindow(), GDK_KEY_Escape);
  ASSERT_TRUE(waitUntil([] { return pageFileChooser() == nullptr; }, 5)) << "Escape did not close the chooser";
  // Closed, the keys are the browser's again.
  gtk_window_present(kit::gtk::WidgetTree::installed()->toplevelFor(mainWindow()));
  settle();
  pressKey(mainWindow(), GDK_KEY_t, GDK_CONTROL_MASK);
  EXPECT_TRUE(waitUntil([&] { return strip()->tabCount() == 2; }, 5)) << "no Ctrl+T after the chooser";
}

}  // namespace
