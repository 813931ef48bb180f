/*
 * Gives each GUI test a fresh copy of the real program and tears it down again. SetUp builds a new
 * temporary home, drops cached defaults, and installs an empty in-memory keychain store. It also
 * resets the shared application and the screen size. startProgram then registers the shell's
 * interface files and classes, stores the home page, loads "MainWindow" and launches with an
 * optional URL. The accessors reach the controller, window and current tab's page through the
 * application's delegate, so each returns null until a launch set that delegate. quitProgram
 * undoes a launch and is also run by TearDown, so a test may quit and start again.
 */
#include "ProgramFixture.h"

#include "kit/foundation/ClassRegistry.h"
#include "kit/gtk/WebKitView.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/Keychain.h"
#include "kit/security/MemoryKeychainStore.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/InterfaceFile.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/Responder.h"
#include "kit/ui/Screen.h"
#include "shell/ShellRegistration.h"
#include "shell/VeskMultiTabView.h"
#include "share/core/ShareConfiguration.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <cstdio>
#include <cstdlib>

namespace tolvatest {

void ProgramFixture::SetUp() {
  GuiFixture::SetUp();
  home_ = std::make_unique<TempHome>();
  // Cached defaults are dropped after the new home exists, so the next read does not carry
  // settings over from an earlier test.
  kit::UserDefaults::discardStandardUserDefaultsForTesting();
  // Each test starts with an empty keychain held only in memory.
  kit::Keychain::installSharedStore(std::make_shared<kit::MemoryKeychainStore>());
  kit::Application::sharedApplication()->reset();
  kit::Screen::mainScreen().setSizeOverride({});
  // The test program is not beside the content-filter extension.
  kit::gtk::WebKitView::setWebExtensionsDirectory(TOLVA_WEB_EXTENSIONS_DIR);
}

void ProgramFixture::TearDown() {
  GuiFixture::TearDown();
  quitProgram();
  // Pad is the idiom startProgram uses when `phone` is false, so the next test starts from the
  // same idiom.
  kit::Device::currentDevice().setUserInterfaceIdiom(kit::UserInterfaceIdiom::Pad);
  kit::Screen::mainScreen().setSizeOverride({});
  server_.stop();
}

void ProgramFixture::quitProgram() {
  // Index -1 names no button; every dismissal here is without animation.
  for (auto& a : kit::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
  for (auto& s : kit::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(-1, false);
  for (auto& p : kit::PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
  // Editing is ended only when the first responder is a View; other responders are left alone.
  if (auto* fr = dynamic_cast<kit::View*>(kit::Responder::firstResponder())) fr->endEditing(true);
  kit::Application* app = kit::Application::sharedApplication();
  app->terminate();
  // Every window but the alert window is hidden.
  for (auto& w : kit::Window::allWindows())
    if (w.get() != kit::Window::alertWindow()) w->setHidden(true);
  // The run loop has to process the termination and hiding before the loaded objects are released.
  settle();
  // Releases the objects loaded from "MainWindow", which were held since startProgram.
  mainObjects_.clear();
  app->reset();
  // Writes the settings to the home's files, as a quitting program does.
  kit::UserDefaults::standardUserDefaults().synchronize();
  // A new process configures sharing afresh.
  tolva::ShareConfiguration::resetForTesting();
}

bool ProgramFixture::startProgram(const std::string& homepage, bool phone, const std::string& launchURL) {
  kit::Device::currentDevice().setUserInterfaceIdiom(phone ? kit::UserInterfaceIdiom::Phone
                                                           : kit::UserInterfaceIdiom::Pad);
  tolva::registerShellInterfaceFiles();
  tolva::registerShellClasses(kit::ClassRegistry::shared());
  // An empty home page leaves the stored settings untouched.
  if (!homepage.empty()) {
    kit::UserDefaults::standardUserDefaults().setObject(kit::String::string(homepage), "homepage");
    // A first start with tab restoring on selects the bundled welcome page;
    // these tests start on the home page alone.
    kit::UserDefaults::standardUserDefaults().setBool(false, "opt_save_sessions");
  }
  kit::Application* app = kit::Application::sharedApplication();
  // Holding the loaded objects keeps the window, delegate and controllers alive until quitProgram.
  mainObjects_ = kit::InterfaceFile::load("MainWindow", app);
  // Without a delegate of the expected type the launch is not attempted.
  if (!delegate()) return false;
  // Stays null when no launch URL is given, so launch gets no options.
  kit::Ref<kit::Dictionary> options;
  if (!launchURL.empty())
    options = kit::Ref<kit::Dictionary>(
        new kit::Dictionary({{kit::Application::kLaunchOptionsURLKey, kit::URL::URLWithString(launchURL)}}));
  const bool launched = app->launch(options);
  settle();
  kit::Window* w = mainWindow();
  // The window is captured even when the launch reported failure, to help diagnosis.
  if (w) screenshotWindow(w);
  // True only if the launch succeeded, a main window exists and is shown, and a controller is
  // reachable.
  return launched && w && !w->isHidden() && controller();
}

tolva::VeskWebAppDelegate* ProgramFixture::delegate() const {
  return dynamic_cast<tolva::VeskWebAppDelegate*>(kit::Application::sharedApplication()->delegate());
}

tolva::VeskWebViewController* ProgramFixture::controller() const {
  return delegate() ? delegate()->viewController() : nullptr;
}

kit::Window* ProgramFixture::mainWindow() const { return delegate() ? delegate()->window() : nullptr; }

// Null before launch, or while the controller has no multi-tab view.
tolva::VeskWebView* ProgramFixture::page() const {
  tolva::VeskWebViewController* c = controller();
  if (!c || !c->multiTab()) return nullptr;
  return c->multiTab()->curView();
}

static void dumpTree(kit::View* v, int depth) {
  // The variable is checked at every level, so without it nothing is printed.
  if (!std::getenv("TOLVA_DUMP_TREE")) return;
  // Depth 2 indents by four spaces, e.g. "    Label <frame> 'Home'".
  std::string line(depth * 2, ' ');
  line += v->className() + " " + kit::toString(v->frame()) + (v->isHidden() ? " hidden" : "");
  if (auto* b = dynamic_cast<kit::Button*>(v)) line += " '" + b->currentTitle() + "'";
  if (auto* l = dynamic_cast<kit::Label*>(v)) line += " '" + l->text() + "'";
  std::fprintf(stderr, "%s\n", line.c_str());
  for (auto& s : v->subviews()) dumpTree(s.get(), depth + 1);
}

void ProgramFixture::dump() const {
  if (kit::Window* w = mainWindow()) dumpTree(w, 0);
}

bool ProgramFixture::waitForTitle(const std::string& text, double seconds) {
  // page() is read again on each poll, because the tab on show can change while waiting.
  return waitUntil([&] { return page() && page()->title() && page()->title()->text() == text; }, seconds);
}

}  // namespace tolvatest
