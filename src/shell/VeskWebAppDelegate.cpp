/*
 * Runs the browser application: at launch it builds the main window and its browser controller,
 * sets up sharing, request hooks and the URL cache, and opens any URL it was started with.
 * Afterwards handleURL routes incoming URLs to the social-login handler or into new tabs. A PIN
 * lock guards the window. Resigning active schedules a delayed lock check, entering the background
 * hides the window, and coming back shows a PIN screen in a second window until pinView accepts
 * the code. bPasscodeVisible_ keeps that lock from being built twice. The review question and the
 * confirm-to-clear alerts raised by the settings buttons all come back to
 * alertViewClickedButtonAtIndex, which tells them apart by tag.
 */
#include "shell/VeskWebAppDelegate.h"

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/Screen.h"
#include "common/LocalizedText.h"
#include "shell/MyMutableURLRequest.h"
#include "shell/VeskAnalytics.h"
#include "common/VeskMiscObject.h"
#include "data/MyURLCache.h"
#include "data/MyURLRequest.h"
#include "share/core/Share.h"
#include "share/core/ShareConfiguration.h"
#include "share/social/ShareFacebook.h"
#include "data/VeskBookmarkDatabase.h"
#include "data/VeskPagePasswordDatabase.h"
#include "data/VeskPasscodeStore.h"
#include "shell/VeskSharingConfigurator.h"

namespace tolva {
namespace {

// Used only where the existing shared cache reports a capacity of zero.
constexpr uint64_t kDefaultMemoryCapacity = 524288;  // 512 KiB
constexpr uint64_t kDefaultDiskCapacity = 10485760;  // 10 MiB

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

// Lowers ASCII letters only; every other byte, UTF-8 bytes included, passes through unchanged.
std::string lowercase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool startsWithIgnoringCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && lowercase(s.substr(0, prefix.size())) == lowercase(prefix);
}

// What a "tolp" URL asks to open: the text after "tolp:" and its slashes,
// with a missing or broken "http://" repaired; empty when nothing follows.
std::string tolpTarget(const kit::URL& url) {
  const std::string& abs = url.absoluteString();
  size_t start = url.scheme().size() + 1;  // past "tolp:"
  for (int i = 0; i < 2 && start < abs.size() && abs[start] == '/'; ++i) ++start;
  std::string rest = start < abs.size() ? abs.substr(start) : std::string();
  if (rest.empty()) return rest;
  if (!startsWithIgnoringCase(rest, "http")) return "http://" + rest;
  if (startsWithIgnoringCase(rest, "http//")) return "http://" + rest.substr(6);
  if (startsWithIgnoringCase(rest, "https//")) return "https://" + rest.substr(7);
  return rest;
}

}  // namespace

// Cancels this object's pending delayed calls and unhooks it from every visible alert and from the
// application that still name it as delegate, so none of them calls into a destroyed object.
VeskWebAppDelegate::~VeskWebAppDelegate() {
  kit::RunLoop::main().cancelPreviousPerformRequests(this);
  for (const kit::Ref<kit::AlertView>& alert : kit::AlertView::visibleAlerts())
    if (alert->delegate() == this) alert->setDelegate(nullptr);
  kit::Application* app = kit::Application::sharedApplication();
  if (app->delegate() == this) app->setDelegate(nullptr);
}

// ---- Start-up

bool VeskWebAppDelegate::didFinishLaunchingWithOptions(kit::Application&, kit::Dictionary* options) {
  // A settings file grown too large to take more (a history written
  // elsewhere) makes room by trimming the history, so no setting is lost.
  VeskBookmarkDatabase::trimHistoryWhenSettingsAreFull();
  // Device type picks which interface file the main controller is built from.
  bool pad = kit::Device::currentDevice().isPad();
  viewController_ = kit::make<VeskWebViewController>(pad ? "VeskWebViewController" : "VeskWebViewController~iphone");
  // A window that already exists is reused rather than replaced.
  if (!window_) window_ = kit::make<kit::Window>();
  // The window's root screen, sized to the application frame: what is
  // presented over it is told apart from the screen itself (Escape closes
  // the one, never a control of the other).
  window_->setRootViewController(viewController_.get());
  viewController_->view()->setFrame(kit::Screen::mainScreen().applicationFrame());
  window_->makeKeyAndVisible();

  ShareConfiguration::sharedInstanceWithConfigurator(kit::make<VeskSharingConfigurator>());
  // Shares queued without a network go out once it is back.
  Share::flushOfflineQueueWhenConnected();

  // Request hooks are installed before the launch URL below can open a tab.
  MyMutableURLRequest::setupUserAgentOverwrite();
  MyURLRequest::setupAdblockFilter();

  // Keeps the current cache's capacities and replaces only the zero ones. For example, memory 0
  // and disk 20 MiB give a "web_cache" cache of 512 KiB and 20 MiB.
  kit::Ref<kit::URLCache> current = kit::URLCache::sharedURLCache();
  uint64_t memory = current->memoryCapacity();
  uint64_t disk = current->diskCapacity();
  kit::URLCache::setSharedURLCache(kit::make<MyURLCache>(memory ? memory : kDefaultMemoryCapacity,
                                                         disk ? disk : kDefaultDiskCapacity, "web_cache"));

  // The launch URL may come as a URL object or as a string. A string that does not parse is
  // dropped.
  if (options) {
    kit::Object* given = options->objectForKey(kit::Application::kLaunchOptionsURLKey);
    kit::Ref<kit::URL> url(kit::cast<kit::URL>(given));
    if (!url)
      if (auto* text = kit::cast<kit::String>(given)) url = kit::URL::URLWithString(text->str());
    if (url) handleURL(url.get());
  }

  // Checked last, after the window and any launch tab exist, so the lock goes up over them.
  checkAndShowPasscode(false);
  return true;
}

