// The settings screen in the real window: opened from the main screen,
// a switch flipped with a real click, the setting stored and re-read.

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ProgramFixture.h"
#include "common/VeskMiscObject.h"
#include "data/VeskBookmarkFileTableViewController.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "settings/PrefAppSettingsViewController.h"
#include "settings/PrefSwitch.h"

namespace {

using tolvatest::ProgramFixture;
using tolvatest::TestResponse;

// The first view under `root` (depth first) that `match` accepts.
kit::View* findView(kit::View* root, const std::function<bool(kit::View*)>& match) {
  // A hidden view hides its whole subtree from the search; a null root finds nothing.
  if (!root || root->isHidden()) return nullptr;
  // The root is tested before its children, so the first match in pre-order wins.
  if (match(root)) return root;
  for (const auto& sub : root->subviews())
    if (kit::View* found = findView(sub.get(), match)) return found;
  return nullptr;
}

// Settings the app-state object caches, with how it reads each back.
struct CachedSwitch {
  // The UserDefaults key the settings switch writes.
  const char* key;
  // A const member of the app-state object that answers its cached value for that key.
  bool (tolva::VeskMiscObject::*read)() const;
};
// The switch test picks the first visible switch whose key is listed here.
const CachedSwitch kCached[] = {
    {"opt_use_selection_search", &tolva::VeskMiscObject::bUseSelectionSearch},
    {"opt_save_sessions", &tolva::VeskMiscObject::bRestoreSessions},
    {"opt_urlbar_scroll", &tolva::VeskMiscObject::bURLBarScroll},
    {"opt_pull_down_refresh", &tolva::VeskMiscObject::bPullDownRefresh},
    {"opt_use_accurate_page_load_completion", &tolva::VeskMiscObject::bAccurateLoadCompletionDetection},
    {"opt_http_auth", &tolva::VeskMiscObject::opt_http_auth},
    {"opt_adblock", &tolva::VeskMiscObject::opt_adblock},
};

class SettingsGuiTest : public ProgramFixture {
 protected:
  // Starts the program on a home page and opens the settings by the main
  // screen's button, pressed as a user would.
  void openSettings(bool phone = false) {
    // The route has to exist before startProgram, which loads the home page at launch.
    server_.route("GET", "/home", TestResponse::html("<html><head><title>Settings Home</title></head><body>home</body></html>"));
    ASSERT_TRUE(startProgram(server_.url("/home"), phone));
    ASSERT_TRUE(waitForTitle("Settings Home"));
    // The button is found by its TouchUpInside action "onSettings:", not by its title or position.
    kit::View* button = findView(mainWindow(), [](kit::View* v) {
      auto* b = dynamic_cast<kit::Button*>(v);
      if (!b) return false;
      const auto actions = b->actionsForControlEvent(kit::Control::TouchUpInside);
      return std::find(actions.begin(), actions.end(), "onSettings:") != actions.end();
    });
    ASSERT_NE(button, nullptr) << "no Settings button on the main screen";
    click(button, {button->bounds().size.width / 2, button->bounds().size.height / 2});
    // A presented view controller shows the settings screen is up; the default timeout of
    // waitUntil applies.
    ASSERT_TRUE(waitUntil([&] { return controller()->presentedViewController() != nullptr; }));
  }

  // The bookmark import screen, reached by a click on its settings row: it
  // says where files come from without a box to close first, and its back
  // button leads out again.
  void openTheImportScreen(bool phone) {
    // A single export file in the documents directory gives the import screen exactly one row to
    // list.
    kit::FileManager::createDirectory(kit::Paths::documentsDirectory());
    ASSERT_TRUE(kit::FileManager::writeFile(kit::Paths::documentsDirectory() + "/exported-bookmarks.html", "<dl></dl>"));
    openSettings(phone);
    // An ASSERT inside openSettings returns only from that helper, so the failure has to be
    // checked here.
    if (HasFatalFailure()) return;
    auto* nav = dynamic_cast<kit::NavigationController*>(controller()->presentedViewController());
    ASSERT_NE(nav, nullptr);
    settle();
    auto* settings = dynamic_cast<tolva::PrefAppSettingsViewController*>(nav->topViewController());
    ASSERT_NE(settings, nullptr);
    kit::TableView* table = settings->tableView();
    // {-1, -1} marks "not found"; if several rows match, the last one wins.
    kit::IndexPath row{-1, -1};
    // Asks the data source for every row, so rows off screen are found too.
    for (long section = 0; section < table->numberOfSections(); ++section)
      for (long r = 0; r < table->numberOfRowsInSection(section); ++r)
        if (table->dataSource()->tableViewCellForRowAtIndexPath(*table, {section, r})->textLabel()->text() ==
            "Import Bookmarks")
          row = {section, r};
    ASSERT_GE(row.section, 0) << "no Import Bookmarks row";
    // Scrolling the row into the middle gives it a cell on screen that can take the click.
    table->scrollToRowAtIndexPath(row, kit::TableView::ScrollPosition::Middle, false);
    settle();
    kit::TableViewCell* cell = table->cellForRowAtIndexPath(row);
    ASSERT_NE(cell, nullptr);
    click(cell, {cell->bounds().size.width / 2, cell->bounds().size.height / 2});
    // Waits until the import controller is on top; the static_cast below relies on this check.
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<tolva::VeskBookmarkFileTableViewController*>(nav->topViewController()); }));
    auto* screen = static_cast<tolva::VeskBookmarkFileTableViewController*>(nav->topViewController());
    settle();
    // The screen opens without any alert to dismiss first.
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_NE(screen->folderLabel()->text().find(kit::Paths::documentsDirectory()), std::string::npos);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    saveScreenshot(std::string("SettingsGuiTest.ImportScreen") + (phone ? "Phone" : "Tablet"));

    // frameInBar is in the bar's coordinates, so the click goes to the bar at the item's centre.
    kit::BarButtonItem* back = nav->navigationBar()->backButton();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->bar(), nullptr);
    kit::Rect f = back->frameInBar();
    click(back->bar(), {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    // Back has to pop to the same settings controller that was found before.
    EXPECT_TRUE(waitUntil([&] { return nav->topViewController() == settings; }));
  }
};

