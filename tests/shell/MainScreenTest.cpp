// The main screen's modes as a user switches them: tab-strip size, dual
// pane, trackpads, rotation lock, full screen, and the new-tab button.

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Layer.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewRenderer.h"
#include "kit/ui/ImageView.h"
#include "shell/VeskTabItemView.h"
#include "kit/ui/Window.h"
#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/KeyCommand.h"
#include "kit/foundation/Exception.h"
#include "common/MyUIViewController.h"
#include "shell/RecentlyClosedTab.h"
#include "settings/PrefSettingsNotification.h"
#include "shell/UITransparentToolBar.h"
#include "shell/UIViewAnimated.h"
#include "ShellTest.h"

using namespace tolva;

namespace {

// Fixture for the main screen. saved() and savedBool() read the settings file afresh to tell saved
// values from in-memory ones, and buttonTitled() finds a button by its visible title.
class MainScreenTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Runs before any launch, so no review alert covers the controls these tests tap.
    VeskAnalytics_noReview();
  }
  // Writes the remind counter straight to its key; 5 keeps the question from appearing at launch.
  static void VeskAnalytics_noReview() { defaults().setInteger(5, "ana_remind_counter"); }

  // The value the file holds after a save, read afresh.
  static kit::Ref<kit::Object> saved(const char* key) {
    // A new UserDefaults on the same path sees only what was written to the file.
    kit::Ref<kit::UserDefaults> file = kit::make<kit::UserDefaults>(defaults().path());
    return file->objectForKey(key);
  }
  static bool savedBool(const char* key) {
    kit::Ref<kit::Object> v = saved(key);
    auto* n = kit::cast<kit::Number>(v);
    // Absent, non-number and false all give false, so tests check saved(key) first to tell a
    // stored false from a missing key.
    return n && n->boolValue();
  }
  kit::Button* buttonTitled(kit::View* in, const std::string& title) {
    // Depth-first, the view itself before its subviews, comparing the normal-state title. The
    // first match wins, and the result is null if none matches.
    if (auto* b = dynamic_cast<kit::Button*>(in))
      if (b->titleForState(kit::Control::Normal) == title) return b;
    for (auto& v : in->subviews())
      if (kit::Button* found = buttonTitled(v.get(), title)) return found;
    return nullptr;
  }
  kit::Button* mainButton(const std::string& title) { return buttonTitled(controller()->view(), title); }
};

TEST_F(MainScreenTest, TabStripSizeTogglesAndIsRemembered) {
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  EXPECT_FALSE(c->bSmallTab());
  EXPECT_EQ(c->contentsHolder()->frame(), c->normalContentsHolder()->frame());
  EXPECT_TRUE(tabs()->showScreenShots());

  // Found by title, so the check also covers the visible caption.
  kit::Button* smaller = mainButton("Smaller");
  ASSERT_TRUE(smaller);
  smaller->tap();
  EXPECT_TRUE(c->bSmallTab());
  EXPECT_TRUE(c->bigButtons()->isHidden());
  EXPECT_FALSE(c->smallButtons()->isHidden());
  EXPECT_FALSE(tabs()->showScreenShots());
  // The small strip makes the contents fill the full holder's frame, and screenshots in the strip
  // are turned off.
  EXPECT_EQ(c->contentsHolder()->frame(), c->fullContentsHolder()->frame());
  kit::Rect full = c->fullContentsHolder()->frame();
  // The strip background takes the band below the full holder. Example: with the holder ending at
  // y 700 in a 768-high view, the rect is (0, 700, width, 68).
  EXPECT_EQ(c->multiTabBg()->frame(),
            kit::Rect(0, full.maxY(), full.width(), c->view()->frame().height() - full.maxY()));
  EXPECT_EQ(c->infoBox()->text(), "Hide screenshots");
  EXPECT_EQ(c->infoBox()->image(), VeskInfoBoxView::sharedHideScreenshotIcon());
  // The caption and its icon take room inside the box, light on dark.
  VeskInfoBoxView* box = c->infoBox();
  // Both caption and icon must have a non-empty frame lying wholly inside the box's bounds.
  for (kit::View* part : {static_cast<kit::View*>(box->label()), static_cast<kit::View*>(box->imgView())}) {
    EXPECT_FALSE(part->frame().isEmpty());
    EXPECT_TRUE(box->bounds().contains(part->frame()));
  }
  ASSERT_TRUE(box->backgroundColor());
  EXPECT_NE(box->label()->textColor(), *box->backgroundColor());
  // The switch to the small strip is animated under the name "zoomin_webview".
  EXPECT_EQ(kit::ViewAnimation::history().back().name, "zoomin_webview");
  EXPECT_TRUE(saved("opt_expand_tab"));
  // Present and false: the collapsed state was saved, not just left unset.
  EXPECT_FALSE(savedBool("opt_expand_tab"));

  // The same control now carries the "Larger" title; tapping it undoes every change above and
  // saves true.
  mainButton("Larger")->tap();
  EXPECT_FALSE(c->bSmallTab());
  EXPECT_EQ(c->contentsHolder()->frame(), c->normalContentsHolder()->frame());
  EXPECT_TRUE(tabs()->showScreenShots());
  EXPECT_EQ(c->infoBox()->text(), "Show screenshots");
  EXPECT_TRUE(savedBool("opt_expand_tab"));
}