// ---- Incoming URLs

bool VeskWebAppDelegate::handleOpenURL(kit::Application&, kit::URL* url) { return handleURL(url); }

bool VeskWebAppDelegate::openURL(kit::Application&, kit::URL* url, const std::string&, kit::Object*) {
  return handleURL(url);
}

// Returns true for everything except social-login callbacks, even URLs it ignores: null, file URLs
// and "tolp" links with nothing after them.
bool VeskWebAppDelegate::handleURL(kit::URL* url) {
  if (!url) return true;

  // A login callback of the social network: scheme "fb" + the app id. Without
  // an app id every "fb..." scheme would count as one, so none does.
  kit::Ref<kit::Object> appId = ShareConfiguration::sharedInstance()->configurationValue("facebookAppId", nullptr);
  // The app id must be a non-empty string; any other configuration value disables the callback
  // match.
  auto* id = kit::cast<kit::String>(appId);
  if (id && !id->empty() && startsWithIgnoringCase(url->scheme(), "fb" + id->str()))
    return ShareFacebook::handleOpenURL(url);

  // A non-"tolp" URL opens in a new tab by its absolute string unless it is a file URL. Nothing
  // opens before the controller exists.
  if (!url->schemeIs("tolp")) {
    if (!url->isFileURL() && viewController_) viewController_->createNewTabWithURL(url->absoluteString());
    return true;
  }
  std::string target = tolpTarget(*url);
  if (!target.empty() && viewController_) viewController_->createNewTabWithURL(target);
  return true;
}

// ---- Passcode

bool VeskWebAppDelegate::passcodeIsSet() { return VeskPasscodeStore::isOn(); }

// Returns without effect when no passcode is set, the lock is already up, or there is no window.
// With onlyHide, it only hides the main window and leaves the PIN screen to the later foreground
// call.
void VeskWebAppDelegate::checkAndShowPasscode(bool onlyHide) {
  if (!passcodeIsSet() || bPasscodeVisible_ || !window_) return;
  if (onlyHide) {
    window_->setHidden(true);
    return;
  }
  // A private tab may have opened since the flag was last recorded (a desktop
  // rarely enters the background): read the tab strip now.
  if (viewController_) viewController_->_savePrivateTabState();
  // A missing key counts as the option being off. With the option on and no private tab, the
  // window is simply shown again and no PIN is asked.
  if (defaults().exists("passcode_ask_only_private_exists") &&
      defaults().boolForKey("passcode_ask_only_private_exists") &&
      !VeskMiscObject::sharedInstance()->bPrivateTabExists()) {
    window_->setHidden(false);
    window_->makeKeyAndVisible();
    return;
  }
  // The PIN screen sits over a plain white controller in a window of its own, so the browser's
  // controller tree is not touched.
  kit::Ref<kit::ViewController> plain = kit::make<kit::ViewController>();
  kit::Ref<PINViewController> pin = kit::make<PINViewController>("PINViewDefault");
  pin->setDelegate(this);
  pin->setMessageText(LocalizedText::localized("Enter Your PIN"));
  pin->setTitle(LocalizedText::localized("Tolva Web Browser"));
  // Above the alert level: the alerts and menus the browser's window has open
  // wait behind the lock, and none raised meanwhile comes over it.
  window2_ = kit::make<kit::Window>(kit::Screen::mainScreen().bounds());
  window2_->setWindowLevel(kit::Window::kLevelAlert + 1);
  window2_->setRootViewController(plain.get());
  window2_->setBackgroundColor(kit::Color::whiteColor());
  window2_->makeKeyAndVisible();
  plain->presentViewController(pin.get(), false);
  window_->setHidden(true);
  // Cleared only by pinView after a matching code.
  bPasscodeVisible_ = true;
}

