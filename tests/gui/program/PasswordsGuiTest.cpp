// Saved passwords and the passcode lock in the real program: a login form
// saved and filled in again on the next visit, a page behind an HTTP login
// reached through the browser's login screen, and the PIN window that comes
// up once the browser's window has been left for more than 2.5 s. Pages are
// served on 127.0.0.1; the keychain is the program's own file.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TabsFixture.h"
#include "data/PINViewController.h"
#include "data/VeskAuthenticationTableViewController.h"
#include "data/VeskPagePasswordDatabase.h"
#include "data/VeskPasscodeStore.h"
#include "data/VeskPasscodeViewController.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/FileKeychainStore.h"
#include "kit/security/Keychain.h"
#include "kit/security/MemoryKeychainStore.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"
#include "settings/PrefAppSettingsViewController.h"
#include "settings/PrefSettingsReader.h"
#include "settings/PrefSpecifier.h"
#include "kit/ui/TextField.h"
#include "kit/gtk/WebKitView.h"
#include "shell/VeskAnalytics.h"
#include "shell/VeskMultiTabView.h"

// Last: X11 defines names (None, Status) that kit uses.
#include <gdk/gdkx.h>

namespace {

using tolvatest::TabsFixture;
using tolvatest::TestResponse;

// The first label inside a widget.
GtkWidget* labelIn(GtkWidget* widget) {
  if (!widget || GTK_IS_LABEL(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = labelIn(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Whether `upper` is drawn over `lower` (see below).
bool stackedAbove(GtkWidget* upper, GtkWidget* lower);

class PasswordsGuiTest : public TabsFixture {
 protected:
  void SetUp() override {
    TabsFixture::SetUp();
    kit::Keychain::installSharedStore(std::make_shared<kit::FileKeychainStore>(kit::Paths::keychainFile()));
    store()->resetForTesting();
    // No review question over what is tested here.
    tolva::VeskAnalytics::sharedInstance()->setRemindCounter(5);
  }
  void TearDown() override {
    if (foreign_) gtk_widget_destroy(foreign_);
    foreign_ = nullptr;
    TabsFixture::TearDown();
    store()->resetForTesting();
    kit::Keychain::installSharedStore(std::make_shared<kit::MemoryKeychainStore>());
  }

  static tolva::VeskPagePasswordDatabase* store() { return tolva::VeskPagePasswordDatabase::sharedInstance(); }
  // The test server's origin under a host name.
  std::string origin(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(server_.port());
  }
  static std::string saved(const std::string& site, const char* key) {
    kit::Ref<kit::MutableDictionary> fields = store()->retrieveByURL(site);
    auto* value = fields ? fields->get<kit::String>(key) : nullptr;
    return value ? value->str() : "(none)";
  }
  // A login of localhost saved under its origin and, as earlier versions
  // saved, under the bare host.
  void seedLocalhostLogin() {
    kit::Ref<kit::Dictionary> fields(
        new kit::Dictionary({{"user", kit::str("alice")}, {"pass", kit::str("s3cret")}}));
    for (const std::string& site : {origin("localhost"), std::string("localhost")}) {
      store()->updatePassword("pass", fields.get(), site);
      store()->setSaveOption(site, 3);
    }
  }
  void expectLocalhostLoginKept() {
    for (const std::string& site : {origin("localhost"), std::string("localhost")}) {
      EXPECT_EQ(saved(site, "user"), "alice") << site;
      EXPECT_EQ(saved(site, "pass"), "s3cret") << site;
    }
  }
  std::string eval(const std::string& script) const {
    kit::WebView* web = page() ? page()->existingWebView() : nullptr;
    return web ? web->stringByEvaluatingJavaScriptFromString(script) : std::string();
  }

  // After the runs: the settings file holds no password, the keychain file is private.
  void expectPasswordsStayOutOfTheSettings(const std::string& password) {
    kit::UserDefaults& d = kit::UserDefaults::standardUserDefaults();
    ASSERT_TRUE(d.synchronize());
    std::ifstream in(d.path());
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_NE(text.str().find("password_key"), std::string::npos) << "no saved login in " << d.path();
    EXPECT_EQ(text.str().find(password), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(kit::Paths::keychainFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // The program up and active on a page with a file field, the passcode 1357 set.
  void openFilesPageWithPasscode(bool phone) {
    server_.route("GET", "/files", TestResponse::html(html("Files Page", "<input type='file' id='file'>")));
    ASSERT_TRUE(startProgram(server_.url("/files"), phone));
    ASSERT_TRUE(waitForTitle("Files Page"));
    kit::Application* app = kit::Application::sharedApplication();
    ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Active; }, 5));
    ASSERT_TRUE(tolva::VeskPasscodeStore::setPasscode("1357"));
  }

  // A page's file chooser is a dialog of the browser's window: choosing a file is no leaving,
  // and no lock comes. Left for another program, the lock comes over it: the chooser waits
  // hidden, the right PIN unlocks, and the chooser is back over the browser's window.
  void fileChooserWaitsBehindTheLock(bool phone, const std::string& layout) {
    ASSERT_NO_FATAL_FAILURE(openFilesPageWithPasscode(phone));
    kit::Application* app = kit::Application::sharedApplication();
    GtkWidget* chooser = openPageFileChooser("file");
    ASSERT_TRUE(chooser) << "no file chooser";
    g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
    // Longer than the check after leaving takes.
    EXPECT_FALSE(waitUntil([&] { return delegate()->bPasscodeVisible(); }, 3.5)) << "choosing a file locked";
    EXPECT_EQ(app->applicationState(), kit::Application::State::Active);

    tolva::PINViewController* pin = leaveUntilLocked();
    ASSERT_TRUE(pin) << "no PIN window";
    kit::Ref<tolva::PINViewController> keep(pin);
    kit::Window* pinWindow = delegate()->window2();
    kit::gtk::WidgetTree* tree = kit::gtk::WidgetTree::installed();
    gtk_window_present(tree->toplevelFor(pinWindow));
    settle();
    ASSERT_TRUE(chooser) << "the lock took the person's chooser away";
    EXPECT_FALSE(gtk_widget_get_mapped(chooser)) << "the file chooser shows over the lock";
    screenshotWindow(pinWindow);
    saveScreenshot("PasswordsGuiTest.LockOverFileChooser" + layout);
    typeKeys(pin->view(), "1357");
    ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5))
        << "typed: '" << pin->inputField()->text() << "'";
    ASSERT_TRUE(waitUntil([&] { return chooser && gtk_widget_get_mapped(chooser); }, 5)) << "the chooser did not come back";
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), tree->toplevelFor(mainWindow()));
    EXPECT_TRUE(stackedAbove(chooser, GTK_WIDGET(tree->toplevelFor(mainWindow()))));
    screenshotWindow(mainWindow());
    saveScreenshot("PasswordsGuiTest.FileChooserAfterUnlocking" + layout);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(waitUntil([] { return pageFileChooser() == nullptr; }, 5));
    if (chooser) g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
  }

  // Another program's window takes the focus from the browser's.
  void focusElsewhere() {
    foreign_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(foreign_), 200, 100);
    gtk_widget_show_all(foreign_);
    gtk_window_present(GTK_WINDOW(foreign_));
  }

