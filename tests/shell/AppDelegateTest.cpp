// Start-up, incoming URLs, the passcode window, the review question and the
// clear-data buttons of the application delegate.

#include "ShellTest.h"
#include "data/VeskPasscodeStore.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/String.h"
#include "kit/net/CachedURLResponse.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookie.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/Screen.h"
#include "shell/MyMutableURLRequest.h"
#include "shell/VeskAnalytics.h"
#include "share/core/DefaultShareConfigurator.h"
#include "data/MyURLCache.h"
#include "data/MyURLRequest.h"
#include "data/PINViewController.h"

using namespace tolva;

namespace {

// Fixture on top of ShellTest, which supplies launch(), delegate(), tabs(), page(), defaults() and
// the controllable clock loop(). State written before launch(), such as a passcode or the remind
// counter, is what start-up reads. Several tests therefore set it first, and others set it after
// launch so that start-up itself is unaffected.
class AppDelegateTest : public shelltest::ShellTest {
 protected:
  // Hands a URL over as another program would; answers the delegate's answer.
  bool open(const std::string& text) {
    // ASSERT_* cannot be used in a function that returns bool, so a string that fails to parse is
    // only recorded, tagged with its text.
    kit::Ref<kit::URL> url = kit::URL::URLWithString(text);
    EXPECT_TRUE(url) << text;
    return app()->openURL(url.get());
  }
  std::vector<std::string> locations() const {
    std::vector<std::string> out;
    // The order is the strip's left-to-right order, so a test can compare the whole sequence at
    // once and see where each new tab was inserted.
    for (auto& p : tabs()->tabs()) out.push_back(p->location());
    return out;
  }
  PINViewController* pinScreen() const {
    // The lock runs in a second window whose root view controller presents the PIN controller. The
    // result is null when there is no second window, no root, or a presented controller of another
    // type, so tests can also assert that no PIN screen is up.
    kit::Window* w = delegate()->window2();
    kit::ViewController* root = w ? w->rootViewController() : nullptr;
    return root ? dynamic_cast<PINViewController*>(root->presentedViewController()) : nullptr;
  }
  // Only a code of exactly four characters makes the delegate lock; see
  // OnlyAFourCharacterPasscodeLocks.
  void setPasscode(const std::string& code) { tolva::VeskPasscodeStore::setPasscode(code); }
  // A remind counter of 5 keeps the review question from appearing at launch, so no alert sits
  // over the windows a test inspects. TerminatingCountsAUseAndSaves shows one counted use lowering
  // it to 4.
  static void noReviewYet() { VeskAnalytics::sharedInstance()->setRemindCounter(5); }
};

TEST_F(AppDelegateTest, StartUpShowsTheMainScreenAndInstallsHooksAndCache) {
  // Default (non-phone) start: the main window is key and visible, and the controller's view fills
  // the application frame inside it.
  ASSERT_TRUE(launch());
  kit::Window* window = delegate()->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(window->isHidden());
  ASSERT_TRUE(controller());
  EXPECT_EQ(controller()->nibName(), "VeskWebViewController");
  EXPECT_EQ(controller()->view()->frame(), kit::Screen::mainScreen().applicationFrame());
  EXPECT_EQ(controller()->view()->superview(), window);

  // A first start opens the welcome page (selected) and a tab at the home page.
  ASSERT_EQ(tabs()->tabCount(), 2);
  // The welcome page is selected at index 0. welcomePageURL(true) is the variant this layout
  // loads, while the phone start expects welcomePageURL(false).
  EXPECT_EQ(tabs()->curSel(), 0);
  EXPECT_EQ(lastLoad(page(0)), VeskMultiTabView::welcomePageURL(true));
  // The tab not on show makes no web view (and no web process) until it is shown.
  EXPECT_FALSE(page(1)->existingWebView());
  // location() is already known without a web view, so the tab can be listed before it has loaded
  // anything.
  EXPECT_EQ(page(1)->location(), VeskWebView::kDefaultHomePage);
  // Selecting the tab is what creates its web view and issues the home-page load. Switching back
  // restores the starting selection for the checks that follow.
  tabs()->setCurSel(1);
  EXPECT_EQ(lastLoad(page(1)), VeskWebView::kDefaultHomePage);
  tabs()->setCurSel(0);

  EXPECT_TRUE(MyMutableURLRequest::isUserAgentOverwriteInstalled());
  EXPECT_TRUE(MyURLRequest::isAdblockFilterInstalled());
  // Only requires that the share configuration can be fetched after launch without throwing.
  EXPECT_NO_THROW(ShareConfiguration::sharedInstance());
  // A cache with no capacity is replaced by one of 512 KiB and 10 MiB.
  auto* cache = dynamic_cast<MyURLCache*>(kit::URLCache::sharedURLCache().get());
  // The cast is null if the shared cache is still the plain kit cache; ASSERT stops before the
  // capacity checks would dereference it.
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->memoryCapacity(), 524288u);
  EXPECT_EQ(cache->diskCapacity(), 10485760u);
  // The path is streamed on failure, so a wrong cache location shows up in the message.
  EXPECT_TRUE(cache->diskPath().ends_with("/web_cache")) << cache->diskPath();
}