// Target of the delayed request that willResignActive schedules under the name
// "checkAndShowAfterDelay".
void VeskWebAppDelegate::checkAndShowAfterDelay() { checkAndShowPasscode(false); }

// A missing stored passcode counts as a mismatch. On a match, the lock window is dropped, the main
// window becomes key again and the held rotation is reapplied.
bool VeskWebAppDelegate::pinView(PINViewController& pinView, const std::string& code) {
  std::optional<std::string> stored = VeskPasscodeStore::passcode();
  if (!stored || *stored != code) {
    pinView.setErrorText(LocalizedText::localized("Passcode did not match. Try again."));
    return false;
  }
  // Keeps a reference to the controller for the rest of this call while it dismisses itself.
  kit::Ref<PINViewController> keep(&pinView);
  pinView.dismissViewControllerAnimated(false);
  checkAndAskReview();
  bPasscodeVisible_ = false;
  if (viewController_) viewController_->view()->setHidden(false);
  if (window2_) {
    window2_->setHidden(true);
    window2_ = nullptr;
  }
  if (window_) {
    window_->setHidden(false);
    window_->makeKeyAndVisible();
  }
  // Only a stored value that is a valid orientation is applied; anything else is ignored.
  if (defaults().exists("opt_lock_rotation") && defaults().boolForKey("opt_lock_rotation") &&
      defaults().exists("opt_lock_rotation_info")) {
    long held = defaults().integerForKey("opt_lock_rotation_info");
    if (kit::isValidInterfaceOrientation(held))
      kit::Application::sharedApplication()->setStatusBarOrientation(static_cast<kit::InterfaceOrientation>(held));
  }
  return true;
}

// ---- Life cycle

void VeskWebAppDelegate::willResignActive(kit::Application&) {
  // Any earlier pending check is cancelled first, so at most one is waiting. didBecomeActive
  // cancels it if the app returns before kPasscodeCheckDelay.
  kit::RunLoop::main().cancelPreviousPerformRequests(this, "checkAndShowAfterDelay", nullptr);
  if (bPasscodeVisible_) return;  // locked already
  kit::RunLoop::main().performAfterDelay(this, "checkAndShowAfterDelay", nullptr, kPasscodeCheckDelay,
                                         [this] { checkAndShowAfterDelay(); });
}

// Cancels every pending call of this object, the lock check included. The review question is asked
// when no passcode is set or the lock is already up.
void VeskWebAppDelegate::didBecomeActive(kit::Application&) {
  kit::RunLoop::main().cancelPreviousPerformRequests(this);
  Share::flushOfflineQueue();
  if (!(passcodeIsSet() && !bPasscodeVisible_)) checkAndAskReview();
}

// Saves analytics, bookmarks and defaults before the app may be stopped.
void VeskWebAppDelegate::didEnterBackground(kit::Application&) {
  VeskAnalytics::sharedInstance()->endUsing();
  VeskBookmarkDatabase::getSharedInstance()->saveStatus();
  defaults().synchronize();
  // The lock follows at the return; fired meanwhile, the check would put the
  // lock window on screen over a minimised program.
  kit::RunLoop::main().cancelPreviousPerformRequests(this, "checkAndShowAfterDelay", nullptr);
  // onlyHide: the PIN screen itself is built when the app comes back to the foreground.
  checkAndShowPasscode(true);
}

void VeskWebAppDelegate::willEnterForeground(kit::Application&) { checkAndShowPasscode(false); }

void VeskWebAppDelegate::willTerminate(kit::Application&) {
  VeskAnalytics::sharedInstance()->endUsing();
  // Closing the window ends the program too: the tree must reach the disk.
  VeskBookmarkDatabase::getSharedInstance()->saveStatus();
  defaults().synchronize();
}

void VeskWebAppDelegate::didReceiveMemoryWarning(kit::Application&) {}

// ---- Review question

void VeskWebAppDelegate::checkAndAskReview() {
  VeskAnalytics* counters = VeskAnalytics::sharedInstance();
  if (counters->reviewed() || counters->remindCounter() > 0 || bReviewVisible_) return;
  kit::Ref<kit::AlertView> alert(new kit::AlertView(
      LocalizedText::localized("Review helps us."),
      LocalizedText::localized(
          "Are you enjoying Tolva? Would you like to write a review? It would be a great support for Tolva."),
      this, LocalizedText::localized("No, Thanks."),
      {LocalizedText::localized("Sure!"), LocalizedText::localized("Ask me later.")}));
  alert->setTag(kTagReview);
  alert->show();
  bReviewVisible_ = true;
}