  // Leaves the browser for another program until the lock comes, then that program goes: the
  // PIN screen on the lock, or null when none came.
  tolva::PINViewController* leaveUntilLocked() {
    focusElsewhere();
    const bool locked = waitUntil([&] { return delegate()->bPasscodeVisible(); }, 10);
    gtk_widget_destroy(foreign_);
    foreign_ = nullptr;
    kit::Window* lock = locked ? delegate()->window2() : nullptr;
    return lock ? dynamic_cast<tolva::PINViewController*>(lock->rootViewController()->presentedViewController())
                : nullptr;
  }

  // The program started on a page behind an HTTP login (kSecretLogin lets
  // in): its login screen once it is up, else null.
  static constexpr const char* kSecretLogin = "Basic YWxpY2U6b3BlbiBzZXNhbWU=";  // alice:open sesame
  tolva::VeskAuthenticationTableViewController* openSecretPage() {
    server_.route("GET", "/secret", [](const tolvatest::RecordedRequest& r) {
      if (r.headers.value("Authorization") == kSecretLogin)
        return TestResponse::html(html("Secret Area", "<h1>Behind the login</h1>"));
      return TestResponse::withStatus(401, "login needed").header("WWW-Authenticate", "Basic realm=\"Tolva Test\"");
    });
    kit::UserDefaults::standardUserDefaults().setBool(true, "opt_http_auth");
    if (!startProgram(server_.url("/secret"))) return nullptr;
    tolva::VeskAuthenticationTableViewController* login = nullptr;
    waitUntil(
        [&] {
          for (auto& p : kit::PopoverController::visiblePopovers())
            if (auto* nav = dynamic_cast<kit::NavigationController*>(p->contentViewController()))
              if ((login = dynamic_cast<tolva::VeskAuthenticationTableViewController*>(nav->topViewController())))
                return login->userField() && login->passwordField();
          return false;
        },
        20);
    return login && login->userField() && login->passwordField() ? login : nullptr;
  }

  // The passcode set in the settings and the lock it brings, typed as a
  // person types: the keys go to whatever has the keyboard, with no click
  // or Tab first.
  void setPasscodeThenLock(bool phone);

  // A page that prints from a timer and opens its file field while the lock is up gets no dialog
  // over the lock, the PIN still unlocks, and after it the page has its dialogs again.
  void pageDialogsRefusedBehindTheLock(bool phone, const std::string& layout) {
    ASSERT_NO_FATAL_FAILURE(openFilesPageWithPasscode(phone));
    kit::Ref<kit::WebView> web(page()->existingWebView());
    ASSERT_TRUE(web);
    tolva::PINViewController* pin = leaveUntilLocked();
    ASSERT_TRUE(pin) << "no PIN window";
    kit::Ref<tolva::PINViewController> keep(pin);
    kit::Window* pinWindow = delegate()->window2();
    // The page prints from a timer and clicks its file field; the dialogs that come are named, and
    // closed at once: the print dialog runs a loop of its own, which would hold the test inside it.
    auto dialogsAsked = [&](const std::string& done) {
      std::vector<std::string> shown;
      const guint watch = g_timeout_add(50, +[](gpointer data) -> gboolean {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            static_cast<std::vector<std::string>*>(data)->push_back(G_OBJECT_TYPE_NAME(l->data));
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
        g_list_free(all);
        return G_SOURCE_CONTINUE;
      }, &shown);
      web->stringByEvaluatingJavaScriptFromString("setTimeout(function(){window.print();document.title='" + done +
                                                  "';},0);document.getElementById('file').click();'asked'");
      EXPECT_TRUE(waitUntil([&] { return web->stringByEvaluatingJavaScriptFromString("document.title") == done; }, 10));
      settle();
      g_source_remove(watch);
      std::string names;
      for (const std::string& name : shown) names += " " + name;
      return names;
    };
    EXPECT_EQ(dialogsAsked("Printed"), "") << "over the lock";
    EXPECT_FALSE(pageFileChooser()) << "a file chooser shows over the lock";
    gtk_window_present(kit::gtk::WidgetTree::installed()->toplevelFor(pinWindow));
    settle();
    screenshotWindow(pinWindow);
    saveScreenshot("PasswordsGuiTest.LockOverAPrintingPage" + layout);
    typeKeys(pin->view(), "1357");
    ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5))
        << "typed: '" << pin->inputField()->text() << "'";
    // Unlocked, the page has its dialogs again.
    ASSERT_TRUE(waitUntil([&] { return kit::gtk::WidgetTree::installed()->toplevelFor(mainWindow()) != nullptr; }, 5));
    const std::string after = dialogsAsked("Printed again");
    EXPECT_NE(after.find("GtkPrintUnixDialog"), std::string::npos) << after;
    EXPECT_NE(after.find("GtkFileChooserDialog"), std::string::npos) << after;
  }

  GtkWidget* foreign_ = nullptr;
};