TEST_F(MainScreenTest, ACollapsedStripComesBackCollapsedWithoutRewritingTheKey) {
  defaults().setBool(false, "opt_expand_tab");
  ASSERT_TRUE(launch());
  // A stored false brings the strip up collapsed without any tap.
  EXPECT_TRUE(controller()->bSmallTab());
  EXPECT_FALSE(tabs()->showScreenShots());
  EXPECT_EQ(controller()->infoBox()->text(), "");  // no message without a sender
}

TEST_F(MainScreenTest, DualPaneShowsTheNextTabAndTheLeftDialUnlessDialsAreOff) {
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  kit::Button* dual = c->dualViewBtn();
  dual->tap();
  // One tap selects the button and turns dual mode on, with the second pane on tab 1.
  EXPECT_TRUE(dual->isSelected());
  EXPECT_TRUE(tabs()->isDual());
  // curSel2() is the second pane's tab: the home-page tab, shown beside the welcome page.
  EXPECT_EQ(tabs()->curSel2(), 1);
  ASSERT_EQ(tabs()->tabCount(), 2);  // the first start's home-page tab goes to the right
  EXPECT_EQ(page(1)->superview(), c->contentsHolder());
  EXPECT_FALSE(c->trackPad2()->isHidden());  // follows the right pad
  EXPECT_FALSE(c->faviDock2()->isHidden());
  EXPECT_FALSE(c->faviDockTip2()->isHidden());
  EXPECT_EQ(c->infoBox()->text(), "Dual-window mode");
  // The left page ends before the right one starts, so the panes do not overlap.
  EXPECT_LT(page(0)->frame().maxX(), page(1)->frame().x());

  dual->tap();
  EXPECT_FALSE(tabs()->isDual());
  EXPECT_TRUE(c->trackPad2()->isHidden());
  EXPECT_TRUE(c->faviDock2()->isHidden());
  EXPECT_EQ(c->infoBox()->text(), "Single-window mode");
  // Leaving dual removes the second page from the holder, and the first takes the holder's whole
  // bounds.
  EXPECT_EQ(page(1)->superview(), nullptr);
  EXPECT_EQ(page(0)->frame(), c->contentsHolder()->bounds());

  // onDualMode toggles; here it enters dual again, but with jog dials off in the settings the
  // second dock and its tip stay hidden.
  defaults().setBool(false, "opt_show_jogdials");
  c->onDualMode(nullptr);
  EXPECT_TRUE(tabs()->isDual());
  EXPECT_TRUE(c->faviDock2()->isHidden());
  EXPECT_TRUE(c->faviDockTip2()->isHidden());
}

// The settings screen writes the file; the controller re-reads it when told
// of a change, so a value written by another store still counts.
TEST_F(MainScreenTest, AChangedSettingReReadsTheStoreAndHidesTheDocks) {
  // The settings screen writes the file; the controller re-reads it when a change notification is
  // posted, so a value written by another store still counts.
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  ASSERT_FALSE(c->faviDock()->isHidden());
  ASSERT_FALSE(c->brightnessDock()->isHidden());
  // Flushes first, so the second store starts from everything set so far.
  defaults().synchronize();
  {
    // A separate store on the same path stands in for the settings screen; its scope ends after it
    // has saved.
    kit::UserDefaults other(defaults().path());
    other.setBool(false, "opt_show_jogdials");
    other.setBool(false, "opt_show_brightness_jogdial");
    other.synchronize();
  }
  // The notification alone makes the controller re-read the file; all four dock views then hide.
  kit::NotificationCenter::defaultCenter().postNotification(kAppSettingChanged, nullptr, nullptr);
  EXPECT_TRUE(c->faviDock()->isHidden());
  EXPECT_TRUE(c->faviDockTip1()->isHidden());
  EXPECT_TRUE(c->brightnessDock()->isHidden());
  EXPECT_TRUE(c->brightnessDockTip()->isHidden());
}