TEST_F(AppDelegateTest, PhoneStartUpUsesThePhoneFilesAndKeepsExistingCacheCapacities) {
  usePhone();
  // A preset cache with nonzero capacities of 1000 and 2000 is kept at those sizes. The checks
  // below show it is still replaced by a MyURLCache, unlike the zero-capacity default that gets
  // 512 KiB and 10 MiB.
  kit::URLCache::setSharedURLCache(kit::make<kit::URLCache>(1000, 2000, "small_cache"));
  // A stored "homepage" value takes the place of kDefaultHomePage for the second tab.
  defaults().setString("http://start.test/", "homepage");
  ASSERT_TRUE(launch());
  EXPECT_EQ(controller()->nibName(), "VeskWebViewController~iphone");
  EXPECT_EQ(controller()->view()->frame().size, (kit::Size{320, 460}));
  EXPECT_EQ(lastLoad(page(0)), VeskMultiTabView::welcomePageURL(false));
  EXPECT_FALSE(page(1)->existingWebView());
  tabs()->setCurSel(1);
  EXPECT_EQ(lastLoad(page(1)), "http://start.test/");
  kit::Ref<kit::URLCache> cache = kit::URLCache::sharedURLCache();
  EXPECT_TRUE(dynamic_cast<MyURLCache*>(cache.get()));
  EXPECT_EQ(cache->memoryCapacity(), 1000u);
  EXPECT_EQ(cache->diskCapacity(), 2000u);
}

TEST_F(AppDelegateTest, ALaunchURLOpensInANewTab) {
  // The launch URL arrives under kLaunchOptionsURLKey, just as a URL handed to a running app
  // would. It uses the tolp scheme, so the http repair below also applies at start-up.
  kit::Ref<kit::Dictionary> options(
      new kit::Dictionary({{kit::Application::kLaunchOptionsURLKey, kit::URL::URLWithString("tolp://example.org/a")}}));
  ASSERT_TRUE(launch(options));
  // Three tabs: the welcome page at 0, the launch URL inserted right after it at 1, and the home
  // page pushed to 2.
  ASSERT_EQ(tabs()->tabCount(), 3);
  EXPECT_EQ(page(1)->location(), "http://example.org/a");
  EXPECT_EQ(tabs()->curSel(), 1);
  EXPECT_EQ(lastLoad(page(1)), "http://example.org/a");
  // Only the page on show has a web view: the welcome page gave way before it made one.
  EXPECT_FALSE(page(0)->existingWebView());
  // The home-page tab was never shown either, so it too has no web view.
  EXPECT_FALSE(page(2)->existingWebView());
  tabs()->setCurSel(0);
  EXPECT_EQ(lastLoad(page(0)), VeskMultiTabView::welcomePageURL(true));
}

TEST_F(AppDelegateTest, HandedOverURLsOpenInNewTabsAndFileURLsAreIgnored) {
  ASSERT_TRUE(launch());
  // A null URL is still answered true and opens nothing; the sequence check below shows no tab for
  // it.
  EXPECT_TRUE(delegate()->handleURL(nullptr));
  EXPECT_TRUE(open("https://example.org/x?y=1"));
  EXPECT_TRUE(open("file:///etc/passwd"));
  EXPECT_TRUE(open("ftp://files.example.org/"));
  // Trace: each new tab goes right after the selected one and becomes selected. The https URL
  // lands at 1, the file URL is answered true but adds nothing, ftp lands at 2, and the home page
  // ends up last.
  EXPECT_EQ(locations(), (std::vector<std::string>{VeskMultiTabView::welcomePageURL(true), "https://example.org/x?y=1",
                                                   "ftp://files.example.org/", VeskWebView::kDefaultHomePage}));
}