void PasswordsGuiTest::setPasscodeThenLock(bool phone) {
  const std::string layout = phone ? "Phone" : "Tablet";
  server_.route("GET", "/home", TestResponse::html(html("Lock Home", "<h1>Home</h1>")));
  ASSERT_TRUE(startProgram(server_.url("/home"), phone));
  ASSERT_TRUE(waitForTitle("Lock Home"));
  page()->onEasyCommand();
  ASSERT_TRUE(waitUntil([] { return buttonInDialogs("Settings") != nullptr; }, 5));
  gtk_button_clicked(GTK_BUTTON(buttonInDialogs("Settings")));
  kit::NavigationController* nav = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (nav = dynamic_cast<kit::NavigationController*>(controller()->presentedViewController())) &&
           nav->view()->window();
  }, 5)) << "no settings";
  // The passcode screen, by its row in the settings.
  auto* root = dynamic_cast<tolva::PrefAppSettingsViewController*>(nav->topViewController());
  ASSERT_TRUE(root);
  kit::IndexPath row{-1, -1};
  tolva::PrefSettingsReader* reader = root->settingsReader();
  for (long sec = 0; sec < reader->numberOfSections(); ++sec)
    for (long r = 0; r < reader->numberOfRowsForSection(sec); ++r)
      if (tolva::PrefSpecifier* spec = reader->specifierForIndexPath({sec, r}); spec && spec->title() == "Passcode Lock")
        row = {sec, r};
  ASSERT_GE(row.section, 0) << "no Passcode Lock row";
  root->tableView()->scrollToRowAtIndexPath(row, kit::TableView::ScrollPosition::Middle, false);
  settle();
  clickMiddleOf(root->tableView()->cellForRowAtIndexPath(row));
  tolva::VeskPasscodeViewController* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (screen = dynamic_cast<tolva::VeskPasscodeViewController*>(nav->topViewController())) &&
           screen->view()->window();
  }, 5)) << "no passcode screen";
  settle();
  auto pinOnTop = [&](const std::string& message) -> tolva::PINViewController* {
    tolva::PINViewController* pin = nullptr;
    waitUntil([&] {
      pin = dynamic_cast<tolva::PINViewController*>(nav->topViewController());
      return pin && pin->messageText() == message && pin->view()->window();
    }, 5);
    settle();
    return pin && pin->messageText() == message ? pin : nullptr;
  };
  clickMiddleOf(screen->btnEnable());
  tolva::PINViewController* pin = pinOnTop("Enter your new PIN");
  ASSERT_TRUE(pin);
  saveScreenshot("PasswordsGuiTest.NewPIN" + layout);
  typeKeys(pin->view(), "2580");
  pin = pinOnTop("Re-enter your new PIN");
  ASSERT_TRUE(pin) << "the first entry was not taken";
  typeKeys(pin->view(), "2580");
  ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == screen; }, 5)) << "the second entry was not taken";
  EXPECT_EQ(tolva::VeskPasscodeStore::passcode().value_or("(none)"), "2580");
  EXPECT_TRUE(screen->btnEnable()->isSelected());
  // The switch's caption is read whole, not cut.
  settle();
  GtkWidget* caption = labelIn(kit::gtk::WidgetTree::installed()->widgetFor(screen->btnPrivateOpion()));
  ASSERT_TRUE(caption);
  EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(caption))));

  // Minimised and shown again: the lock, which takes the typing at once.
  kit::Application* app = kit::Application::sharedApplication();
  GtkWidget* top = GTK_WIDGET(kit::gtk::WidgetTree::installed()->toplevelFor(mainWindow()));
  Display* x = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(top));
  const ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(top));
  XUnmapWindow(x, xid);
  XFlush(x);
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Background; }, 10));
  XMapWindow(x, xid);
  XFlush(x);
  ASSERT_TRUE(waitUntil([&] { return delegate()->bPasscodeVisible(); }, 10)) << "no lock";
  kit::Window* lock = delegate()->window2();
  auto* asked = dynamic_cast<tolva::PINViewController*>(lock->rootViewController()->presentedViewController());
  ASSERT_TRUE(asked);
  kit::Ref<tolva::PINViewController> keep(asked);
  settle();
  screenshotWindow(lock);
  saveScreenshot("PasswordsGuiTest.LockScreen" + layout);
  typeKeys(asked->view(), "2580");
  ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5))
      << "typed: '" << asked->inputField()->text() << "'";
  EXPECT_FALSE(mainWindow()->isHidden());
  screenshotWindow(mainWindow());
}