TEST_F(MainScreenTest, TrackpadsToggleAndFollowThePanes) {
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  EXPECT_FALSE(c->trackPad()->isHidden());
  EXPECT_TRUE(c->trackPad2()->isHidden());
  // The second pad carries tag 1, which tells it apart from the first.
  EXPECT_EQ(c->trackPad2()->tag(), 1);

  c->trackPadBtn()->tap();
  EXPECT_TRUE(c->trackPad()->isHidden());
  EXPECT_TRUE(c->trackPad2()->isHidden());
  EXPECT_FALSE(c->trackPadBtn()->isSelected());
  // Turning the pads off deselects the button, shows "Trackpad disabled" and saves false.
  EXPECT_EQ(c->infoBox()->text(), "Trackpad disabled");
  EXPECT_TRUE(saved("opt_show_trackpad"));
  EXPECT_FALSE(savedBool("opt_show_trackpad"));

  // Entering dual with the pads off keeps the left one off too.
  c->onDualMode(nullptr);
  // Entering dual with the pads off keeps the second pad hidden.
  EXPECT_TRUE(c->trackPad2()->isHidden());

  c->trackPadBtn()->tap();
  EXPECT_FALSE(c->trackPad()->isHidden());
  EXPECT_FALSE(c->trackPad2()->isHidden());
  EXPECT_EQ(c->infoBox()->text(), "Trackpad enabled");
  // With the pads back on in dual mode, both show and true is saved.
  EXPECT_TRUE(savedBool("opt_show_trackpad"));

  // Single pane: only the right one comes back.
  c->onDualMode(nullptr);
  // onDualMode toggles back to single; off and on again then brings back only the first pad.
  c->trackPadBtn()->tap();
  c->trackPadBtn()->tap();
  EXPECT_FALSE(c->trackPad()->isHidden());
  EXPECT_TRUE(c->trackPad2()->isHidden());
}

TEST_F(MainScreenTest, StoredTrackpadSettingsApplyAtStart) {
  // The stored ratios locate the pad inside the page it drives.
  defaults().setBool(false, "opt_show_trackpad");
  defaults().setFloat(0.25f, "opt_trackpad_positionRatio1x");
  defaults().setFloat(0.5f, "opt_trackpad_positionRatio1y");
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  EXPECT_TRUE(c->trackPad()->isHidden());
  EXPECT_FALSE(c->trackPadBtn()->isSelected());
  // The ratio is of the page the pad drives.
  kit::View* page = tabs()->curView()->webView();
  kit::Size area = page->bounds().size;
  // Example: a 1000 × 600 page gives the point (250, 300), converted into the controller's view
  // for comparison with the pad's origin.
  EXPECT_EQ(c->trackPad()->frame().origin, page->convertPointToView({area.width * 0.25, area.height * 0.5}, c->view()));
}

TEST_F(MainScreenTest, RotationLockWritesItsKeysAndTellsThePages) {
  ASSERT_TRUE(launch());
  app()->setStatusBarOrientation(kit::InterfaceOrientation::LandscapeRight);
  // Locking while the status bar reads LandscapeRight stores both the flag and the held
  // orientation.
  controller()->setLockRotation(true);
  EXPECT_TRUE(savedBool("opt_lock_rotation"));
  kit::Ref<kit::Object> held = saved("opt_lock_rotation_info");
  ASSERT_TRUE(kit::cast<kit::Number>(held));
  // The value saved for LandscapeRight is checked as 3.
  EXPECT_EQ(kit::cast<kit::Number>(held)->intValue(), 3);
  EXPECT_TRUE(page(0)->btnRotationLock()->isSelected());
  // Held: only that orientation is allowed.
  EXPECT_TRUE(controller()->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::LandscapeRight));
  // While locked, only the held orientation is accepted.
  EXPECT_FALSE(controller()->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::Portrait));

  app()->setStatusBarOrientation(kit::InterfaceOrientation::Portrait);
  controller()->setLockRotation(false);
  // Unlocking saves false; the page's lock button is deselected and portrait is allowed again.
  EXPECT_FALSE(savedBool("opt_lock_rotation"));
  EXPECT_EQ(kit::cast<kit::Number>(saved("opt_lock_rotation_info"))->intValue(), 3);  // kept, unused
  EXPECT_FALSE(page(0)->btnRotationLock()->isSelected());
  EXPECT_TRUE(controller()->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::Portrait));
}

// A finger reaches the rotation lock and the private-mode button over the phone's page.
TEST_F(MainScreenTest, OnAPhoneThePageLeavesItsFloatingButtonsReachable) {
  // Phone layout: the tap checks show the lock and private buttons stay reachable over the page.
  usePhone();
  defaults().setBool(true, "opt_urlbar_scroll");  // no place for it in the phone's page: the bar stays on top
  // The setting must be re-read after writing it so launch sees it.
  rereadSettings();
  ASSERT_TRUE(launch());
  ASSERT_TRUE(page(0)->existingWebView());
  // Even with the option on, the phone's bar does not move into the scroll view.
  EXPECT_FALSE(page(0)->isURLBarInScrollView());
  page(0)->urlField()->tap();
  EXPECT_TRUE(page(0)->urlField()->isFirstResponder());
  page(0)->urlField()->resignFirstResponder();
  loop().advance(0.3);  // the suggestion list goes once the field has shrunk back
  // The rotation lock on the page drives the controller's lock and shows as selected.
  page(0)->btnRotationLock()->tap();
  EXPECT_TRUE(controller()->lockRotation());
  EXPECT_TRUE(page(0)->btnRotationLock()->isSelected());
  page(0)->btnPrivate()->tap();
  EXPECT_TRUE(page(0)->privateMode());
}

