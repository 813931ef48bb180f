// The page view's tools: text size, the reader form, translation and the
// dictionary, the entries of the selected-text menu, printing, the
// long-press menu on links and images with saving and copying of images,
// and the handler of every menu the page shows.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/VeskBookmarkAddTableViewController.h"
#include "data/VeskBookmarkDatabase.h"
#include "downloads/VeskDownloadManager.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/URLEscaping.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/PhotoAlbum.h"
#include "kit/ui/PopoverController.h"
#include "common/LocalizedText.h"
#include "shell/PreferredLanguages.h"
#include "shell/UIWebViewExpand.h"
#include "shell/VeskContextMenuTarget.h"
#include "shell/VeskImageFetch.h"
#include "shell/VeskInfoBoxView.h"
#include "common/VeskMiscObject.h"
#include "shell/VeskServiceAddresses.h"
#include "shell/VeskWebAppDelegate.h"
#include "share/core/ShareConfiguration.h"
#include "share/core/ShareItem.h"
#include "share/ui/ShareActionSheet.h"
#include "shell/VeskWebView.h"
#include "shell/VeskWebViewController.h"

namespace tolva {
namespace {

// Every menu title and info-box message goes through this lookup, and the menu handlers compare
// the chosen title against this same lookup, so a shown entry and the string it is checked against
// always come from the same key.
std::string text(const char* key) { return LocalizedText::localized(key); }

// Fills the "%@" places of a built-in format in order; nothing else in it is
// read as a format.
std::string fill(std::string format, const std::vector<std::string>& values) {
  // Searching resumes after the inserted value, so a "%@" inside a value is never replaced again.
  // For example, "a=%@&b=%@" with {"x%@", "y"} becomes "a=x%@&b=%@" with from = 2 + 3 = 5, and the
  // next find lands at 8, giving "a=x%@&b=y". Extra values are dropped once the places run out,
  // and places without a value stay as "%@".
  size_t from = 0;
  for (const std::string& v : values) {
    size_t at = format.find("%@", from);
    if (at == std::string::npos) break;
    format.replace(at, 2, v);
    from = at + v.size();
  }
  return format;
}

// Returns an empty string when no preferred language exists. Every translate path treats that as
// "do nothing" rather than building an address with an empty language.
std::string firstLanguage() {
  std::vector<std::string> languages = PreferredLanguages::list();
  return languages.empty() ? std::string() : languages.front();
}

// A document point as the script's integer argument: truncated, and kept
// in range whatever the page reported.
long truncatedCoordinate(double v) {
  // NaN and infinities become 0, and other values are clamped to ±1e9 before the cast so that the
  // conversion to long is always defined. The cast truncates toward zero: 2.7 gives 2, -2.7 gives
  // -2, and 1e12 gives 1000000000.
  if (!std::isfinite(v)) return 0;
  return static_cast<long>(std::fmax(-1e9, std::fmin(1e9, v)));
}

// Prefers the controller that owns this view when it is the main screen type, and falls back to
// the application delegate's main controller. Returns null when neither is available, and both
// callers check for that before use.
VeskWebViewController* mainScreenOf(const VeskWebView& page) {
  if (auto* shown = dynamic_cast<VeskWebViewController*>(page.viewController())) return shown;
  if (auto* app = dynamic_cast<VeskWebAppDelegate*>(kit::Application::sharedApplication()->delegate()))
    return app->viewController();
  return nullptr;
}

}  // namespace

// ---- Text size

void VeskWebView::onFontIncrease() {
  // At the bound nothing changes. Below it, std::min makes a size that lies off the step grid land
  // exactly on kMaxFontSize instead of passing it. The new size is then applied to the page, saved
  // under the delegate's identifier, and the buttons are refreshed.
  if (textFontSize_ < kMaxFontSize) textFontSize_ = std::min(textFontSize_ + kFontStep, kMaxFontSize);
  if (webView_) UIWebViewExpand::applyFontSize(*webView_, textFontSize_);
  if (delegate_) saveAsIdentifier(delegate_->getIdentifierForPersistentData(*this));
  _updateFontUI();
}

// The mirror of onFontIncrease: std::max stops the size exactly at kMinFontSize, followed by the
// same apply, save and refresh sequence.
void VeskWebView::onFontDerease() {
  if (textFontSize_ > kMinFontSize) textFontSize_ = std::max(textFontSize_ - kFontStep, kMinFontSize);
  if (webView_) UIWebViewExpand::applyFontSize(*webView_, textFontSize_);
  if (delegate_) saveAsIdentifier(delegate_->getIdentifierForPersistentData(*this));
  _updateFontUI();
}

void VeskWebView::onFontReset() {
  // 100 is the neutral size; _updateFontUI compares against the same value to decide whether the
  // reset button is enabled.
  textFontSize_ = 100;
  if (webView_) UIWebViewExpand::applyFontSize(*webView_, textFontSize_);
  if (delegate_) saveAsIdentifier(delegate_->getIdentifierForPersistentData(*this));
  _updateFontUI();
}

void VeskWebView::onFontClose() { setShowFontPopup(false); }

// A size restored from an older state may lie off the steps; the buttons
// still stop at the bounds.
void VeskWebView::_updateFontUI() {
  if (btnFontIncrease_) btnFontIncrease_->setEnabled(textFontSize_ < kMaxFontSize);
  if (btnFontDecrease_) btnFontDecrease_->setEnabled(textFontSize_ > kMinFontSize);
  if (btnFontReset_) {
    // Enabled only when the size differs from the value onFontReset writes. The title reads, for
    // example, "120%", because "%%" is a literal percent sign.
    btnFontReset_->setEnabled(textFontSize_ != 100);
    // As desktop browsers do, the reset button shows the size it resets from.
    btnFontReset_->setTitle(kit::format("%u%%", textFontSize_));
  }
}

// ---- Reader, translation, dictionary

std::string VeskWebView::readerScript() {
  using UIWebViewExpand::scriptStringLiteral;
  // The href goes through scriptStringLiteral so that the address is quoted as a script string.
  // The media argument is inserted raw, and it is only ever passed the literals "all" and "print".
  auto link = [](const std::string& href, const char* media) {
    return "(function(){var l=document.createElement('link');l.rel='stylesheet';l.type='text/css';l.href=" +
           scriptStringLiteral(href) + ";l.media='" + media + "';document.documentElement.appendChild(l);})();";
  };
  // The reader globals are assigned first in the same evaluation, so they already exist when the
  // appended script element loads. The "?x=" suffix is completed in the page with Math.random(),
  // giving each run a different script address.
  return "readConvertLinksToFootnotes=false;readStyle='style-newspaper';readSize='size-medium';"
         "readMargin='margin-wide';"
         "(function(){var s=document.createElement('script');s.type='text/javascript';s.src=" +
         scriptStringLiteral(VeskServiceAddresses::readerScriptURL() + "?x=") +
         "+Math.random();document.documentElement.appendChild(s);})();" +
         link(VeskServiceAddresses::readerScreenStyleURL(), "all") +
         link(VeskServiceAddresses::readerPrintStyleURL(), "print");
}

void VeskWebView::onReader() {
  // The screenshot update is scheduled 8 seconds later under the name "postScreenShotUpdated",
  // because the reader script is only appended here and restyles the page after it has loaded.
  webView()->stringByEvaluatingJavaScriptFromString(readerScript());
  performLater("postScreenShotUpdated", 8.0, [this] { postScreenShotUpdated(); });
}

std::string VeskWebView::pageTranslationURL(const std::string& pageURL, const std::string& language) {
  // The first "%@" of the format receives the language and the second the page address, so the
  // format must list them in that order. Both values are escaped as query values.
  return fill(VeskServiceAddresses::pageTranslationFormat(),
              {kit::URLEscaping::escapeQueryValue(language), kit::URLEscaping::escapeQueryValue(pageURL)});
}

std::string VeskWebView::textTranslationURL(const std::string& words, const std::string& language) {
  return fill(VeskServiceAddresses::textTranslationFormat(),
              {kit::URLEscaping::escapeQueryValue(language), kit::URLEscaping::escapeQueryValue(words)});
}

std::string VeskWebView::dictionaryURL(const std::string& words) {
  // The dictionary format is itself passed through localization, so each locale can supply its own
  // address. The format has one place, for the selected words.
  return fill(LocalizedText::localized(VeskServiceAddresses::dictionaryFormat()),
              {kit::URLEscaping::escapeQueryValue(words)});
}

void VeskWebView::onTranslate() {
  std::string language = firstLanguage();
  // Without a preferred language there is nothing to translate into, so the page stays as it is.
  if (language.empty()) return;
  // The web view's live address is preferred, with location_ as the fallback when there is no web
  // view or it reports an empty address. The translation then loads in this tab, not a new one.
  std::string page = webView_ ? UIWebViewExpand::getLocation(*webView_) : std::string();
  if (page.empty()) page = location_;
  bookmarkUrlSelected(pageTranslationURL(page, language));
}

// ---- The selected-text menu

void VeskWebView::installSelectionMenuItems(kit::WebView& wv) {
  // The entries hold only a weak reference, so installed menu items never keep a closed page
  // alive. Each action locks the reference and does nothing once the page is gone. Availability
  // reads the shared setting each time it is checked, so changing the setting needs no reinstall.
  kit::WeakRef<VeskWebView> weak(this);
  auto item = [&weak](const char* title, void (VeskWebView::*run)()) {
    kit::WebView::SelectionMenuItem entry;
    entry.title = text(title);
    entry.isAvailable = [] { return VeskMiscObject::sharedInstance()->bUseSelectionSearch(); };
    entry.action = [weak, run] {
      if (kit::Ref<VeskWebView> page = weak.lock()) (page.get()->*run)();
    };
    return entry;
  };
  wv.setSelectionMenuItems({item("Search", &VeskWebView::onSearchOnNewTab),
                            item("Dictionary", &VeskWebView::onDictionaryOnNewTab),
                            item("Translate", &VeskWebView::onTranslateOnNewTab)});
}

bool VeskWebView::canPerformSelectionAction() {
  // The three onXOnNewTab handlers call this as a guard before dereferencing webView_. It requires
  // the setting, a web view, and a non-empty selection.
  if (!VeskMiscObject::sharedInstance()->bUseSelectionSearch() || !webView_) return false;
  return !UIWebViewExpand::getSelectedText(*webView_).empty();
}

void VeskWebView::openLinkInNewTab(const std::string& url, bool selected) {
  // When the delegate lacks the optional new-tab method, the request is silently dropped. The
  // pending downloadable address is cleared before the request, and privateMode_ is passed so that
  // the new tab takes this page's mode.
  if (delegate_ && delegate_->respondsTo(VeskWebViewDelegate::Optional::NeedToCreateNewTab)) {
    downloadable_url_.clear();
    delegate_->needToCreateNewTab(this, url, selected, privateMode_);
  }
}

// The desktop's middle click and Ctrl+click: the link menu's background tab. Links to other
// programs (mail, telephone) take their own way, with its question.
bool VeskWebView::webViewOpenLinkInNewTab(kit::WebView&, kit::URLRequest& request) {
  kit::URL* url = request.url();
  // Returning false hands a missing or non-http address back to the caller. Returning true means
  // the link was opened as a background tab (selected = false).
  if (!url || !startsWithHttp(url->absoluteString())) return false;
  openLinkInNewTab(url->absoluteString(), false);
  return true;
}

void VeskWebView::onSearchOnNewTab() {
  if (!canPerformSelectionAction()) return;
  openLinkInNewTab(urlForSearchInCurrentSearchEngine(UIWebViewExpand::getSelectedText(*webView_)), true);
}

void VeskWebView::onDictionaryOnNewTab() {
  if (!canPerformSelectionAction()) return;
  openLinkInNewTab(dictionaryURL(UIWebViewExpand::getSelectedText(*webView_)), true);
}

void VeskWebView::onTranslateOnNewTab() {
  std::string language = firstLanguage();
  // The language is checked before the selection, so without a preferred language the selection is
  // never read.
  if (language.empty() || !canPerformSelectionAction()) return;
  openLinkInNewTab(textTranslationURL(UIWebViewExpand::getSelectedText(*webView_), language), true);
}

// ---- Printing, sharing, the download list

void VeskWebView::onPrint() {
  kit::WebView* wv = webView();
  // When printing is unavailable, an alert explains why and no print job starts.
  if (!wv->canPrint()) {
    kit::Ref<kit::AlertView> alert(new kit::AlertView(
        "", text("Printing is not available in this version of iOS. Please upgrade to newest iOS."), nullptr,
        text("OK")));
    alert->show();
    return;
  }
  wv->print([](bool completed, kit::Error* error) {
    // Only an unfinished job that carries an error is logged; a job that ends unfinished without
    // an error produces no output.
    if (!completed && error)
      std::fprintf(stderr, "Printing could not complete because of error: %s\n", error->description().c_str());
  });
}

// The share sheet comes with the sharing screens; until then there is nothing to show.
// The share sheet for an item: shown in the page on the tablet, from a small
// rectangle at the press on the phone.
void VeskWebView::showShareSheet(ShareItem* item) {
  // Nothing is shown for a null item, for unconfigured sharing, or when no sheet can be made for
  // the item.
  if (!item || !ShareConfiguration::isConfigured()) return;
  kit::Ref<ShareActionSheet> sheet = ShareActionSheet::actionSheetForItem(item);
  if (!sheet) return;
  if (kit::Device::currentDevice().isPad())
    sheet->showInView(this);
  else
    // From the page view's corner for the page, a link and an image alike: a
    // long press long past would be a stale place for the page's own sheet.
    sheet->showFromRect({0, 0, 10, 10}, this, true);
}

void VeskWebView::onShowShare() {
  // A location_ that does not parse as a URL shares nothing.
  kit::Ref<kit::URL> url = kit::URL::URLWithString(location_);
  if (!url) return;
  kit::Ref<ShareItem> item = ShareItem::URL(url, getTitle());
  showShareSheet(item.get());
}

// ---- The long-press menu

void VeskWebView::openContextualMenuAt(kit::Point documentPoint, kit::Point popupPoint) {
  // Both points are stored before any check, so they are updated even when no menu follows. The
  // link fields below are overwritten only when the script finds a target, so contextMenuChosen
  // always reads the press that produced the last menu shown.
  contextMenuDocumentPoint_ = documentPoint;
  contextMenuPopupPoint_ = popupPoint;
  kit::WebView* wv = webView_.get();
  if (!wv) return;
  std::string answer = wv->stringByEvaluatingJavaScriptFromString(
      "getHTMLElementSrcAtPoint(" + std::to_string(truncatedCoordinate(documentPoint.x)) + "," +
      std::to_string(truncatedCoordinate(documentPoint.y)) + ");");
  VeskContextMenuTarget target = VeskContextMenuTarget::parse(answer);
  if (target.kind() == VeskContextMenuTarget::Kind::None) return;

  lastPressAndHeldLink_ = target.link();
  lastPressAndHeldLinkImageSrc_ = target.imageSource();
  lastPressAndHeldLinkWasSupposedToBeInNewPage_ = target.linkWantsNewPage();

  std::vector<const char*> keys;
  // The tag records which list was shown. contextMenuChosen uses it to tell the image menu's "Copy
  // Link" (the image source) apart from the link menus' "Copy Link" (the link).
  long tag = kTagLinkMenu;
  const std::vector<const char*> linkEntries = {"Open",      "Open in New Tab", "Open in Background Tab",
                                                "Copy Link", "Download File",   "Share this link ..."};
  switch (target.kind()) {
    case VeskContextMenuTarget::Kind::Link:
      keys = linkEntries;
      break;
    case VeskContextMenuTarget::Kind::LinkedImage:
      tag = kTagLinkedImageMenu;
      keys = linkEntries;
      // A linked image offers all six link entries followed by the three image entries, in that
      // order.
      keys.insert(keys.end(), {"Save Image", "Save Image (Download)", "Share this image ..."});
      break;
    default:
      tag = kTagImageMenu;
      keys = {"Save Image", "Copy", "Copy Link", "Save Image (Download)", "Share this image ..."};
      break;
  }
  std::vector<std::string> entries;
  // Entries are localized here and compared as localized titles in contextMenuChosen, so these
  // keys must match the ones checked there.
  for (const char* key : keys) entries.push_back(text(key));

  // An earlier sheet that is still visible is closed without animation before the new one is made,
  // so only one long-press sheet exists at a time. Index -1 falls outside the range that the click
  // handler acts on.
  if (contextSheet_ && contextSheet_->isVisible()) contextSheet_->dismissWithClickedButtonIndex(-1, false);
  // On the tablet the sheet has no cancel title; on the phone it gets a localized "Cancel".
  std::string cancel = kit::Device::currentDevice().isPad() ? std::string() : text("Cancel");
  contextSheet_ = kit::make<kit::ActionSheet>(target.title(), this, cancel, std::string(), entries);
  contextSheet_->setTag(tag);
  // The sheet is anchored to a 1×1 rectangle at the popup point, not to the document point used
  // for the hit test.
  contextSheet_->showFromRect(kit::Rect(popupPoint.x, popupPoint.y, 1, 1), this, true);
}

// ---- Every menu's answer

void VeskWebView::actionSheetClickedButtonAtIndex(kit::ActionSheet& sheet, long index) {
  // Password sheets go to their own handler before the range check, so that handler receives every
  // index, including cancel and out-of-range values.
  if (sheet.tag() == kTagSavePassword || sheet.tag() == kTagChangePassword) {
    passwordSheetClickedButtonAtIndex(sheet, index);
    return;
  }
  if (index < 0 || index >= sheet.numberOfButtons() || index == sheet.cancelButtonIndex()) return;
  kit::KeepAlive keepPage(this);
  // Handlers dispatch on the button's title rather than its index, because the position of an
  // entry differs between the menus.
  const std::string entry = sheet.buttonTitleAtIndex(index);
  switch (sheet.tag()) {
    case kTagActionsMenu:
      actionsMenuChosen(entry);
      break;
    case kTagCommandMenu:
      commandMenuChosen(entry);
      break;
    case kTagLinkMenu:
    case kTagLinkedImageMenu:
    case kTagImageMenu:
      contextMenuChosen(sheet.tag(), entry);
      break;
    default:
      break;
  }
}

void VeskWebView::actionsMenuChosen(const std::string& entry) {
  if (entry == text("Add to Bookmark")) {
    // The form starts with the page's title (empty when there is no title label) and location, and
    // preselects the bookmark database's current folder.
    kit::Ref<VeskBookmarkAddTableViewController> form(
        new VeskBookmarkAddTableViewController(title_ ? title_->text() : std::string(), location_));
    kit::Ref<kit::Array> path = VeskBookmarkDatabase::getSharedInstance()->currentPath();
    form->setSelectedPath(path.get());
    kit::Ref<kit::NavigationController> nav = kit::NavigationController::withRootViewController(form.get());
    form->setContentSizeForViewInPopover({320, 300});
    // On the tablet the form is shown in a popover anchored at the centre of this view's bounds,
    // and the form is given that popover. On the phone it is presented modally from the owning
    // controller, and nothing happens when there is none.
    if (kit::Device::currentDevice().isPad()) {
      kit::Ref<kit::PopoverController> pop = kit::PopoverController::withContentViewController(nav.get());
      form->setPop(pop.get());
      kit::Point c = bounds().center();
      pop->presentPopoverFromRect(kit::Rect(c.x, c.y, 1, 1), this, 0, true);
    } else if (kit::ViewController* vc = viewController()) {
      vc->presentViewController(nav.get(), true);
    }
  } else if (entry == text("Open with Safari")) {
    kit::Application* app = kit::Application::sharedApplication();
    kit::Ref<kit::URL> url = kit::URL::URLWithString(location_);
    // The system refuses what it cannot open, and says so.
    if (url) app->openURLInSystem(url.get());
  } else if (entry == text("Share this page ...")) {
    onShowShare();
  } else if (entry == text("Set as Homepage")) {
    // The page address is stored under the "homepage" key, and the confirmation only appears when
    // a delegate is set.
    kit::UserDefaults::standardUserDefaults().setString(location_, "homepage");
    if (delegate_) delegate_->showInfoBox(text("Set as Homepage"), VeskInfoBoxView::sharedDoneIcon());
  } else if (entry == text("Print")) {
    onPrint();
  } else if (std::string language = firstLanguage();
             !language.empty() &&
             entry == LocalizedText::localizedFormat("Translate to %@",
                                                     {PreferredLanguages::displayNameInItself(language)})) {
    onTranslate();
  }
}

void VeskWebView::commandMenuChosen(const std::string& entry) {
  // Both titles flip the current lock state, so which of the two was shown does not matter.
  if (entry == text("Lock Rotation") || entry == text("Unlock Rotation")) {
    if (VeskWebViewController* main = mainScreenOf(*this)) main->setLockRotation(!main->lockRotation());
  } else if (entry == text("Adjust Font Size")) {
    setShowFontPopup(true);
  } else if (entry == text("Readability™")) {
    // This runs the same reader script as onReader, but schedules no screenshot update.
    webView()->stringByEvaluatingJavaScriptFromString(readerScript());
  } else if (entry == text("Download Manager")) {
    showDownloadManager();
  } else if (entry == text("Settings")) {
    if (VeskWebViewController* main = mainScreenOf(*this)) main->onSettings();
  }
}

void VeskWebView::contextMenuChosen(long tag, const std::string& entry) {
  // What the entries act on is the link and the source as the page gave them.
  const std::string link = lastPressAndHeldLink_;
  // Local copies fix the link and source for the rest of this handler, including the asynchronous
  // fetches started from it, even if a new long press overwrites the members.
  const std::string source = lastPressAndHeldLinkImageSrc_;
  // The link entries are checked only for the two link menus. The image menu's "Copy Link"
  // therefore skips this block and reaches the source branch below.
  if (tag != kTagImageMenu) {
    // A new tab is asked of the strip directly, as the marker would upon
    // loading: a bare marker URL names no page the web view could load.
    if (entry == text("Open")) {
      // A link that asked for a new page opens as a selected new tab; any other link loads in this
      // tab.
      if (lastPressAndHeldLinkWasSupposedToBeInNewPage_)
        openLinkInNewTab(link, true);
      else
        bookmarkUrlSelected(link);
      return;
    }
    if (entry == text("Open in New Tab") || entry == text("Open in Background Tab")) {
      // Only "Open in New Tab" selects the new tab; "Open in Background Tab" leaves this tab in
      // front.
      openLinkInNewTab(link, entry == text("Open in New Tab"));
      return;
    }
    if (entry == text("Copy Link")) {
      kit::Pasteboard::generalPasteboard()->setString(link);
      return;
    }
    if (entry == text("Download File")) {
      VeskDownloadManager::sharedInstance()->start(link);
      return;
    }
    if (entry == text("Share this link ...")) {
      // A link that does not parse as a URL shares nothing. The shared link item carries no title.
      if (kit::Ref<kit::URL> url = kit::URL::URLWithString(link)) {
        kit::Ref<ShareItem> item = ShareItem::URL(url);
        showShareSheet(item.get());
      }
      return;
    }
  }
  if (entry == text("Save Image")) {
    saveImageOnBackground(source);
  } else if (entry == text("Copy") && tag == kTagImageMenu) {
    copyImageOnBackground(source);
  } else if (entry == text("Copy Link") && tag == kTagImageMenu) {
    kit::Pasteboard::generalPasteboard()->setString(source);
  } else if (entry == text("Save Image (Download)")) {
    // An empty source shows the failure message at once, without starting a download.
    if (source.empty())
      showImageFailure("Failed to save image.");
    else
      VeskDownloadManager::sharedInstance()->start(source);
  } else if (entry == text("Share this image ...")) {
    if (source.empty()) {
      showImageFailure("Failed to share image.");
      return;
    }
    kit::WeakRef<VeskWebView> weak(this);
    // The page is reached only through a weak reference. If the page is gone when the fetch
    // finishes, the result is dropped; if the fetch gave no image, the failure message is shown.
    VeskImageFetch::fetch(source, [weak](kit::Ref<kit::Image> image) {
      kit::Ref<VeskWebView> page = weak.lock();
      if (!page) return;
      if (!image) {
        page->showImageFailure("Failed to share image.");
        return;
      }
      kit::Ref<ShareItem> item = ShareItem::image(image);
      page->showShareSheet(item.get());
    });
  }
}

// ---- Saving and copying images

void VeskWebView::showImageFailure(const char* key) {
  // Failure boxes carry no image, and nothing is shown when no delegate is set.
  if (delegate_) delegate_->showInfoBox(text(key), nullptr);
}

void VeskWebView::saveImageOnBackground(const std::string& source) {
  if (source.empty()) {
    showImageFailure("Failed to save image.");
    return;
  }
  kit::WeakRef<VeskWebView> weak(this);
  // The fetch and the photo album write each re-lock the weak reference. A failed fetch reports
  // (null, null), which imageDidFinishSaving treats as a failure. The write's callback holds the
  // image, so the image it reports on success is the one it wrote.
  VeskImageFetch::fetch(source, [weak](kit::Ref<kit::Image> image) {
    if (!image) {
      if (kit::Ref<VeskWebView> page = weak.lock()) page->imageDidFinishSaving(nullptr, nullptr);
      return;
    }
    kit::PhotoAlbum::writeImage(image, [weak, image](kit::Error* error) {
      if (kit::Ref<VeskWebView> page = weak.lock()) page->imageDidFinishSaving(error ? nullptr : image.get(), error);
    });
  });
}

// Anything short of a written picture is a failure: a fetch that gave no
// image reports no error, but nothing was saved either.
void VeskWebView::imageDidFinishSaving(kit::Image* image, kit::Error* error) {
  if (!image || error) {
    showImageFailure("Failed to save image.");
    return;
  }
  // On success the info box shows the saved image itself.
  if (delegate_) delegate_->showInfoBox(text("Image saved successfully."), image);
}

void VeskWebView::copyImageOnBackground(const std::string& source) {
  if (source.empty()) {
    showImageFailure("Failed to copy image.");
    return;
  }
  kit::WeakRef<VeskWebView> weak(this);
  // The image reaches the pasteboard even if the page has closed meanwhile; only the failure
  // message needs the page to still exist.
  VeskImageFetch::fetch(source, [weak](kit::Ref<kit::Image> image) {
    kit::Ref<VeskWebView> page = weak.lock();
    if (image)
      kit::Pasteboard::generalPasteboard()->setImage(image);
    else if (page)
      page->showImageFailure("Failed to copy image.");
  });
}

}  // namespace tolva