TEST_F(PasswordsGuiTest, ASavedLoginFormIsFilledInOnTheNextVisit) {
  server_.route("GET", "/login", TestResponse::html(html(
      "Sign In",
      "<form id='signin' action='/signed-in' method='post' style='font-size:24px'>"
      "<p><input id='user' name='user' type='text' style='font-size:24px'></p>"
      "<p><input id='pass' name='pass' type='password' style='font-size:24px'></p>"
      "<p><button id='go' type='submit' style='font-size:24px'>Sign in</button></p></form>")));
  server_.route("POST", "/signed-in", TestResponse::html(html("Signed In", "<h1>Welcome back</h1>")));
  ASSERT_TRUE(startProgram(server_.url("/login")));
  ASSERT_TRUE(waitForTitle("Sign In"));
  clickElement("user");
  typeKeys(page(), "alice");
  clickElement("pass");
  typeKeys(page(), "s3cret");
  clickElement("go");

  ASSERT_TRUE(waitUntil([] { return buttonInDialogs("Save Password") != nullptr; }, 10)) << "no offer to save";
  gtk_button_clicked(GTK_BUTTON(buttonInDialogs("Save Password")));
  ASSERT_TRUE(waitUntil([] { return store()->count() == 1; }, 5));
  EXPECT_EQ(store()->getSaveOption(origin()), 3);
  ASSERT_TRUE(waitForTitle("Signed In"));

  // The next visit: the saved login is written back into the form.
  page()->loadRequest(server_.url("/login"));
  ASSERT_TRUE(waitForTitle("Sign In"));
  ASSERT_TRUE(waitUntil([&] { return eval("document.getElementById('pass').value") == "s3cret"; }, 10))
      << "the form was not filled in";
  EXPECT_EQ(eval("document.getElementById('user').value"), "alice");
  EXPECT_TRUE(kit::ActionSheet::visibleSheets().empty());
  saveScreenshot("PasswordsGuiTest.FilledIn");

  expectPasswordsStayOutOfTheSettings("s3cret");
}

// A page of 127.0.0.1 frames the login page of localhost (a different
// origin): whether the frame loads, is refused (X-Frame-Options) or cannot
// be reached, the page's own form and script get no field of localhost's
// login, and the address field keeps naming the page.
TEST_F(PasswordsGuiTest, AFramingPageGetsNoFieldOfAnotherOriginsLogin) {
  seedLocalhostLogin();
  const std::string form =
      "<form id='signin' action='/signed-in' method='post'><input id='user' name='user' type='text'>"
      "<input id='pass' name='pass' type='password'></form>";
  server_.route("GET", "/login", TestResponse::html(html("Sign In", form)));
  server_.route("GET", "/login-deny", TestResponse::html(html("Sign In", form)).header("X-Frame-Options", "DENY"));
  server_.route("GET", "/leak", TestResponse::html("ok"));
  auto framing = [&](const std::string& frame) {
    // The page's script sends whatever lands in its fields to its own server.
    return TestResponse::html(html(
        "Framing",
        form + "<iframe style='width:600px;height:300px' src='" + frame + "'></iframe>"
        "<script>setInterval(function(){var u=document.getElementById('user').value,"
        "p=document.getElementById('pass').value; if (u||p) fetch('/leak?u='+u+'&p='+p);}, 100);</script>"));
  };
  server_.route("GET", "/framing", framing(server_.url("localhost", "/login")));
  server_.route("GET", "/framing-deny", framing(server_.url("localhost", "/login-deny")));
  server_.route("GET", "/framing-closed", framing("http://localhost:1/login"));
  for (bool phone : {false, true}) {
    ASSERT_TRUE(startProgram(server_.url("/framing"), phone));
    for (const char* path : {"/framing", "/framing-deny", "/framing-closed"}) {
      if (std::string(path) != "/framing") page()->loadRequest(server_.url(path));
      ASSERT_TRUE(waitUntil([&] { return page()->location() == server_.url(path); }, 10)) << path;
      ASSERT_TRUE(waitForTitle("Framing"));
      if (std::string(path) != "/framing-closed") {
        const char* framed = std::string(path) == "/framing" ? "/login" : "/login-deny";
        ASSERT_TRUE(waitUntil([&] { return !server_.requestsFor(framed).empty(); }, 10));
      }
      // The frame's load and the page's finish, and a few rounds of its script.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
      waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5);
      EXPECT_TRUE(server_.requestsFor("/leak").empty()) << path << ": " << server_.requestsFor("/leak").front().target;
      EXPECT_EQ(eval("document.getElementById('pass').value"), "") << path;
      EXPECT_EQ(page()->urlField()->text(), server_.url(path));
      EXPECT_EQ(page()->location(), server_.url(path));
      EXPECT_TRUE(kit::ActionSheet::visibleSheets().empty()) << path;
    }
    page()->loadRequest(server_.url("/framing"));
    ASSERT_TRUE(waitUntil([&] { return page()->location() == server_.url("/framing"); }, 10));
    ASSERT_TRUE(waitForTitle("Framing"));
    settle();
    saveScreenshot(std::string("PasswordsGuiTest.FramingPage") + (phone ? "Phone" : "Tablet"));
    quitProgram();
  }
  expectLocalhostLoginKept();
}

// A form of the framing page submitted into the frame of localhost: any
// offer is for the page's own origin, and localhost's login stays as it was.
TEST_F(PasswordsGuiTest, AFormSubmittedIntoAnotherOriginsFrameCannotChangeItsLogin) {
  seedLocalhostLogin();
  server_.route("GET", "/login", TestResponse::html(html("Sign In", "<p>frame</p>")));
  server_.route("POST", "/signed-in", TestResponse::html(html("Signed In", "<p>in</p>")));
  server_.route("GET", "/framing", TestResponse::html(html(
      "Framing",
      "<form id='f' target='inner' action='" + server_.url("localhost", "/signed-in") + "' method='post'>"
      "<input id='user' name='user' value='mallory'><input id='pass' name='pass' type='password' value='evil'></form>"
      "<iframe name='inner' src='" + server_.url("localhost", "/login") + "'></iframe>"
      "<script>window.onload=function(){document.getElementById('f').submit();};</script>")));
  ASSERT_TRUE(startProgram(server_.url("/framing")));
  ASSERT_TRUE(waitUntil([&] { return !server_.requestsFor("/signed-in").empty(); }, 10));
  settle();
  // Whatever is offered is taken.
  for (kit::Ref<kit::ActionSheet>& sheet : kit::ActionSheet::visibleSheets()) {
    EXPECT_EQ(sheet->title().find("localhost"), std::string::npos) << sheet->title();
    sheet->tapButton(0);
  }
  settle();
  expectLocalhostLoginKept();
  EXPECT_EQ(page()->urlField()->text(), server_.url("/framing"));
}