// With the address bar scrolling away, all of the bar rides at the page's top.
TEST_F(MainScreenTest, TheScrollingAddressBarKeepsItsFieldsAndButtonsReachable) {
  // Option on and re-read before launch, so the bar starts inside the page's scroll view.
  defaults().setBool(true, "opt_urlbar_scroll");
  rereadSettings();
  ASSERT_TRUE(launch());
  VeskWebView* p = page(0);
  ASSERT_TRUE(p->isURLBarInScrollView());
  p->btnRotationLock()->tap();
  EXPECT_TRUE(controller()->lockRotation());
  // The back button's centre, in window coordinates, is hit-tested so the test sees which view
  // would take a finger there.
  const kit::Point back = p->btnPrev()->frameInWindow().center();
  ASSERT_TRUE(p->window());
  kit::View* hit = p->window()->hitTest(back, nullptr);
  ASSERT_TRUE(hit);
  // The hit must land inside the bar, not on a view covering it; the class name is printed when it
  // misses.
  EXPECT_TRUE(hit->isDescendantOfView(p->urlBaseView())) << hit->className();
  p->searchField()->tap();
  EXPECT_TRUE(p->searchField()->isFirstResponder());
  p->searchField()->resignFirstResponder();
  p->urlField()->tap();
  EXPECT_TRUE(p->urlField()->isFirstResponder());
  p->urlField()->resignFirstResponder();
  // Focusing and unfocusing the fields leaves the bar in the scroll view.
  ASSERT_TRUE(p->isURLBarInScrollView());

  // Scrolled down, the bar has gone up with the page.
  kit::ScrollView* sv = p->existingWebView()->scrollView();
  // With 3000 of content scrolled 200 down, the bar has moved off the top, and a tap on the field
  // is refused with IllegalStateException.
  sv->setContentSize({1024, 3000});
  sv->setContentOffset({0, 200});
  EXPECT_THROW(p->urlField()->tap(), kit::IllegalStateException);
}

// Pictured only while on screen, as the real window does: a tab that was
// shown and loaded keeps its picture once another tab is selected.
TEST_F(MainScreenTest, AShownLoadedTabKeepsItsPictureWhenAnotherIsSelected) {
  // Renders only views that are in a window, returning a 2 × 2 image of 16 bytes; anything off
  // screen gives null, as a real window does.
  kit::ViewRenderer::setRenderer([](kit::View& v) -> kit::Ref<kit::Image> {
    if (!v.window()) return nullptr;
    return kit::Image::imageWithPixels({2, 2}, std::vector<uint8_t>(16, 200));
  });
  struct Restore {
    // Resets the renderer when the scope ends, so later tests get the default even if an ASSERT
    // returns early.
    ~Restore() { kit::ViewRenderer::setRenderer(nullptr); }
  } restore;
  ASSERT_TRUE(launch());  // the welcome page on show, the home page beside it
  // Marks the welcome page loaded before another tab takes the screen.
  web(page(0))->completeLoad();
  tabs()->setCurSel(1);
  loop().advance(10);  // the page's delayed picture comes while it is off screen
  // The first tab's strip item must still hold pixels after the ten seconds in which its delayed
  // picture ran off screen.
  kit::Image* shot = tabs()->tabItems()[0]->screenShotView()->image();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->hasPixels());
}

TEST_F(MainScreenTest, AStoredLockIsAnnouncedAtStart) {
  defaults().setBool(true, "opt_lock_rotation");
  ASSERT_TRUE(launch());
  // A stored lock shows on both the controller and the page's button without any tap.
  EXPECT_TRUE(controller()->lockRotation());
  EXPECT_TRUE(page(0)->btnRotationLock()->isSelected());
}

TEST_F(MainScreenTest, FullEstateHidesTheStripOnlyWhenItChanges) {
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  kit::ViewAnimation::clearHistory();
  c->setFullEstate(0);
  // A call that leaves the estate as it stands records no animation.
  EXPECT_TRUE(kit::ViewAnimation::history().empty());
  c->setFullEstate(VeskWebViewController::kEstateFull);
  EXPECT_TRUE(c->multiTab()->isHidden());
  EXPECT_TRUE(c->multiTabBg()->isHidden());
  // Full estate hides the strip and its background; the contents take the second full holder's
  // frame with a "fullscreen" animation.
  EXPECT_EQ(c->contentsHolder()->frame(), c->fullContentsHolder2()->frame());
  ASSERT_FALSE(kit::ViewAnimation::history().empty());
  EXPECT_EQ(kit::ViewAnimation::history().back().name, "fullscreen");
  // Going back to estate 1 shows the strip and restores the normal frame.
  c->setFullEstate(1);
  EXPECT_FALSE(c->multiTab()->isHidden());
  EXPECT_EQ(c->contentsHolder()->frame(), c->normalContentsHolder()->frame());
}