TEST_F(AppDelegateTest, TolpURLsAreRepairedAndNeverReadPastTheEnd) {
  ASSERT_TRUE(launch());
  const std::pair<const char*, const char*> cases[] = {
      {"tolp://example.org/page", "http://example.org/page"},
      {"TOLP://example.org/", "http://example.org/"},
      {"tolp://http//example.org/a", "http://example.org/a"},
      {"tolp://HtTpS//example.org/b", "https://example.org/b"},
      {"tolp://https://example.org/c", "https://example.org/c"},
      {"tolp://HTTP://example.org/d", "HTTP://example.org/d"},
      {"tolp://ab", "http://ab"},
      {"tolp:x", "http://x"},
  };
  for (auto& [given, opened] : cases) {
    // Counting per case makes every given URL add exactly one tab. ASSERT ends the loop on a miss,
    // since later cases would otherwise read the wrong page.
    int before = tabs()->tabCount();
    EXPECT_TRUE(open(given)) << given;
    ASSERT_EQ(tabs()->tabCount(), before + 1) << given;
    // The new tab is the selected one, so curSel() finds it without knowing where it was inserted.
    EXPECT_EQ(page(tabs()->curSel())->location(), opened) << given;
  }
  // Nothing after the scheme: nothing to open, and no crash.
  for (const char* empty : {"tolp:", "tolp://", "tolp:/"}) {
    // Each empty form still returns true, yet the count must stay the same.
    int before = tabs()->tabCount();
    EXPECT_TRUE(open(empty)) << empty;
    EXPECT_EQ(tabs()->tabCount(), before) << empty;
  }
}

TEST_F(AppDelegateTest, SocialNetworkCallbacksNeedTheConfiguredAppId) {
  ASSERT_TRUE(launch());
  // The browser's configurator names an app id: its callback goes to the
  // social-network sharer, which takes the token, and opens no tab.
  const int start = tabs()->tabCount();
  // The token after "#access_token=" is saved under the share token key; the unchanged tab count
  // shows nothing else opened.
  EXPECT_TRUE(open("fb482913607558214://authorize#access_token=x"));
  EXPECT_EQ(tabs()->tabCount(), start);
  EXPECT_EQ(kit::UserDefaults::standardUserDefaults().stringForKey("kShareFacebookAccessToken"), "x");
  // Another "fb" scheme is an ordinary URL.
  EXPECT_TRUE(open("fb1234://x"));
  // The scheme differs from the configured one, so it is opened like any other URL and adds one
  // tab.
  EXPECT_EQ(tabs()->tabCount(), start + 1);

  // Without an app id no scheme counts as the callback.
  ShareConfiguration::resetForTesting();
  // After a reset, the default configurator is installed. Both fb-prefixed URLs then add a tab,
  // taking the count from start + 1 to start + 3.
  ShareConfiguration::sharedInstanceWithConfigurator(kit::make<DefaultShareConfigurator>());
  EXPECT_TRUE(open("fb://authorize"));
  EXPECT_TRUE(open("fbanything://x"));
  EXPECT_EQ(tabs()->tabCount(), start + 3);
}