// A page that replaces the walk's functions (read-only), has 4,096 inputs
// with a getter that spins and keeps its thread busy once its form is
// submitted: the walk ends within its time and offers nothing, and Ctrl+W
// closes the tab while the walk waits on the page.
TEST_F(PasswordsGuiTest, AHostilePasswordWalkEndsWithinItsTimeAndCtrlWClosesTheTab) {
  const std::string spin = "function(){var t=Date.now();while(Date.now()-t<5000){}return 'x';}";
  std::string inputs;
  for (int i = 0; i < 4096; ++i) inputs += "<input id='i" + std::to_string(i) + "' value='v'>";
  const std::string hostile = html(
      "Hostile",
      "<form id='f' action='/signed-in' method='post'><input id='pass' name='pass' type='password' value='pw'>" +
      inputs + "<button id='go' type='submit'>go</button></form><script>"
      "['findIdOfFormsWithPassword','findNameOfFormsWithPassword','findNumberOfInputs','getTypeOfInputAtIdx',"
      "'getValueOfInputAtIdx','getIdOfInputAtIdx','getNameOfInputAtIdx'].forEach(function(n){"
      "Object.defineProperty(window,n,{value:" + spin + ",writable:false,configurable:false});});"
      "Object.defineProperty(HTMLInputElement.prototype,'value',{get:" + spin + "});"
      "document.getElementById('f').addEventListener('submit',function(){setTimeout(function(){"
      "var t=Date.now();while(Date.now()-t<20000){}},0);});</script>");
  server_.route("GET", "/hostile", TestResponse::html(hostile));
  server_.route("POST", "/signed-in", TestResponse::html(html("Signed In", "<p>in</p>")));
  ASSERT_TRUE(startProgram(server_.url("/hostile")));
  ASSERT_TRUE(waitForTitle("Hostile"));
  tolva::VeskMultiTabView* tabs = controller()->multiTab();
  const size_t before = tabs->tabs().size();
  controller()->createNewTabWithURL(server_.url("/hostile"));
  ASSERT_TRUE(waitUntil([&] { return tabs->tabs().size() == before + 1; }, 5));
  ASSERT_TRUE(waitForTitle("Hostile"));

  // The walk on its own: it gives up within its time, offering nothing.
  const auto submitted = std::chrono::steady_clock::now();
  eval("document.getElementById('f').submit()");
  ASSERT_TRUE(waitUntil([&] { return !server_.requestsFor("/signed-in").empty(); }, 40));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - submitted).count();
  EXPECT_LT(took, 2 * kit::gtk::WebKitView::kScriptTimeout + 20) << "the walk held the page";
  EXPECT_TRUE(kit::ActionSheet::visibleSheets().empty());

  // Ctrl+W while the walk waits: the tab goes at once.
  ASSERT_TRUE(waitForTitle("Signed In"));
  page()->loadRequest(server_.url("/hostile"));
  ASSERT_TRUE(waitForTitle("Hostile"));
  ASSERT_TRUE(waitUntil([&] { return eval("document.getElementById('go') ? 'yes' : ''") == "yes"; }, 10));
  settle();
  clickElement("go");
  const auto pressed = std::chrono::steady_clock::now();
  pressKey(page(), GDK_KEY_w, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitUntil([&] { return tabs->tabs().size() == before; }, 10)) << "Ctrl+W was held";
  const double closing = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  EXPECT_LT(closing, kit::gtk::WebKitView::kScriptTimeout + 1);
  EXPECT_TRUE(kit::ActionSheet::visibleSheets().empty());
}

TEST_F(PasswordsGuiTest, APageBehindAnHTTPLoginAsksThroughTheLoginScreen) {
  const std::string expected = kSecretLogin;
  // The browser's own login screen, in a popover over the page.
  tolva::VeskAuthenticationTableViewController* login = openSecretPage();
  ASSERT_TRUE(login) << "no login screen";
  EXPECT_EQ(login->urlStr(), server_.url("/secret"));
  settle();
  clickInPopover(login->userField(), {20, 15});
  typeKeys(page(), "alice");
  clickInPopover(login->passwordField(), {20, 15});
  typeKeys(page(), "open sesame");
  ASSERT_TRUE(waitUntil([&] { return login->passwordField()->text() == "open sesame"; }, 5))
      << "typed: '" << login->userField()->text() << "' / '" << login->passwordField()->text() << "'";
  saveScreenshot("PasswordsGuiTest.LoginScreen");
  pressKey(page(), GDK_KEY_Return);

  ASSERT_TRUE(waitForTitle("Secret Area", 20));
  EXPECT_TRUE(kit::PopoverController::visiblePopovers().empty());
  bool sentLogin = false;
  for (const auto& r : server_.requestsFor("/secret")) sentLogin |= r.headers.value("Authorization") == expected;
  EXPECT_TRUE(sentLogin);

  // The login is offered for saving; saved, it fills the screen the next time.
  ASSERT_TRUE(waitUntil([] { return buttonInDialogs("Save Password") != nullptr; }, 10));
  gtk_button_clicked(GTK_BUTTON(buttonInDialogs("Save Password")));
  ASSERT_TRUE(waitUntil([] { return store()->count() == 1; }, 5));
  kit::Ref<kit::MutableDictionary> saved = store()->retrieveByURL(origin());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get<kit::String>("login")->str(), "alice");
  EXPECT_EQ(saved->get<kit::String>("password")->str(), "open sesame");
  expectPasswordsStayOutOfTheSettings("open sesame");
}