// ---- Alerts

void VeskWebAppDelegate::alertViewClickedButtonAtIndex(kit::AlertView& alert, long index) {
  // Review answers: 1 opens the review page and marks the app reviewed, 2 sets the remind counter
  // to 10, 0 sets it to 2000. Any nonzero counter stops checkAndAskReview from asking.
  long tag = alert.tag();
  if (tag == kTagReview) {
    VeskAnalytics* counters = VeskAnalytics::sharedInstance();
    if (index == 1) {
      onRateThisApp(nullptr, nullptr);
      counters->setReviewed(true);
    } else if (index == 2) {
      counters->setRemindCounter(10);
    } else if (index == 0) {
      counters->setRemindCounter(2000);
    }
    bReviewVisible_ = false;
    return;
  }
  // In the clear alerts, index 1 is "Clear"; "Cancel" changes nothing.
  if (index != 1) return;
  switch (tag) {
    case kTagDeleteCookies: {
      kit::HTTPCookieStorage& storage = kit::HTTPCookieStorage::sharedHTTPCookieStorage();
      for (const kit::Ref<kit::HTTPCookie>& cookie : storage.cookies()) storage.deleteCookie(*cookie);
      showResult("All the cookies were removed.");
      break;
    }
    case kTagDeleteHistories: {
      VeskBookmarkDatabase* bookmarks = VeskBookmarkDatabase::getSharedInstance();
      // Saved right away so the cleared history also reaches the disk.
      bookmarks->clearHistory();
      bookmarks->saveStatus();
      showResult("All the histories were removed.");
      break;
    }
    case kTagDeletePasswords:
      VeskPagePasswordDatabase::sharedInstance()->deleteAllPasswords();
      showResult("All the passwords were removed.");
      break;
    case kTagLogoutShareAccounts:
      Share::logoutOfAll();
      showResult("All the share account sessions were cleared.");
      break;
    case kTagDeleteCaches:
      kit::URLCache::sharedURLCache()->removeAllCachedResponses();
      showResult("Browser cache was cleared.");
      break;
    default:
      break;
  }
}

// message is a localization key. The alert has no delegate, so its button only closes it.
void VeskWebAppDelegate::showResult(const char* message) {
  kit::Ref<kit::AlertView> alert(
      new kit::AlertView("", LocalizedText::localized(message), nullptr, LocalizedText::localized("OK")));
  alert->show();
}

// ---- Settings buttons

void VeskWebAppDelegate::askToClear(long tag, const char* question) {
  // The alert's delegate is whatever the application's delegate is, or null when that object is no
  // AlertViewDelegate; the answer then goes unhandled.
  auto* delegate = dynamic_cast<kit::AlertViewDelegate*>(kit::Application::sharedApplication()->delegate());
  kit::Ref<kit::AlertView> alert(new kit::AlertView("", LocalizedText::localized(question), delegate,
                                                    LocalizedText::localized("Cancel"),
                                                    {LocalizedText::localized("Clear")}));
  alert->setTag(tag);
  alert->show();
}

void VeskWebAppDelegate::onDeletePasswords(kit::Object*, kit::Object*) {
  askToClear(kTagDeletePasswords, "Do you want to clear all the saved password(s)?");
}

void VeskWebAppDelegate::onDeleteCaches(kit::Object*, kit::Object*) {
  askToClear(kTagDeleteCaches, "Do you want to clear the cache?");
}

void VeskWebAppDelegate::onDeleteHistories(kit::Object*, kit::Object*) {
  askToClear(kTagDeleteHistories, "Do you want to clear all the histories?");
}

void VeskWebAppDelegate::onDeleteCookies(kit::Object*, kit::Object*) {
  askToClear(kTagDeleteCookies, "Do you want to clear all the cookies?");
}

void VeskWebAppDelegate::onLogoutAllShareAccounts(kit::Object*, kit::Object*) {
  askToClear(kTagLogoutShareAccounts, "Do you want to clear all share account sessions?");
}

void VeskWebAppDelegate::onBookmarkLet(kit::Object*, kit::Object*) {
  // A help URL that does not parse opens nothing.
  if (kit::Ref<kit::URL> url = kit::URL::URLWithString(LocalizedText::localized(kBookmarkletHelpURL)))
    kit::Application::sharedApplication()->openURLInSystem(url.get());
}

void VeskWebAppDelegate::onRateThisApp(kit::Object*, kit::Object*) {
  // Nothing opens if kReviewURL does not parse.
  if (kit::Ref<kit::URL> url = kit::URL::URLWithString(kReviewURL))
    kit::Application::sharedApplication()->openURLInSystem(url.get());
}

}  // namespace tolva