TEST_F(AppDelegateTest, APasscodeLocksAtLaunchUntilTheRightPIN) {
  setPasscode("1234");
  noReviewYet();
  ASSERT_TRUE(launch());
  // With a four-character code stored before launch, start-up locks at once: the main window is
  // hidden and the second window takes key status.
  EXPECT_TRUE(delegate()->bPasscodeVisible());
  EXPECT_TRUE(delegate()->window()->isHidden());
  ASSERT_TRUE(delegate()->window2());
  EXPECT_TRUE(delegate()->window2()->isKeyWindow());
  PINViewController* pin = pinScreen();
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->messageText(), "Enter Your PIN");
  EXPECT_EQ(pin->title(), "Tolva Web Browser");

  ASSERT_TRUE(pin->inputField());
  // The field has focus, so typed characters go straight to it; four characters are enough to
  // check the code, with no separate submit.
  EXPECT_TRUE(pin->inputField()->isFirstResponder());
  pin->inputField()->typeText("4321");
  EXPECT_EQ(pin->errorText(), "Passcode did not match. Try again.");
  // A wrong code vibrates once, empties the field for another try and keeps the lock.
  EXPECT_EQ(app()->vibrationCount(), 1u);
  EXPECT_EQ(pin->inputField()->text(), "");
  EXPECT_TRUE(delegate()->bPasscodeVisible());

  // Dismissal can release the PIN controller; holding a reference keeps pin valid for the checks
  // after the right code.
  kit::Ref<PINViewController> keep(pin);
  pin->inputField()->typeText("1234");
  // The right code adds no vibration: the count is still the one from the wrong try.
  EXPECT_EQ(app()->vibrationCount(), 1u);
  EXPECT_FALSE(pin->presentingViewController());
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  // The second window is torn down and the main window is shown and made key again.
  EXPECT_FALSE(delegate()->window2());
  EXPECT_FALSE(delegate()->window()->isHidden());
  EXPECT_TRUE(delegate()->window()->isKeyWindow());
}

TEST_F(AppDelegateTest, TheRightPINRestoresTheLockedOrientation) {
  setPasscode("1234");
  noReviewYet();
  defaults().setBool(true, "opt_lock_rotation");
  // Rotation is stored as locked in LandscapeLeft, so start-up has an orientation to give back
  // after unlocking.
  defaults().setInteger(static_cast<int>(kit::InterfaceOrientation::LandscapeLeft), "opt_lock_rotation_info");
  ASSERT_TRUE(launch());
  PINViewController* pin = pinScreen();
  ASSERT_TRUE(pin);
  // Set to portrait after launch, so a restore to landscape is visible.
  kit::Application::sharedApplication()->setStatusBarOrientation(kit::InterfaceOrientation::Portrait);
  kit::Ref<PINViewController> keep(pin);
  pin->inputField()->typeText("4321");
  EXPECT_TRUE(delegate()->bPasscodeVisible());
  // A wrong code leaves the orientation alone; only the right code restores the held one.
  EXPECT_EQ(kit::Application::sharedApplication()->statusBarOrientation(), kit::InterfaceOrientation::Portrait);
  pin->inputField()->typeText("1234");
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  EXPECT_EQ(kit::Application::sharedApplication()->statusBarOrientation(), kit::InterfaceOrientation::LandscapeLeft);

}

TEST_F(AppDelegateTest, OnlyAFourCharacterPasscodeLocks) {
  // Three, five and zero characters: none locks at launch, and not even when a check is forced
  // with checkAndShowPasscode(true).
  for (const char* code : {"123", "12345", ""}) {
    setPasscode(code);
    ASSERT_TRUE(launch());
    EXPECT_FALSE(delegate()->bPasscodeVisible()) << code;
    EXPECT_FALSE(delegate()->window()->isHidden()) << code;
    delegate()->checkAndShowPasscode(true);
    EXPECT_FALSE(delegate()->window()->isHidden()) << code;
    // Each pass relaunches, so the share configuration is reset first, as in the review-question
    // loop.
    ShareConfiguration::resetForTesting();
  }
}

TEST_F(AppDelegateTest, ResigningActiveArmsThePasscodeCheckAfterTwoAndAHalfSeconds) {
  noReviewYet();
  ASSERT_TRUE(launch());
  // The passcode is set after launch, so only the resign path can bring up the lock.
  setPasscode("2468");

  // A short interruption: becoming active again cancels the check.
  app()->resignActive();
  // 2.4 s is short of the 2.5 s delay; becoming active before it runs cancels the check.
  loop().advance(2.4);
  app()->becomeActive();
  // Ten more seconds show the cancelled check never fires later.
  loop().advance(10);
  EXPECT_FALSE(delegate()->bPasscodeVisible());

  // A longer one: the PIN screen is up when the user returns.
  app()->resignActive();
  loop().advance(2.4);
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  // 2.4 + 0.2 = 2.6 s passes the 2.5 s delay; the PIN screen comes up and the main window hides
  // behind it.
  loop().advance(0.2);
  EXPECT_TRUE(delegate()->bPasscodeVisible());
  EXPECT_TRUE(delegate()->window()->isHidden());
}