TEST_F(PasswordsGuiTest, ThePINWindowComesUpAfterTheWindowWasLeftAndTheRightPINUnlocks) {
  server_.route("GET", "/home", TestResponse::html(html("Locked Home", "<h1>Home</h1>")));
  ASSERT_TRUE(startProgram(server_.url("/home")));
  ASSERT_TRUE(waitForTitle("Locked Home"));
  kit::Application* app = kit::Application::sharedApplication();
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Active; }, 5));
  kit::UserDefaults::standardUserDefaults().setString("1357", "passcode_value");

  focusElsewhere();
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Inactive; }, 5))
      << "the browser did not notice it was left";
  const auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return delegate()->bPasscodeVisible(); }, 10)) << "no PIN window";
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
  EXPECT_GE(after, 2.4);
  kit::Window* pinWindow = delegate()->window2();
  ASSERT_TRUE(pinWindow);
  EXPECT_TRUE(mainWindow()->isHidden());
  EXPECT_NE(kit::gtk::WidgetTree::installed()->toplevelFor(pinWindow), nullptr);
  auto* pin = dynamic_cast<tolva::PINViewController*>(pinWindow->rootViewController()->presentedViewController());
  ASSERT_TRUE(pin);
  screenshotWindow(pinWindow);
  gtk_widget_destroy(foreign_);
  foreign_ = nullptr;
  gtk_window_present(kit::gtk::WidgetTree::installed()->toplevelFor(pinWindow));
  settle();
  saveScreenshot("PasswordsGuiTest.PINWindow");

  // A wrong PIN leaves the window up; the right one takes it away.
  typeKeys(pin->view(), "2468");
  ASSERT_TRUE(waitUntil([&] { return pin->errorText() == "Passcode did not match. Try again."; }, 5))
      << "typed: '" << pin->inputField()->text() << "'";
  EXPECT_TRUE(delegate()->bPasscodeVisible());
  kit::Ref<tolva::PINViewController> keep(pin);
  typeKeys(pin->view(), "1357");
  ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5));
  EXPECT_FALSE(delegate()->window2());
  EXPECT_FALSE(mainWindow()->isHidden());
  screenshotWindow(mainWindow());
}

// GTK's complaints about a widget it no longer knows: a dialog used after GTK
// destroyed it (the address sanitizer does not see into GTK's own code).
struct GtkCriticals {
  GtkCriticals() {
    id = g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL,
                           [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                             static_cast<GtkCriticals*>(self)->seen.push_back(message);
                           },
                           this);
  }
  ~GtkCriticals() { g_log_remove_handler("Gtk", id); }
  guint id = 0;
  std::vector<std::string> seen;
};

// Whether `upper` is drawn over `lower` (their windows, or the frames a window
// manager put them in), as the X server stacks them.
bool stackedAbove(GtkWidget* upper, GtkWidget* lower) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0;
  auto frameOf = [&](GtkWidget* w) {
    ::Window x = GDK_WINDOW_XID(gtk_widget_get_window(w)), parent = 0, *kids = nullptr;
    unsigned n = 0;
    while (XQueryTree(d, x, &root, &parent, &kids, &n)) {
      if (kids) XFree(kids);
      if (parent == root) break;
      x = parent;
    }
    return x;
  };
  const ::Window up = frameOf(upper), low = frameOf(lower);
  ::Window parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
  long upAt = -1, lowAt = -1;  // bottom to top
  for (unsigned i = 0; i < n; ++i) {
    if (kids[i] == up) upAt = i;
    if (kids[i] == low) lowAt = i;
  }
  if (kids) XFree(kids);
  return upAt > lowAt && lowAt >= 0;
}