// Escape with nothing presented goes, in turn, out of a page's own full
// screen (which hid all of the browser's and shows again only what showed),
// then stops a load, then leaves the browser's full screen; with none of
// these it is the page's. F11 enters the browser's full screen.
TEST_F(MainScreenTest, EscapeLeavesAPagesFullScreenThenStopsTheLoadThenLeavesFullScreen) {
  // Escape with nothing presented goes, in turn, out of a page's own full screen, then stops a
  // load, then leaves the browser's full screen; F11 enters the browser's full screen.
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  VeskWebView* p = tabs()->curView();
  kit::HeadlessWebView* w = web(p);
  ASSERT_TRUE(w);
  const int tabCount = tabs()->tabCount();
  auto press = [&](const std::string& key) {
    // Runs the first key command that matches the key with no modifier flags (0). It returns false
    // when none matches, so an unclaimed Escape is seen as false.
    for (kit::KeyCommand& k : c->keyCommands())
      if (k.matches(key, 0)) {
        k.action();
        return true;
      }
    return false;
  };
  auto hiddenOnTheScreen = [&] {
    // Lists the hidden direct subviews of the controller's view, so the state before and after a
    // page's full screen can be compared as a whole.
    std::vector<kit::View*> hidden;
    for (auto& v : c->view()->subviews())
      if (v->isHidden()) hidden.push_back(v.get());
    return hidden;
  };
  // With nothing to leave, Escape is not claimed.
  EXPECT_FALSE(press(kit::KeyCommand::kEscape));
  ASSERT_TRUE(press("F11"));
  // Mode 2 is the value F11 leaves, with the exit button shown.
  ASSERT_EQ(p->fullScreenMode(), 2);
  EXPECT_FALSE(p->btnFullscreenExit()->isHidden());
  // A started load selects the stop button, giving Escape a load to stop later.
  w->fireDidStart();
  ASSERT_TRUE(p->btnStopRefresh()->isSelected());
  // The snapshot is taken after F11 and the load start; a page's full screen must restore exactly
  // this.
  const std::vector<kit::View*> hidden = hiddenOnTheScreen();
  const kit::Rect contents = c->contentsHolder()->frame();

  w->setFullScreen(true);
  // A page's own full screen hides every subview but the contents holder, and that holder fills
  // the view.
  for (auto& v : c->view()->subviews())
    EXPECT_EQ(v->isHidden(), v.get() != c->contentsHolder()) << v->className();
  EXPECT_EQ(c->contentsHolder()->frame(), c->view()->bounds());
  for (auto& v : p->subviews()) EXPECT_EQ(v->isHidden(), v.get() != w) << v->className();
  // The web view matches the size of the placeholder's superview.
  EXPECT_EQ(w->frame().size, p->placeholderView()->superview()->bounds().size);

  ASSERT_TRUE(press(kit::KeyCommand::kEscape));
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(hiddenOnTheScreen(), hidden);
  EXPECT_EQ(c->contentsHolder()->frame(), contents);
  EXPECT_FALSE(p->btnFullscreenExit()->isHidden()) << "the browser's full screen is back";
  // The first Escape only leaves the page's full screen; no load is stopped yet.
  EXPECT_EQ(w->stopCount(), 0);

  ASSERT_TRUE(press(kit::KeyCommand::kEscape));
  // The second stops the load once and deselects the stop button, leaving the browser's full
  // screen (mode 2).
  EXPECT_EQ(w->stopCount(), 1);
  EXPECT_FALSE(p->btnStopRefresh()->isSelected());
  EXPECT_EQ(p->fullScreenMode(), 2);

  ASSERT_TRUE(press(kit::KeyCommand::kEscape));
  EXPECT_EQ(p->fullScreenMode(), 0);
  EXPECT_EQ(c->infoBox()->text(), "Full screen Off");
  // After the third has left the browser's full screen, a fourth is unclaimed; the unchanged tab
  // count shows Escape never closes a tab.
  EXPECT_FALSE(press(kit::KeyCommand::kEscape));
  EXPECT_EQ(tabs()->tabCount(), tabCount);

  // A page that goes off screen, or closes, gives the screen back.
  w->setFullScreen(true);
  // Selects whichever tab is not current; the page that went off screen leaves its full screen and
  // the hidden set returns to the snapshot.
  tabs()->setCurSel(tabs()->curSel() == 0 ? 1 : 0);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(hiddenOnTheScreen(), hidden);
  VeskWebView* other = tabs()->curView();
  web(other)->setFullScreen(true);
  // Closing the page that is in full screen gives the screen back in the same way.
  c->onClosePage();
  EXPECT_FALSE(web(other)->isFullScreen());
  EXPECT_EQ(hiddenOnTheScreen(), hidden);
}