TEST_F(AppDelegateTest, BackgroundHidesTheWindowAndForegroundAsksForThePIN) {
  noReviewYet();
  ASSERT_TRUE(launch());
  setPasscode("1111");
  // Going to the background counts one use, checked against this starting value.
  int used = VeskAnalytics::sharedInstance()->usageCounter();
  defaults().setString("kept", "background_probe");
  app()->enterBackground();
  EXPECT_TRUE(delegate()->window()->isHidden());
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  EXPECT_EQ(VeskAnalytics::sharedInstance()->usageCounter(), used + 1);
  // Settings reach the disk on the way out: the program may be ended there.
  kit::Ref<kit::Object> file = kit::PropertyList::readFromFile(defaults().path());
  auto* onDisk = kit::cast<kit::Dictionary>(file);
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(onDisk->get<kit::String>("background_probe"));
  app()->enterForeground();
  EXPECT_TRUE(delegate()->bPasscodeVisible());
  // The check armed on the way out does not lock again after the right PIN ...
  kit::Ref<PINViewController> pin(pinScreen());
  // Held in a Ref because the right PIN dismisses and may release the controller.
  ASSERT_TRUE(pin);
  pin->inputField()->typeText("1111");
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  // Three seconds is past the 2.5 s check armed on the way out; it must not lock a window the user
  // just unlocked.
  loop().advance(3);
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  // ... nor puts the lock on screen while the program is away.
  app()->becomeActive();
  // becomeActive first, so this enterBackground starts a fresh away period whose delayed check
  // runs while the app is still away.
  app()->enterBackground();
  loop().advance(3);
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  app()->enterForeground();
  // The lock is asked for on return, not during the away period.
  EXPECT_TRUE(delegate()->bPasscodeVisible());
}

TEST_F(AppDelegateTest, AskOnlyWithPrivateTabsShowsTheWindowWhenNoneWasOpen) {
  noReviewYet();
  ASSERT_TRUE(launch());
  setPasscode("1111");
  // With this option, the lock depends on whether a private tab was open when the app went away.
  defaults().setBool(true, "passcode_ask_only_private_exists");
  app()->enterBackground();
  EXPECT_TRUE(delegate()->window()->isHidden());
  app()->enterForeground();
  EXPECT_FALSE(delegate()->bPasscodeVisible());
  // No private tab: foreground puts the hidden main window back without a PIN.
  EXPECT_FALSE(delegate()->window()->isHidden());

  // With a private tab open when going away, the PIN is asked.
  page(0)->setPrivateMode(true);
  // page(0) is now private, so the same background-and-return cycle asks for the PIN.
  app()->enterBackground();
  app()->enterForeground();
  EXPECT_TRUE(delegate()->bPasscodeVisible());
}

// A desktop window mostly only loses the focus: a private tab opened after the
// last background still locks the window once the delayed check runs.
TEST_F(AppDelegateTest, AskOnlyWithPrivateTabsSeesATabOpenedSinceTheLastBackground) {
  // Only resignActive happens here, with no background. Waiting 2.6 s, past the 2.5 s delay, lets
  // the check see the private tab opened after launch.
  noReviewYet();
  ASSERT_TRUE(launch());
  setPasscode("1111");
  defaults().setBool(true, "passcode_ask_only_private_exists");
  page(0)->setPrivateMode(true);
  app()->resignActive();
  loop().advance(2.6);
  EXPECT_TRUE(delegate()->bPasscodeVisible());
}