// Both states at once: a question of the program and a menu are open when the
// window is left, and the lock comes over them. The lock shows nothing of the
// locked window and takes the typing at once; after the right PIN the two
// are back over the browser's window and can be answered, and no dialog is
// used after GTK destroyed it.
TEST_F(PasswordsGuiTest, QuestionsOpenWhenTheWindowIsLeftWaitBehindTheLock) {
  server_.route("GET", "/home", TestResponse::html(html("Locked Home", "<h1>Home</h1>")));
  ASSERT_TRUE(startProgram(server_.url("/home")));
  ASSERT_TRUE(waitForTitle("Locked Home"));
  kit::Application* app = kit::Application::sharedApplication();
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Active; }, 5));
  ASSERT_TRUE(tolva::VeskPasscodeStore::setPasscode("1357"));
  GtkCriticals criticals;
  kit::gtk::WidgetTree* tree = kit::gtk::WidgetTree::installed();
  GtkWindow* browser = tree->toplevelFor(mainWindow());
  gtk_window_move(browser, 120, 90);
  settle();
  int bx = 0, by = 0, bw = 0, bh = 0;
  gtk_window_get_position(browser, &bx, &by);
  gtk_window_get_size(browser, &bw, &bh);

  tolva::VeskWebAppDelegate::onDeleteCookies(nullptr, nullptr);
  kit::Ref<kit::AlertView> question(kit::AlertView::topVisibleAlert());
  ASSERT_TRUE(question);
  kit::Ref<kit::ActionSheet> menu(new kit::ActionSheet("Lock Test Menu", nullptr, "Cancel", "", {"First"}));
  menu->showInView(controller()->view());
  auto onScreen = [&](kit::View* v) {
    GtkWidget* d = tree->widgetFor(v);
    return d && gtk_widget_get_mapped(d);
  };
  ASSERT_TRUE(waitUntil([&] { return onScreen(question.get()) && onScreen(menu.get()); }, 5));

  tolva::PINViewController* pin = leaveUntilLocked();
  ASSERT_TRUE(pin) << "no PIN window";
  kit::Ref<tolva::PINViewController> keep(pin);
  kit::Window* pinWindow = delegate()->window2();
  GtkWindow* lock = tree->toplevelFor(pinWindow);
  ASSERT_TRUE(lock);
  settle();
  // Where the browser's window was, at its size.
  int lx = 0, ly = 0, lw = 0, lh = 0;
  gtk_window_get_position(lock, &lx, &ly);
  gtk_window_get_size(lock, &lw, &lh);
  EXPECT_EQ(lx, bx);
  EXPECT_EQ(ly, by);
  EXPECT_EQ(lw, bw);
  EXPECT_EQ(lh, bh);
  // Nothing of the locked window shows, and a question raised meanwhile waits too.
  tolva::VeskWebAppDelegate::onDeleteHistories(nullptr, nullptr);
  kit::Ref<kit::AlertView> later(kit::AlertView::topVisibleAlert());
  ASSERT_TRUE(later && later != question);
  settle();
  EXPECT_FALSE(onScreen(question.get()));
  EXPECT_FALSE(onScreen(menu.get()));
  EXPECT_FALSE(onScreen(later.get()));
  screenshotWindow(pinWindow);
  saveScreenshot("PasswordsGuiTest.LockOverQuestions");

  // The PIN field has the keyboard: no click, no Tab. A wrong PIN empties the boxes.
  typeKeys(pin->view(), "2468");
  ASSERT_TRUE(waitUntil([&] { return pin->errorText() == "Passcode did not match. Try again."; }, 5))
      << "typed: '" << pin->inputField()->text() << "'";
  for (kit::Label* box : {pin->fieldOneLabel(), pin->fieldTwoLabel(), pin->fieldThreeLabel(), pin->fieldFourLabel()})
    EXPECT_EQ(box->text(), "");
  // Escape answers none of the waiting questions.
  pressKey(pin->view(), GDK_KEY_Escape);
  EXPECT_TRUE(question->isVisible());
  EXPECT_TRUE(later->isVisible());
  EXPECT_TRUE(menu->isVisible());
  // A click on a box keeps the typing where it goes.
  clickMiddleOf(pin->fieldTwoLabel());
  typeKeys(pin->view(), "1357");
  ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5));

  // Back over the browser's window, where the lock was, and answered there.
  ASSERT_TRUE(waitUntil([&] { return onScreen(question.get()) && onScreen(menu.get()) && onScreen(later.get()); }, 5));
  browser = tree->toplevelFor(mainWindow());
  ASSERT_TRUE(browser);
  gtk_window_get_position(browser, &bx, &by);
  EXPECT_EQ(bx, lx);
  EXPECT_EQ(by, ly);
  for (kit::View* v : {static_cast<kit::View*>(question.get()), static_cast<kit::View*>(menu.get()),
                       static_cast<kit::View*>(later.get())}) {
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(tree->widgetFor(v))), browser);
    EXPECT_TRUE(stackedAbove(tree->widgetFor(v), GTK_WIDGET(browser)));
  }
  screenshotWindow(mainWindow());
  saveScreenshot("PasswordsGuiTest.QuestionsAfterUnlocking");
  for (kit::View* v : {static_cast<kit::View*>(later.get()), static_cast<kit::View*>(question.get())})
    gtk_dialog_response(GTK_DIALOG(tree->widgetFor(v)), 0);
  gtk_button_clicked(GTK_BUTTON(dialogButton(menu.get(), "Cancel")));
  ASSERT_TRUE(waitUntil([] { return kit::AlertView::visibleAlerts().empty() && kit::ActionSheet::visibleSheets().empty(); }, 5));
  EXPECT_TRUE(tree->dialogs().empty());
  EXPECT_TRUE(criticals.seen.empty()) << criticals.seen.front();

  // The check armed when the window was left does not lock it again.
  // (Answering the last question gave the keyboard back to the browser's window.)
  waitUntil([] { return false; }, 3);
  EXPECT_EQ(app->applicationState(), kit::Application::State::Active);
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  EXPECT_FALSE(mainWindow()->isHidden());
}

TEST_F(PasswordsGuiTest, APagesFileChooserWaitsBehindTheLockTablet) {
  fileChooserWaitsBehindTheLock(false, "Tablet");
}
TEST_F(PasswordsGuiTest, APagesFileChooserWaitsBehindTheLockPhone) { fileChooserWaitsBehindTheLock(true, "Phone"); }
TEST_F(PasswordsGuiTest, APageGetsNoPrintOrFileDialogWhileLockedTablet) {
  pageDialogsRefusedBehindTheLock(false, "Tablet");
}
TEST_F(PasswordsGuiTest, APageGetsNoPrintOrFileDialogWhileLockedPhone) { pageDialogsRefusedBehindTheLock(true, "Phone"); }

TEST_F(PasswordsGuiTest, ThePINScreensTakeTheKeyboardWhenTheyAppearTablet) { setPasscodeThenLock(false); }
TEST_F(PasswordsGuiTest, ThePINScreensTakeTheKeyboardWhenTheyAppearPhone) { setPasscodeThenLock(true); }