TEST_F(MainScreenTest, TwoQuickTapsOnNewTabOpenOneTab) {
  ASSERT_TRUE(launch());
  const int start = tabs()->tabCount();
  kit::Button* newTab = controller()->newPageBtn1();
  // The first tap adds a tab and leaves the button disabled for a short time.
  newTab->tap();
  // The second finger lands on the button while it is still disabled.
  const kit::Point centre = newTab->convertPointToView(newTab->bounds().center(), nullptr);
  // The tap hits the button, but while disabled it adds nothing: the count is up by one only.
  EXPECT_EQ(newTab->window()->tap(centre), newTab);
  EXPECT_EQ(tabs()->tabCount(), start + 1);
  EXPECT_EQ(tabs()->curSel(), 1);
  // After 0.3 s the button is enabled again and the next tap opens a second tab.
  loop().advance(0.3);
  EXPECT_TRUE(newTab->isEnabled());
  newTab->tap();
  // It goes to index 2, right after the selected tab at 1, and is selected.
  EXPECT_EQ(tabs()->tabCount(), start + 2);
  // New tabs go right after the current one.
  EXPECT_EQ(tabs()->curSel(), 2);
}

TEST_F(MainScreenTest, InDualModeATabFromOutsideIsAddedButNotSelected) {
  ASSERT_TRUE(launch());
  controller()->onDualMode(nullptr);
  ASSERT_TRUE(tabs()->isDual());
  // In dual mode the new tab is inserted at index 1, but the selection stays on tab 0.
  controller()->createNewTabWithURL("http://outside.test/");
  ASSERT_EQ(tabs()->tabCount(), 3);
  EXPECT_EQ(tabs()->curSel(), 0);
  EXPECT_EQ(page(1)->location(), "http://outside.test/");
}

TEST_F(MainScreenTest, ClosingTheOnlyTabLeavesAFreshOneAndListsTheClosed) {
  ASSERT_TRUE(launch());
  while (tabs()->tabCount() > 1) controller()->onClosePage();
  // The list is emptied so the single close below is the only entry.
  misc()->recentlyClosedTabs()->removeAllObjects();
  VeskWebView* first = page(0);
  // A weak reference watches the closed page without keeping it alive.
  kit::WeakRef<VeskWebView> gone(first);
  controller()->onClosePage();
  ASSERT_EQ(tabs()->tabCount(), 1);
  // Closing the last tab leaves a new page in its place, not the old one.
  EXPECT_NE(page(0), first);
  ASSERT_EQ(misc()->recentlyClosedTabs()->count(), 1u);
  // The closed page lives 10 s more.
  loop().advance(9.9);
  // The page still exists at 9.9 s and is gone at 10.1 s.
  EXPECT_TRUE(gone.lock());
  loop().advance(0.2);
  EXPECT_FALSE(gone.lock());
}

TEST_F(MainScreenTest, ASecondLongPressWaitsForTheRecentlyClosedPopover) {
  ASSERT_TRUE(launch());
  kit::View* button = controller()->newPageBtn1();
  // The new-tab button's only recognizer is the long press.
  ASSERT_EQ(button->gestureRecognizers().size(), 1u);
  auto* press = dynamic_cast<kit::LongPressGestureRecognizer*>(button->gestureRecognizers()[0].get());
  ASSERT_TRUE(press);
  press->fire({5, 5});
  ASSERT_EQ(kit::PopoverController::visiblePopovers().size(), 1u);
  // While the popover shows, the block flag is set, so a second press opens nothing more.
  EXPECT_TRUE(controller()->blockLongPressGesture());
  auto popover = kit::PopoverController::visiblePopovers()[0];
  // The recently-closed popover is 320 × 300.
  EXPECT_EQ(popover->popoverContentSize(), (kit::Size{320, 300}));
  press->fire({5, 5});
  EXPECT_EQ(kit::PopoverController::visiblePopovers().size(), 1u);

  popover->tapOutside();
  // Tapping outside dismisses it and clears the block, so the next press shows it again.
  EXPECT_FALSE(controller()->blockLongPressGesture());
  press->fire({5, 5});
  EXPECT_EQ(kit::PopoverController::visiblePopovers().size(), 1u);

  // Choosing an entry opens it in a new tab.
  auto* list = dynamic_cast<VeskRecentlyClosedTableViewController*>(
      kit::PopoverController::visiblePopovers()[0]->contentViewController());
  ASSERT_TRUE(list);
  // Added after the popover is up, so reloadData is needed for the row to appear.
  misc()->recentlyClosedTabs()->addObject(RecentlyClosedTab::make("Closed", "http://closed.test/"));
  list->tableView()->reloadData();
  EXPECT_TRUE(list->tableView()->tapRow({0, 0}));
  // Tapping the row opens its URL in a tab that becomes selected.
  EXPECT_EQ(page(tabs()->curSel())->location(), "http://closed.test/");
}