TEST_F(AppDelegateTest, TheReviewQuestionHasThreeAnswers) {
  // Each case pairs a button title with the reviewed flag, the remind counter and whether one
  // store URL is opened.
  struct Case {
    const char* button;
    bool reviewed;
    int remind;
    bool opensStore;
  };
  const Case cases[] = {
      {"Sure!", true, 0, true}, {"Ask me later.", false, 10, false}, {"No, Thanks.", false, 2000, false}};
  for (const Case& c : cases) {
    // Not reviewed and counter 0 before each launch, so the question is asked at start. The opener
    // is cleared so only this pass's URL is counted.
    VeskAnalytics::sharedInstance()->setReviewed(false);
    VeskAnalytics::sharedInstance()->setRemindCounter(0);
    app()->headlessURLOpener().clear();
    ASSERT_TRUE(launch());
    kit::AlertView* alert = topAlert();
    ASSERT_TRUE(alert) << c.button;
    EXPECT_EQ(alert->tag(), VeskWebAppDelegate::kTagReview);
    EXPECT_EQ(alert->title(), "Review helps us.");
    // Index 0, the cancel position, is "No, Thanks."
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "No, Thanks.");
    EXPECT_TRUE(delegate()->bReviewVisible());
    // Only one question at a time.
    delegate()->checkAndAskReview();
    // A second ask while one is visible adds no alert; the count stays at one.
    EXPECT_EQ(kit::AlertView::visibleAlerts().size(), 1u);

    ASSERT_TRUE(alert->tapButtonWithTitle(c.button));
    EXPECT_FALSE(delegate()->bReviewVisible());
    EXPECT_EQ(VeskAnalytics::sharedInstance()->reviewed(), c.reviewed) << c.button;
    // Sure! sets reviewed and counter 0 and opens the store. "Ask me later." sets 10 and "No,
    // Thanks." sets 2000, and neither opens anything.
    EXPECT_EQ(VeskAnalytics::sharedInstance()->remindCounter(), c.remind) << c.button;
    EXPECT_EQ(app()->headlessURLOpener().openedURLs().size(), c.opensStore ? 1u : 0u) << c.button;
    ShareConfiguration::resetForTesting();
  }
  // Not asked while uses remain to count down.
  app()->becomeActive();
  // The last pass left the counter at 2000, so becoming active asks nothing.
  EXPECT_FALSE(topAlert());
}

TEST_F(AppDelegateTest, TheShellRegistersTheClassesNamedInSettingsAndSharing) {
  kit::ClassRegistry registry;
  // A fresh registry shows these names come from registerShellClasses alone and can be looked up
  // by string.
  tolva::registerShellClasses(registry);
  for (const char* name : {"ShareCopy", "ShareMail", "VeskPasscodeViewController"})
    EXPECT_TRUE(registry.classExists(name)) << name;
}