// Minimised for longer than the check after leaving takes, under a window
// manager: nothing comes on screen while away, and the browser's window comes
// back as the lock where it stood, never as an empty window of its own.
TEST_F(PasswordsGuiTest, MinimisedForLongerThanTheCheckTheWindowComesBackLocked) {
  startWindowManager();
  server_.route("GET", "/home", TestResponse::html(html("Lock Home", "<h1>Home</h1>")));
  ASSERT_TRUE(startProgram(server_.url("/home")));
  ASSERT_TRUE(waitForTitle("Lock Home"));
  ASSERT_TRUE(tolva::VeskPasscodeStore::setPasscode("2580"));
  kit::gtk::WidgetTree* tree = kit::gtk::WidgetTree::installed();
  GtkWindow* browser = tree->toplevelFor(mainWindow());
  settle();
  int bx = 0, by = 0;
  gtk_window_get_position(browser, &bx, &by);
  kit::Application* app = kit::Application::sharedApplication();
  // A question open as the window goes.
  tolva::VeskWebAppDelegate::onDeleteCookies(nullptr, nullptr);
  kit::Ref<kit::AlertView> question(kit::AlertView::topVisibleAlert());
  ASSERT_TRUE(question);
  ASSERT_TRUE(waitUntil([&] { return tree->widgetFor(question.get()) != nullptr; }, 5));
  gtk_window_iconify(browser);
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Background; }, 10));
  waitUntil([] { return false; }, 3);
  EXPECT_FALSE(delegate()->bPasscodeVisible()) << "the lock came on screen while the program was minimised";
  EXPECT_EQ(app->applicationState(), kit::Application::State::Background);

  gtk_window_present(browser);
  ASSERT_TRUE(waitUntil([&] { return delegate()->bPasscodeVisible(); }, 10)) << "no lock";
  kit::Window* lock = delegate()->window2();
  GtkWindow* lockTop = tree->toplevelFor(lock);
  ASSERT_TRUE(lockTop);
  ASSERT_TRUE(waitUntil([&] { return !tree->toplevelFor(mainWindow()); }, 5)) << "the browser's window stayed, empty";
  settle();
  GtkWidget* hidden = tree->widgetFor(question.get());
  EXPECT_FALSE(hidden && gtk_widget_get_mapped(hidden)) << "the question is over the lock";
  int lx = 0, ly = 0;
  gtk_window_get_position(lockTop, &lx, &ly);
  EXPECT_EQ(lx, bx);
  EXPECT_EQ(ly, by);
  auto* pin = dynamic_cast<tolva::PINViewController*>(lock->rootViewController()->presentedViewController());
  ASSERT_TRUE(pin);
  kit::Ref<tolva::PINViewController> keep(pin);
  screenshotWindow(lock);
  typeKeys(pin->view(), "2580");
  ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5))
      << "typed: '" << pin->inputField()->text() << "'";
  ASSERT_TRUE(waitUntil([&] { return tree->toplevelFor(mainWindow()) != nullptr; }, 5));
  settle();
  gtk_window_get_position(tree->toplevelFor(mainWindow()), &bx, &by);
  EXPECT_EQ(bx, lx);
  EXPECT_EQ(by, ly);
  ASSERT_TRUE(waitUntil([&] {
    GtkWidget* d = tree->widgetFor(question.get());
    return d && gtk_widget_get_mapped(d);
  }, 5)) << "the question did not come back";
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(tree->widgetFor(question.get()))), tree->toplevelFor(mainWindow()));
  screenshotWindow(mainWindow());
}

// The browser's HTTP login screen open when the window is left: hidden with
// the window behind the lock, and there again to be filled in after the PIN.
TEST_F(PasswordsGuiTest, TheHTTPLoginScreenWaitsBehindTheLock) {
  tolva::VeskAuthenticationTableViewController* login = openSecretPage();
  ASSERT_TRUE(login) << "no login screen";
  kit::Ref<tolva::VeskAuthenticationTableViewController> keepLogin(login);
  kit::Application* app = kit::Application::sharedApplication();
  ASSERT_TRUE(waitUntil([&] { return app->applicationState() == kit::Application::State::Active; }, 5));
  ASSERT_TRUE(tolva::VeskPasscodeStore::setPasscode("1357"));
  kit::gtk::WidgetTree* tree = kit::gtk::WidgetTree::installed();
  auto shown = [&](kit::View* v) {
    GtkWidget* w = tree->widgetFor(v);
    return w && gtk_widget_is_drawable(w);
  };
  ASSERT_TRUE(shown(login->userField()));
  focusElsewhere();
  ASSERT_TRUE(waitUntil([&] { return delegate()->bPasscodeVisible(); }, 10)) << "no PIN window";
  gtk_widget_destroy(foreign_);
  foreign_ = nullptr;
  settle();
  EXPECT_FALSE(shown(login->userField()));
  auto* pin = dynamic_cast<tolva::PINViewController*>(delegate()->window2()->rootViewController()->presentedViewController());
  ASSERT_TRUE(pin);
  kit::Ref<tolva::PINViewController> keep(pin);
  typeKeys(pin->view(), "1357");
  ASSERT_TRUE(waitUntil([&] { return !delegate()->bPasscodeVisible(); }, 5))
      << "typed: '" << pin->inputField()->text() << "'";

  ASSERT_TRUE(waitUntil([&] { return shown(login->userField()); }, 5)) << "the login screen is gone";
  settle();
  clickInPopover(login->userField(), {20, 15});
  typeKeys(page(), "alice");
  clickInPopover(login->passwordField(), {20, 15});
  typeKeys(page(), "open sesame");
  ASSERT_TRUE(waitUntil([&] { return login->passwordField()->text() == "open sesame"; }, 5));
  pressKey(page(), GDK_KEY_Return);
  ASSERT_TRUE(waitForTitle("Secret Area", 20));
}

}  // namespace