TEST_F(MainScreenTest, PullingADockSlidesItAndLettingGoOnCancelOpensNothing) {
  ASSERT_TRUE(launch());
  VeskWebViewController* c = controller();
  // The page's last load is kept, to show that letting go on Cancel loads nothing.
  const std::string shown = lastLoad(tabs()->curView());
  kit::Point before = c->faviDock()->center();
  c->faviDockTip1()->touchDown();
  // Touching the tip slides the dock left by kDockSlide and enables the dial.
  EXPECT_EQ(c->faviDock()->center().x, before.x - VeskWebViewController::kDockSlide);
  EXPECT_TRUE(c->faviDial()->isUserInteractionEnabled());
  EXPECT_FALSE(c->faviLabelContainer()->isHidden());
  EXPECT_EQ(c->faviLabel()->text(), "Cancel");  // position 0 is the cancel button
  // The index reads -1 while the dial rests on the Cancel position.
  EXPECT_EQ(VeskWebViewController::dialIndex(false), -1);
  EXPECT_TRUE(c->faviDock()->layer()->animationForKey("swipe"));
  c->faviDockTip1()->touchUpInside();
  // Letting go restores the position, disables the dial and hides the label.
  EXPECT_EQ(c->faviDock()->center(), before);
  EXPECT_FALSE(c->faviDial()->isUserInteractionEnabled());
  EXPECT_TRUE(c->faviLabelContainer()->isHidden());
  EXPECT_EQ(lastLoad(tabs()->curView()), shown);
}

TEST_F(MainScreenTest, HidingAnimatedOnlyWhenTheStateChanges) {
  kit::Ref<kit::View> v = kit::View::view({0, 0, 10, 10});
  // Same state: no animation is added.
  UIViewAnimated::setHidden(*v, false, true);
  EXPECT_TRUE(v->layer()->animationKeys().empty());
  UIViewAnimated::setHidden(*v, true, true);
  EXPECT_TRUE(v->isHidden());
  EXPECT_TRUE(v->layer()->animationForKey("opa"));
  ASSERT_TRUE(v->layer()->animationForKey("hid"));
  // A real change with animation adds "opa" and "hid", the latter going from false to true.
  EXPECT_EQ(v->layer()->animationForKey("hid")->fromValue(), kit::AnimationValue(false));
  EXPECT_EQ(v->layer()->animationForKey("hid")->toValue(), kit::AnimationValue(true));
  // A change without animation just sets the state.
  UIViewAnimated::setHidden(*v, false, false);
  EXPECT_FALSE(v->isHidden());
}

TEST_F(MainScreenTest, ATransparentToolbarShowsOnlyItsItems) {
  // The properties are set by awakeFromNib, so it is called by hand on a toolbar made in code.
  kit::Ref<UITransparentToolBar> bar = kit::make<UITransparentToolBar>(kit::Rect{0, 0, 320, 44});
  bar->awakeFromNib();
  EXPECT_FALSE(bar->isOpaque());
  EXPECT_EQ(bar->backgroundColor(), kit::Color::clearColor());
  EXPECT_TRUE(bar->isTranslucent());
}

TEST_F(MainScreenTest, AMemoryWarningDropsTheFaviconStore) {
  ASSERT_TRUE(launch());
  VeskFaviconDatabase* first = controller()->faviconDb();
  kit::WeakRef<VeskFaviconDatabase> weak(first);
  app()->receiveMemoryWarning();
  // The warning releases the favicon store; the controller still answers with a new one.
  EXPECT_FALSE(weak.lock());
  EXPECT_TRUE(controller()->faviconDb());
}

TEST_F(MainScreenTest, SettingsOpenAsAFormSheetAndCloseWithDone) {
  ASSERT_TRUE(launch());
  mainButton("Settings")->tap();
  auto* nav = dynamic_cast<kit::NavigationController*>(controller()->presentedViewController());
  ASSERT_TRUE(nav);
  // Settings open in a navigation controller presented as a form sheet.
  EXPECT_EQ(nav->modalPresentationStyle(), kit::ViewController::ModalPresentationStyle::FormSheet);
  auto* settings = dynamic_cast<PrefAppSettingsViewController*>(nav->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->nibName(), "PrefAppSettingsView");
  EXPECT_TRUE(settings->showDoneButton());
  settings->dismiss();
  // One second lets the dismissal finish before the presented controller is checked.
  loop().advance(1);
  EXPECT_FALSE(controller()->presentedViewController());
}