TEST_F(AppDelegateTest, EachClearDataButtonAsksByTagAndActsOnlyOnClear) {
  noReviewYet();
  ASSERT_TRUE(launch());
  auto& registry = kit::ClassRegistry::shared();
  struct Case {
    const char* action;
    long tag;
    const char* question;
    const char* result;
  };
  // Tags are 1, 2, 4, 5 and 6. Each action is looked up by name in the shared registry and called
  // on "VeskWebAppDelegate".
  const Case cases[] = {
      {"onDeleteCookies", 1, "Do you want to clear all the cookies?", "All the cookies were removed."},
      {"onDeleteHistories:key:", 2, "Do you want to clear all the histories?", "All the histories were removed."},
      {"onDeletePasswords", 4, "Do you want to clear all the saved password(s)?", "All the passwords were removed."},
      {"onLogoutAllShareAccounts", 5, "Do you want to clear all share account sessions?",
       "All the share account sessions were cleared."},
      {"onDeleteCaches", 6, "Do you want to clear the cache?", "Browser cache was cleared."},
  };
  auto& cookies = kit::HTTPCookieStorage::sharedHTTPCookieStorage();
  kit::Ref<kit::URL> site = kit::URL::URLWithString("http://example.org/");
  auto cachedRequest = kit::URLRequest::requestWithURL(site);
  // Refills every store before each case: two cookies, one history entry, one saved password and
  // one cached response for example.org. Each case therefore starts with all of them present.
  auto fill = [&] {
    cookies.setCookies(kit::HTTPCookie::cookiesWithSetCookieHeaders({"a=1", "b=2"}, *site), *site, nullptr);
    VeskBookmarkDatabase::getSharedInstance()->addItemAtHistory("t", "http://example.org/");
    kit::Ref<kit::Dictionary> fields(new kit::Dictionary({{"user", kit::str("me")}, {"pw", kit::str("pw")}}));
    VeskPagePasswordDatabase::sharedInstance()->updatePassword("pw", fields.get(), "example.org");
    auto response = kit::HTTPURLResponse::responseWithURL(site, 200, "HTTP/1.1", {{"Content-Type", "text/plain"}});
    kit::URLCache::sharedURLCache()->storeCachedResponse(
        kit::CachedURLResponse::cachedResponse(response, kit::Data::dataWithString("page")), *cachedRequest);
  };
  // True while the shared cache answers the stored request, whichever cache object is current.
  auto cached = [&] { return bool(kit::URLCache::sharedURLCache()->cachedResponseForRequest(*cachedRequest)); };
  for (const Case& c : cases) {
    fill();
    // Cancel changes nothing.
    registry.callClassFunction("VeskWebAppDelegate", c.action);
    kit::AlertView* ask = topAlert();
    ASSERT_TRUE(ask) << c.action;
    EXPECT_EQ(ask->tag(), c.tag);
    EXPECT_EQ(ask->message(), c.question);
    EXPECT_EQ(ask->title(), "");
    EXPECT_EQ(ask->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(ask->buttonTitleAtIndex(1), "Clear");
    // The question's delegate is the app delegate, so its button choice reaches the delegate's
    // alert handling.
    EXPECT_EQ(ask->delegate(), dynamic_cast<kit::AlertViewDelegate*>(delegate()));
    ask->tapButton(0);
    EXPECT_FALSE(topAlert());
    // Cancel leaves both cookies and the cached response in place.
    EXPECT_EQ(cookies.cookies().size(), 2u);
    EXPECT_TRUE(cached());

    registry.callClassFunction("VeskWebAppDelegate", c.action);
    topAlert()->tapButtonWithTitle("Clear");
    // The answer to Clear is a second alert with one OK button and no delegate.
    kit::AlertView* result = topAlert();
    ASSERT_TRUE(result) << c.action;
    EXPECT_EQ(result->message(), c.result);
    EXPECT_EQ(result->buttonTitleAtIndex(0), "OK");
    EXPECT_FALSE(result->delegate());
    result->tapButton(0);
    // Each store is empty only for its own tag. For tag 2, cookies().empty() is false and 2 == 1
    // is false, so the check holds. Tag 5 empties none of the four stores checked.
    EXPECT_EQ(cookies.cookies().empty(), c.tag == 1) << c.action;
    EXPECT_EQ(historyEntries()->count() == 0, c.tag == 2) << c.action;
    EXPECT_EQ(VeskPagePasswordDatabase::sharedInstance()->count() == 0, c.tag == 4) << c.action;
    EXPECT_EQ(!cached(), c.tag == 6) << c.action;
    // Cookies, history and passwords are emptied so the next fill starts from a known state; the
    // cache is refilled by fill() itself.
    cookies.deleteAllCookies();
    VeskBookmarkDatabase::getSharedInstance()->clearHistory();
    VeskPagePasswordDatabase::sharedInstance()->deleteAllPasswords();
  }
}

TEST_F(AppDelegateTest, SettingsLinksOpenInTheSystem) {
  noReviewYet();
  ASSERT_TRUE(launch());
  // Both actions accept null arguments. They open their URL constants through the system opener in
  // call order, bookmarklet help first.
  VeskWebAppDelegate::onBookmarkLet(nullptr, nullptr);
  VeskWebAppDelegate::onRateThisApp(nullptr, nullptr);
  EXPECT_EQ(app()->headlessURLOpener().openedURLs(),
            (std::vector<std::string>{VeskWebAppDelegate::kBookmarkletHelpURL, VeskWebAppDelegate::kReviewURL}));
}

TEST_F(AppDelegateTest, TerminatingCountsAUseAndSaves) {
  noReviewYet();
  ASSERT_TRUE(launch());
  app()->terminate();
  // A single terminate counts one use and lowers the remind counter from 5 to 4.
  EXPECT_EQ(VeskAnalytics::sharedInstance()->usageCounter(), 1);
  EXPECT_EQ(VeskAnalytics::sharedInstance()->remindCounter(), 4);
  // Saved: a fresh read of the file sees it.
  kit::UserDefaults::discardStandardUserDefaultsForTesting();
  // Discarding the in-memory defaults forces a read from disk, so 1 shows the count was saved on
  // termination.
  EXPECT_EQ(defaults().integerForKey("ana_usage_counter"), 1);
}

}  // namespace