// The same walk is run in the tablet idiom here and the phone idiom below.
TEST_F(SettingsGuiTest, TheImportScreenSaysWhereFilesComeFromOnATablet) { openTheImportScreen(false); }
TEST_F(SettingsGuiTest, TheImportScreenSaysWhereFilesComeFromOnAPhone) { openTheImportScreen(true); }

TEST_F(SettingsGuiTest, ASwitchFlippedInTheSettingsIsStoredAndReRead) {
  openSettings();
  if (HasFatalFailure()) return;
  auto* nav = dynamic_cast<kit::NavigationController*>(controller()->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* settings = dynamic_cast<tolva::PrefAppSettingsViewController*>(nav->topViewController());
  ASSERT_NE(settings, nullptr);
  settle();

  // A visible switch of a setting the app-state object caches.
  const CachedSwitch* which = nullptr;
  // The lambda records the matched table entry in `which` as a side effect.
  kit::View* found = findView(settings->view(), [&](kit::View* v) {
    auto* s = dynamic_cast<tolva::PrefSwitch*>(v);
    if (!s) return false;
    for (const auto& c : kCached)
      if (s->key() == c.key) return (which = &c), true;
    return false;
  });
  ASSERT_NE(found, nullptr) << "no switch of a cached setting is visible";
  auto* toggle = static_cast<tolva::PrefSwitch*>(found);
  const bool before = toggle->isOn();
  tolva::VeskMiscObject* state = tolva::VeskMiscObject::sharedInstance();
  // Before the click, the cached value has to match what the switch shows.
  ASSERT_EQ((state->*which->read)(), before) << which->key;

  saveScreenshot("SettingsGuiTest.SettingsScreen");
  click(toggle, {toggle->bounds().size.width / 2, toggle->bounds().size.height / 2});
  ASSERT_TRUE(waitUntil([&] { return toggle->isOn() != before; })) << which->key;
  auto& defaults = kit::UserDefaults::standardUserDefaults();
  // The key has to be written, not merely answered by a default.
  EXPECT_TRUE(defaults.exists(which->key));
  EXPECT_EQ(defaults.boolForKey(which->key), !before) << which->key;
  // After the click, both the stored default and the cached copy must read the flipped value.
  EXPECT_EQ((state->*which->read)(), !before) << "the app-state object did not re-read " << which->key;
  screenshotWindow(mainWindow());

  // Done, in the navigation bar, closes the screen.
  const auto& right = settings->navigationItem()->rightBarButtonItems();
  // Exactly one right bar item is expected: the Done button.
  ASSERT_EQ(right.size(), 1u) << "no Done button on the settings screen";
  kit::BarButtonItem* done = right[0].get();
  ASSERT_NE(done->bar(), nullptr) << "the Done button is in no bar";
  kit::Rect f = done->frameInBar();
  ASSERT_GT(f.size.width, 0);
  click(done->bar(), {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  EXPECT_TRUE(waitUntil([&] { return controller()->presentedViewController() == nullptr; }));
}

// Escape closes what is on top by its own button, so the screen's owner sees
// an ordinary close: an alert that only acknowledges, then the settings
// screen by its Done button.
TEST_F(SettingsGuiTest, EscapeClosesTheAlertOnTopThenTheSettingsScreen) {
  openSettings();
  if (HasFatalFailure()) return;
  settle();

  struct Heard : kit::AlertViewDelegate {
    // Starts at -2, which is neither 0 nor the -1 used for dismissal without a button.
    long clicked = -2;
    void alertViewClickedButtonAtIndex(kit::AlertView&, long index) override { clicked = index; }
  } heard;
  // Because the cancel title is empty, Escape is expected to report index 0, the OK button.
  kit::Ref<kit::AlertView> alert =
      kit::make<kit::AlertView>("Saved", "", &heard, "", std::vector<std::string>{"OK"});
  alert->show();
  ASSERT_TRUE(waitUntil([&] { return kit::gtk::WidgetTree::installed()->widgetFor(alert.get()) != nullptr; }, 5));
  settle();
  // The first Escape has to close only the alert, leaving the settings screen presented.
  pressKey(mainWindow(), GDK_KEY_Escape);
  EXPECT_TRUE(waitUntil([&] { return heard.clicked == 0 && !alert->isVisible(); }, 5)) << heard.clicked;
  EXPECT_NE(controller()->presentedViewController(), nullptr) << "one Escape closed two screens";

  settle();
  // The second Escape closes the settings screen through its Done button.
  pressKey(mainWindow(), GDK_KEY_Escape);
  EXPECT_TRUE(waitUntil([&] { return controller()->presentedViewController() == nullptr; }, 5));
}

}  // namespace