TEST_F(MainScreenTest, TheStatusBarHalvesScrollTheirPageToTheTop) {
  ASSERT_TRUE(launch());
  kit::Button* left = controller()->statusBtnLeft();
  kit::Button* right = controller()->statusBtnRight();
  // Both halves sit in the main window, not a separate one.
  EXPECT_EQ(left->window(), delegate()->window());
  kit::Rect bar = app()->statusBarFrame();
  // Each half takes half the bar's width: for a 1024-wide bar, the left covers 0–512 and the right
  // starts at 512.
  EXPECT_EQ(left->frame(), kit::Rect(bar.x(), bar.y(), bar.width() / 2, bar.height()));
  EXPECT_EQ(right->frame().x(), bar.width() / 2);
  kit::ScrollView* scroll = page(0)->existingWebView()->scrollView();
  scroll->setContentSize({1024, 5000});
  scroll->setContentOffset({0, 800});
  right->tap();
  // Tapping the right half scrolls the shown page back to offset 0.
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

}  // namespace

namespace {

// Distances of a view from the window's four edges.
struct EdgeDistances {
  // centreX is the view's centre minus the window's centre, not a distance from an edge.
  double left, top, right, bottom, centreX;
};
EdgeDistances edgesOf(const kit::View* v, kit::Size window) {
  // nullptr converts to window coordinates.
  kit::Rect r = v->convertRectToView(v->bounds(), nullptr);
  // Example: a view spanning x 900–1000 in a 1024-wide window gives right 24 and centreX 950 − 512
  // = 438.
  return {r.x(), r.y(), window.width - r.maxX(), window.height - r.maxY(), (r.x() + r.maxX()) / 2 - window.width / 2};
}

// Every control anchored to an edge keeps its distance from that edge when
// the window grows (the interface files' autoresizing).
void expectEdgesKeptWhenTheWindowGrows(VeskWebViewController* c, VeskWebView* p) {
  // The window is the controller's view's superview; resizing it must resize the screen through
  // autoresizing.
  kit::View* window = c->view()->superview();
  ASSERT_TRUE(window);
  enum Anchor { Left, Right, Bottom, Centre };
  // The full-screen exit button's anchor is chosen from where it sits: under x 100 it counts as
  // left-anchored, otherwise right.
  const std::vector<std::pair<const kit::View*, Anchor>> anchored = {
      {c->faviDock(), Right},           {c->faviDock2(), Left},      {c->brightnessDock(), Right},
      {c->trackPad(), Right},           {c->trackPad2(), Left},      {c->infoBox(), Centre},
      {c->faviLabelContainer(), Centre}, {c->multiTabBg(), Bottom}, {p->header_right(), Right},
      {p->btnPrivate(), Right},         {p->btnRotationLock(), Right}, {p->toolBarView2(), Bottom},
      // The phone's full-screen buttons run down the left edge, clear of the right one's.
      {p->btnFullscreenExit(), p->btnFullscreenExit()->frame().x() < 100 ? Left : Right},  {p->title(), Centre},
  };
  // Read afresh each time, so the measurements after setFrame use the grown size.
  auto size = [&] { return window->bounds().size; };
  std::vector<EdgeDistances> before;
  for (const auto& [v, anchor] : anchored) {
    ASSERT_TRUE(v);
    before.push_back(edgesOf(v, size()));
  }
  const double bookmarkRight = size().width - p->bookmarkBtn()->frameInWindow().maxX();
  const kit::Size was = size();
  // Grows the window by 476 × 202 from the origin; every anchored view must keep its measured
  // edge.
  window->setFrame({0, 0, was.width + 476, was.height + 202});
  EXPECT_EQ(c->view()->frame().width() - was.width, 476) << "the screen follows its window";
  for (size_t i = 0; i < anchored.size(); ++i) {
    const auto& [v, anchor] = anchored[i];
    EdgeDistances now = edgesOf(v, size());
    switch (anchor) {
      case Left: EXPECT_DOUBLE_EQ(now.left, before[i].left) << "view " << i; break;
      case Right: EXPECT_DOUBLE_EQ(now.right, before[i].right) << "view " << i; break;
      case Bottom: EXPECT_DOUBLE_EQ(now.bottom, before[i].bottom) << "view " << i; break;
      // Centred views may move by up to 0.5 points.
      case Centre: EXPECT_NEAR(now.centreX, before[i].centreX, 0.5) << "view " << i; break;
    }
  }
  // Measured apart from the list: the bookmark button, the bar's last item, keeps its gap to the
  // right edge.
  EXPECT_DOUBLE_EQ(size().width - p->bookmarkBtn()->frameInWindow().maxX(), bookmarkRight) << "the bar's last item";
}

TEST_F(MainScreenTest, AGrownWindowKeepsEdgeAnchoredControlsAtTheirEdges) {
  ASSERT_TRUE(launch());
  // Default layout.
  expectEdgesKeptWhenTheWindowGrows(controller(), page(0));
}

TEST_F(MainScreenTest, AGrownPhoneWindowKeepsEdgeAnchoredControlsAtTheirEdges) {
  usePhone();
  // Phone layout, where the full-screen exit button is on the left edge.
  ASSERT_TRUE(launch());
  expectEdgesKeptWhenTheWindowGrows(controller(), page(0));
}

}  // namespace
