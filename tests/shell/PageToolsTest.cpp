// The page view's tools: text size, private mode, the reader form,
// translation and dictionary addresses, the selected-text entries, printing,
// the long-press menus with their handlers, and image saving and copying
// against a loopback server.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ShellTest.h"
#include "downloads/VeskDownloadTableViewController.h"
#include "kit/foundation/Clock.h"
#include "kit/security/Base64.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/PhotoAlbum.h"
#include "shell/TabState.h"
#include "shell/VeskContextMenuTarget.h"
#include "shell/VeskInfoBoxView.h"
#include "shell/VeskServiceAddresses.h"
#include "share/ui/ShareActionSheet.h"
#include "support/TestHTTPServer.h"

using namespace tolva;

namespace {

// The tab strip as a page sees it: new tabs and info-box texts are recorded.
struct RecordingStrip : VeskWebViewDelegate {
  std::vector<std::string> tabs;
  // Each info box is kept as its text and the image it came with; the Ref is null when no image
  // was passed, which the failure checks rely on.
  std::vector<std::pair<std::string, kit::Ref<kit::Image>>> boxes;
  void needToCreateNewTab(VeskWebView*, const std::string& url, bool selected, bool privateMode) override {
    tabs.push_back(url + (selected ? "" : "|background") + (privateMode ? "|private" : ""));
  }
  void moveTab(int) override {}
  kit::PopoverController* getBookmarkPopover() override { return nullptr; }
  kit::NavigationController* getBookmarkNavicon() override { return nullptr; }
  void showInfoBox(const std::string& text, kit::Image* image) override {
    boxes.emplace_back(text, kit::Ref<kit::Image>(image));
  }
  // Every page gets identifier 3, so its tab state is saved under TabState::key(3). The text-size
  // test reads that key and rebuilds a page from it.
  int getIdentifierForPersistentData(const VeskWebView&) const override { return 3; }
  void makeAllTabsFullscreen(int) override {}
  bool isScreenShotActive() const override { return false; }
  void closeMe(VeskWebView&) override {}
  // Returns an empty string when no box has been shown yet, so a test can compare without first
  // checking the size.
  std::string lastBox() const { return boxes.empty() ? "" : boxes.back().first; }
};

// Sets LANGUAGE for one scope and undoes it on destruction. The tests rely on the page reading
// this variable to choose the translation target.
class LanguageScope {
 public:
  explicit LanguageScope(const char* value) {
    // The optional tells "unset" apart from "set to empty", so the destructor knows whether to
    // restore the old value or remove the variable.
    if (const char* old = std::getenv("LANGUAGE")) old_ = old;
    setenv("LANGUAGE", value, 1);
  }
  ~LanguageScope() {
    if (old_)
      setenv("LANGUAGE", old_->c_str(), 1);
    else
      unsetenv("LANGUAGE");
  }

 private:
  std::optional<std::string> old_;
};

// Returns the sheet's button titles in order, leaving out the cancel button. When
// cancelButtonIndex is -1, as on tablets, no title is skipped.
std::vector<std::string> entries(kit::ActionSheet* sheet) {
  std::vector<std::string> out;
  for (long i = 0; i < sheet->numberOfButtons(); ++i)
    if (i != sheet->cancelButtonIndex()) out.push_back(sheet->buttonTitleAtIndex(i));
  return out;
}

class PageToolsTest : public shelltest::ShellTest {
 protected:
  // The base setup runs first, so these settings apply on top of the shell's own fresh state.
  void SetUp() override {
    ShellTest::SetUp();
    defaults().setInteger(5, "ana_remind_counter");
    // Service addresses point at a loopback origin, so each expected URL can be written as an
    // exact string. TearDown undoes this so the override cannot leak into other tests.
    VeskServiceAddresses::useOriginForTesting("http://127.0.0.1:9");
  }
  void TearDown() override {
    // The pages are released before the service addresses are reset and before the shell is torn
    // down.
    pages_.clear();
    VeskServiceAddresses::resetForTesting();
    ShellTest::TearDown();
  }

  // Each page has strip_ as its delegate and is kept alive in pages_ until TearDown, so the raw
  // pointer returned stays valid for the whole test.
  VeskWebView* open(const std::string& url = "http://site.test/page.html") {
    kit::Ref<VeskWebView> p = VeskWebView::allocInstance({0, 0, 1024, 598}, &strip_, url);
    pages_.push_back(p);
    return p.get();
  }
  // Long-presses the page where the context script answers `answer`.
  kit::ActionSheet* press(VeskWebView* p, const std::string& answer) {
    // The answer is matched by prefix because the script call carries the press coordinates. A
    // later test shows the press at {10.9, 20.2} reaching the script as
    // "getHTMLElementSrcAtPoint(10,20);".
    web(p)->setScriptAnswerForPrefix("getHTMLElementSrcAtPoint(", answer);
    p->openContextualMenuAt({10.9, 20.2}, {5, 6});
    kit::ActionSheet* sheet = p->contextMenuSheet();
    // Returns nullptr both when no sheet exists and when one exists but is hidden, so
    // EXPECT_FALSE(press(...)) covers every answer that opens no menu.
    return sheet && sheet->isVisible() ? sheet : nullptr;
  }
  // Because ASSERT_TRUE sits inside a void helper, a missing title only ends this helper, not the
  // calling test; the test goes on and reports the failure.
  static void choose(kit::ActionSheet* sheet, const std::string& entry) { ASSERT_TRUE(sheet->tapButtonWithTitle(entry)); }
  // Real time while background work answers on the main loop.
  static bool waitFor(const std::function<bool()>& done) {
    // Background work answers on the main loop in real time, so the virtual clock is paused while
    // waiting.
    kit::Clock::setReal();
    // The loop runs until done() holds or the limit of 10 passes; the result says which of the two
    // happened.
    bool ok = loop().runUntil(done, 10);
    // The clock goes back to a fixed virtual time, so the steps after the wait see the same time
    // whatever the wait took.
    kit::Clock::setVirtual(700000000.0);
    return ok;
  }

  // strip_ is declared before pages_, so C++ destroys pages_ first and no page outlives its
  // delegate.
  RecordingStrip strip_;
  std::vector<kit::Ref<VeskWebView>> pages_;
};

TEST_F(PageToolsTest, TextSizeStepsBetweenBoundsAndIsSavedWithTheTab) {
  VeskWebView* p = open();
  // A new page starts at 100%.
  EXPECT_EQ(p->textFontSize(), 100u);
  // Resetting at the default size leaves nothing to reset, so the reset button is disabled.
  p->onFontReset();
  EXPECT_FALSE(p->btnFontReset()->isEnabled());
  EXPECT_TRUE(p->btnFontIncrease()->isEnabled());

  // Each step is 10 points: 100 becomes 110.
  p->onFontIncrease();
  EXPECT_EQ(p->textFontSize(), 110u);
  EXPECT_TRUE(p->btnFontReset()->isEnabled());
  // The reset button shows the size the page has now.
  EXPECT_EQ(p->btnFontReset()->titleForState(kit::Button::Normal), "110%");
  // Each step sets the size on the body exactly once through webkitTextSizeAdjust. It also sets
  // the view's textZoom to size/100, so 110 gives 1.1.
  EXPECT_EQ(web(p)->evaluatedCount("document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '110%'"), 1u);
  EXPECT_DOUBLE_EQ(web(p)->textZoom(), 1.1);
  // Twenty more steps from 110 would reach 310, but the size stops at 240 and the increase button
  // is then disabled.
  for (int i = 0; i < 20; ++i) p->onFontIncrease();
  EXPECT_EQ(p->textFontSize(), 240u);
  EXPECT_FALSE(p->btnFontIncrease()->isEnabled());
  EXPECT_TRUE(p->btnFontDecrease()->isEnabled());

  // Saved under the strip's index for the page, and read back by a new page.
  kit::Ref<kit::Dictionary> saved = defaults().dictionaryForKey(TabState::key(3));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get<kit::Number>(TabState::kTextFontSize)->intValue(), 240);

  // From 240, twenty steps reach the lower bound of 40; the other ten change nothing.
  for (int i = 0; i < 30; ++i) p->onFontDerease();
  EXPECT_EQ(p->textFontSize(), 40u);
  EXPECT_FALSE(p->btnFontDecrease()->isEnabled());
  EXPECT_TRUE(p->btnFontIncrease()->isEnabled());
  p->onFontDerease();
  EXPECT_EQ(p->textFontSize(), 40u);
  p->onFontIncrease();
  EXPECT_EQ(p->textFontSize(), 50u);

  // This overload takes the saved index instead of a URL and rebuilds the page from the state
  // stored under key 3, so it comes back at 50%.
  kit::Ref<VeskWebView> restored = VeskWebView::allocInstance({0, 0, 1024, 598}, &strip_, 3);
  ASSERT_TRUE(restored);
  pages_.push_back(restored);
  EXPECT_EQ(restored->textFontSize(), 50u);
  EXPECT_TRUE(restored->btnFontReset()->isEnabled());
  EXPECT_EQ(restored->btnFontReset()->titleForState(kit::Button::Normal), "50%");
  restored->onFontReset();
  EXPECT_EQ(restored->textFontSize(), 100u);
  EXPECT_EQ(restored->btnFontReset()->titleForState(kit::Button::Normal), "100%");
  // A reset is saved too, so the stored value goes back to 100.
  EXPECT_EQ(defaults().dictionaryForKey(TabState::key(3))->get<kit::Number>(TabState::kTextFontSize)->intValue(), 100);

  // A size restored off the steps still stops at the bound.
  restored->setTextFontSize(235);
  // 235 + 10 = 245 is clamped to 240; below, 45 − 10 = 35 is clamped to 40.
  restored->onFontIncrease();
  EXPECT_EQ(restored->textFontSize(), 240u);
  restored->setTextFontSize(45);
  restored->onFontDerease();
  EXPECT_EQ(restored->textFontSize(), 40u);

  // The popup shows and hides.
  p->setShowFontPopup(true);
  EXPECT_FALSE(p->vwFontPopup()->isHidden());
  // Closing the popup both hides the view and clears the showFontPopup flag.
  p->onFontClose();
  EXPECT_TRUE(p->vwFontPopup()->isHidden());
  EXPECT_FALSE(p->showFontPopup());
}

TEST_F(PageToolsTest, APrivateTabIsNeitherInHistoryNorAmongTheClosedTabs) {
  // This test uses the launched shell, so its tab strip, history and closed-tab list are the real
  // ones rather than RecordingStrip.
  ASSERT_TRUE(launch());
  VeskWebView* p = page(0);
  p->setPrivateMode(true);
  EXPECT_TRUE(p->btnPrivate()->isSelected());
  int index = tabs()->getIdentifierForPersistentData(*p);
  // The private flag is kept in the tab's saved state.
  EXPECT_TRUE(defaults().dictionaryForKey(TabState::key(index))->get<kit::Number>(TabState::kPrivate)->boolValue());

  size_t history = historyEntries()->count();
  web(p)->setCurrentRequest(kit::URLRequest::requestWithURL(kit::URL::URLWithString("http://private.test/")));
  web(p)->completeLoad();
  // A finished load in a private tab adds nothing to the history.
  EXPECT_EQ(historyEntries()->count(), history);

  tabs()->needToCreateNewTab(nullptr, "http://other.test/", true, false);
  size_t closed = misc()->recentlyClosedTabs()->count();
  // When the private tab closes, the count of recently closed tabs stays the same.
  tabs()->closeMe(*p);
  EXPECT_EQ(misc()->recentlyClosedTabs()->count(), closed);
}

TEST_F(PageToolsTest, ContextAnswersAreClassifiedAndDecoded) {
  using Kind = VeskContextMenuTarget::Kind;
  // The first character picks the kind: 1 is a link, 2 an image, 3 a linked image. An empty
  // answer, any other digit or a non-digit gives None.
  EXPECT_EQ(VeskContextMenuTarget::parse("").kind(), Kind::None);
  EXPECT_EQ(VeskContextMenuTarget::parse("4http://x/").kind(), Kind::None);
  EXPECT_EQ(VeskContextMenuTarget::parse("x").kind(), Kind::None);

  // link() keeps the percent escapes exactly as the page gave them. title() is the decoded form
  // for display, so %20 becomes a space and %C3%A9 becomes the two UTF-8 bytes of é.
  VeskContextMenuTarget link = VeskContextMenuTarget::parse("1http://a.test/some%20page?q=caf%C3%A9");
  EXPECT_EQ(link.kind(), Kind::Link);
  EXPECT_EQ(link.link(), "http://a.test/some%20page?q=caf%C3%A9");
  EXPECT_EQ(link.title(), "http://a.test/some page?q=caf\xC3\xA9");
  EXPECT_FALSE(link.linkWantsNewPage());

  // When a link holds the marker segment, link() is the text after the marker and
  // linkWantsNewPage() is true.
  VeskContextMenuTarget marked = VeskContextMenuTarget::parse("1http://page.test/newtabquorb58301946627/http://b.test/");
  EXPECT_EQ(marked.link(), "http://b.test/");
  EXPECT_TRUE(marked.linkWantsNewPage());

  VeskContextMenuTarget image = VeskContextMenuTarget::parse("2http://c.test/p%20ic.png");
  EXPECT_EQ(image.kind(), Kind::Image);
  EXPECT_EQ(image.imageSource(), "http://c.test/p%20ic.png");
  EXPECT_EQ(image.title(), "http://c.test/p ic.png");
  EXPECT_EQ(image.link(), "");

  // For kind 3, the first space splits the link from the image source. With no space, as in
  // noSource, the image source is empty.
  VeskContextMenuTarget both = VeskContextMenuTarget::parse("3http://d.test/a http://d.test/i.png");
  EXPECT_EQ(both.kind(), Kind::LinkedImage);
  EXPECT_EQ(both.link(), "http://d.test/a");
  EXPECT_EQ(both.imageSource(), "http://d.test/i.png");
  EXPECT_EQ(both.title(), "http://d.test/a");
  VeskContextMenuTarget noSource = VeskContextMenuTarget::parse("3http://d.test/a");
  EXPECT_EQ(noSource.link(), "http://d.test/a");
  EXPECT_EQ(noSource.imageSource(), "");

  // \x (either case) reads as \u00; \uXXXX becomes the character, pairs joined.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("a\\x41\\X42\\u00e9"), "aAB\xC3\xA9");
  // A high surrogate followed by a low surrogate joins into one code point, written as four UTF-8
  // bytes.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\u20AC\\ud83d\\ude00"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A high surrogate with no low surrogate after it, or a low surrogate on its own, becomes U+FFFD
  // (EF BF BD).
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\ud83d!"), "\xEF\xBF\xBD!");
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\udc00"), "\xEF\xBF\xBD");
  // Text after an escape is kept; a code point past the high surrogates pairs with nothing.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\u0041BC\\ue000\\udc00\\ud83d\\ude00!"),
            "ABC\xEE\x80\x80\xEF\xBF\xBD\xF0\x9F\x98\x80!");
  // An escape with a non-hex digit, fewer than four digits, or an unknown letter is left as
  // written.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\u12G4 \\u12 \\q"), "\\u12G4 \\u12 \\q");
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("\\x7"), "\\u007");
  // Only a backslash and a "u" start an escape; U+0000 is a character like any other.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("Xu0041 \\v0041"), "Xu0041 \\v0041");
  // The expected value is built with an explicit length of 3 because the literal holds a NUL;
  // std::string("a\0b") alone would stop at the NUL.
  EXPECT_EQ(VeskContextMenuTarget::decodeHexEscapes("a\\u0000b"), std::string("a\0b", 3));
  // A title with a broken percent escape keeps it.
  EXPECT_EQ(VeskContextMenuTarget::displayForm("100%\\x21"), "100%!");
}

TEST_F(PageToolsTest, EachLongPressMenuHasItsEntriesTagAndTitle) {
  VeskWebView* p = open();
  // An empty answer opens no menu.
  EXPECT_FALSE(press(p, ""));
  // The fractional press point reaches the script as whole numbers: 10.9 becomes 10 and 20.2
  // becomes 20.
  EXPECT_EQ(web(p)->evaluatedScripts().back(), "getHTMLElementSrcAtPoint(10,20);");
  // An unknown kind digit opens no menu.
  EXPECT_FALSE(press(p, "9http://x.test/"));

  // The Ref keeps this sheet alive after the next press replaces it, so its visibility can still
  // be checked.
  kit::Ref<kit::ActionSheet> links(press(p, "1http://a.test/caf%C3%A9\\x21"));
  ASSERT_TRUE(links);
  EXPECT_EQ(links->tag(), VeskWebView::kTagLinkMenu);
  // The title decodes both the percent escape and \x21, which becomes '!'.
  EXPECT_EQ(links->title(), "http://a.test/caf\xC3\xA9!");
  EXPECT_EQ(links->delegate(), p);
  EXPECT_EQ(links->cancelButtonIndex(), -1);  // none on tablets
  EXPECT_EQ(links->anchorView(), p);
  const std::vector<std::string> linkEntries = {"Open",      "Open in New Tab", "Open in Background Tab",
                                                "Copy Link", "Download File",   "Share this link ..."};
  EXPECT_EQ(entries(links), linkEntries);

  // Opening a new menu hides the one shown before.
  kit::ActionSheet* linked = press(p, "3http://a.test/ http://a.test/i.png");
  ASSERT_TRUE(linked);
  EXPECT_FALSE(links->isVisible());
  EXPECT_EQ(linked->tag(), VeskWebView::kTagLinkedImageMenu);
  std::vector<std::string> linkedEntries = linkEntries;
  // The linked-image menu is the link entries followed by the three image entries.
  linkedEntries.insert(linkedEntries.end(), {"Save Image", "Save Image (Download)", "Share this image ..."});
  EXPECT_EQ(entries(linked), linkedEntries);
  // The page remembers the image source from the last linked-image press.
  EXPECT_EQ(p->lastPressAndHeldLinkImageSrc(), "http://a.test/i.png");

  kit::ActionSheet* image = press(p, "2http://a.test/i%20j.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->tag(), VeskWebView::kTagImageMenu);
  EXPECT_EQ(image->title(), "http://a.test/i j.png");
  EXPECT_EQ(entries(image),
            (std::vector<std::string>{"Save Image", "Copy", "Copy Link", "Save Image (Download)", "Share this image ..."}));
  // Index -1 closes the sheet without choosing any entry.
  image->dismissWithClickedButtonIndex(-1, false);

  // On a phone the menu gains a Cancel button. Choosing it loads nothing and opens no tab.
  usePhone();
  kit::ActionSheet* phone = press(p, "1http://a.test/");
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->buttonTitleAtIndex(phone->cancelButtonIndex()), "Cancel");
  kit::HeadlessWebView* w = web(p);
  w->clearLoads();
  choose(phone, "Cancel");
  EXPECT_TRUE(w->loadedRequests().empty());
  EXPECT_TRUE(strip_.tabs.empty());
}

TEST_F(PageToolsTest, TheLinkEntriesActOnTheLinkAsThePageGaveIt) {
  VeskWebView* p = open();
  kit::HeadlessWebView* w = web(p);
  // The link holds %2F and %26, so each check below shows the link is passed on without being
  // decoded or escaped again.
  const std::string link = "http://a.test/x%2Fy?q=a%26b";

  w->clearLoads();
  choose(press(p, "1" + link), "Open");
  EXPECT_EQ(lastLoad(p), link);

  choose(press(p, "1" + link), "Open in New Tab");
  ASSERT_EQ(strip_.tabs.size(), 1u);
  EXPECT_EQ(strip_.tabs[0], link);
  choose(press(p, "1" + link), "Open in Background Tab");
  ASSERT_EQ(strip_.tabs.size(), 2u);
  EXPECT_EQ(strip_.tabs[1], link + "|background");

  // A link the page's script marked for a new page opens in one.
  choose(press(p, "1http://a.test/newtabquorb58301946627/" + link), "Open");
  // With the marker, "Open" creates a new tab for the link after the marker instead of loading it
  // in this page.
  ASSERT_EQ(strip_.tabs.size(), 3u);
  EXPECT_EQ(strip_.tabs[2], link);
  EXPECT_TRUE(p->lastPressAndHeldLinkWasSupposedToBeInNewPage());

  // On a linked image, "Copy Link" copies the link, not the image source.
  choose(press(p, "3" + link + " http://a.test/i.png"), "Copy Link");
  EXPECT_EQ(kit::Pasteboard::generalPasteboard()->string(), link);

  choose(press(p, "1" + link), "Download File");
  VeskDownloadManager* downloads = VeskDownloadManager::sharedInstance();
  ASSERT_EQ(downloads->count(), 1);
  EXPECT_EQ(downloads->urlOfItem(0), link);
  // "Save Image (Download)" queues the image source, not the link.
  choose(press(p, "3" + link + " http://a.test/i.png"), "Save Image (Download)");
  ASSERT_EQ(downloads->count(), 2);
  EXPECT_EQ(downloads->urlOfItem(1), "http://a.test/i.png");

  // On the image menu "Copy Link" copies the source.
  choose(press(p, "2http://a.test/i%20j.png"), "Copy Link");
  EXPECT_EQ(kit::Pasteboard::generalPasteboard()->string(), "http://a.test/i%20j.png");

  // A linked image without a source keeps its image entries; they fail plainly.
  choose(press(p, "3" + link), "Save Image (Download)");
  // No download is queued; instead an info box says the save failed.
  EXPECT_EQ(downloads->count(), 2);
  EXPECT_EQ(strip_.lastBox(), "Failed to save image.");
  choose(press(p, "3" + link), "Save Image");
  EXPECT_EQ(strip_.lastBox(), "Failed to save image.");
  choose(press(p, "3" + link), "Share this image ...");
  EXPECT_EQ(strip_.lastBox(), "Failed to share image.");
  size_t boxes = strip_.boxes.size();
  choose(press(p, "1" + link), "Share this link ...");
  // Sharing a link shows no info box.
  EXPECT_EQ(strip_.boxes.size(), boxes);
}

TEST_F(PageToolsTest, ServiceAddressesEscapeWhatGoesIn) {
  // The whole page URL is escaped as a query value, so :, /, ?, =, & and # are all
  // percent-encoded.
  EXPECT_EQ(VeskWebView::pageTranslationURL("http://a.test/x?y=1&z=#f", "de"),
            "http://127.0.0.1:9/translate?sl=auto&tl=de&u=http%3A%2F%2Fa.test%2Fx%3Fy%3D1%26z%3D%23f");
  // In the text, a space becomes %20, + becomes %2B, & becomes %26 and # becomes %23. The target
  // language is passed through as given.
  EXPECT_EQ(VeskWebView::textTranslationURL("AT&T C++ #1", "pt-BR"),
            "http://127.0.0.1:9/m?hl=en&sl=auto&tl=pt-BR&ie=UTF-8&prev=_m&q=AT%26T%20C%2B%2B%20%231");
  // In the dictionary address the word is one path segment, so /, space, % and @ are all escaped.
  EXPECT_EQ(VeskWebView::dictionaryURL("and/or %@"), "http://127.0.0.1:9/dictionary/and%2For%20%25%40");

  // The reader script carries its style settings and loads read.js from the service origin. The
  // random query makes each load ask for a different URL.
  std::string reader = VeskWebView::readerScript();
  for (const char* part : {"readConvertLinksToFootnotes=false;", "readStyle='style-newspaper';",
                           "readSize='size-medium';", "readMargin='margin-wide';",
                           "'http://127.0.0.1:9/bookmarklet/read.js?x='+Math.random()", "l.media='all'",
                           "l.media='print'", "screen.css", "print.css"})
    EXPECT_NE(reader.find(part), std::string::npos) << part;

  VeskWebView* p = open();
  // Only the first entry of LANGUAGE is used, and its underscore becomes a hyphen: "de_AT:en"
  // gives tl=de-AT.
  LanguageScope language("de_AT:en");
  web(p)->setScriptAnswer("document.title", "Page");
  web(p)->clearLoads();
  p->onTranslate();
  // The page's own URL is escaped into the u parameter.
  EXPECT_EQ(lastLoad(p), "http://127.0.0.1:9/translate?sl=auto&tl=de-AT&u=http%3A%2F%2Fsite.test%2Fpage.html");

  web(p)->clearEvaluatedScripts();
  p->onReader();
  // The reader script is the first script the page runs.
  EXPECT_EQ(web(p)->evaluatedScripts().at(0), reader);
}

TEST_F(PageToolsTest, SelectedTextEntriesNeedTheOptionAndASelection) {
  VeskWebView* p = open();
  kit::HeadlessWebView* w = web(p);
  // The page registers three entries on its view, in this order.
  const auto& items = w->selectionMenuItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Search");
  EXPECT_EQ(items[1].title, "Dictionary");
  EXPECT_EQ(items[2].title, "Translate");
  EXPECT_TRUE(items[0].isAvailable());

  // With no selection answer there is no selected text, so the Search action opens no tab.
  EXPECT_FALSE(p->canPerformSelectionAction());
  items[0].action();
  EXPECT_TRUE(strip_.tabs.empty());

  // The selection script is matched by prefix, and the selected text "C++ & co" needs escaping in
  // every address.
  w->setScriptAnswerForPrefix("function f() {var txt = window.getSelection()", "C++ & co");
  EXPECT_TRUE(p->canPerformSelectionAction());
  // Private mode makes every tab opened from a selection private.
  p->setPrivateMode(true);
  items[0].action();
  items[1].action();
  {
    // The inner block restores LANGUAGE right after the Translate action, which uses fr as its
    // target.
    LanguageScope language("fr");
    items[2].action();
  }
  ASSERT_EQ(strip_.tabs.size(), 3u);
  // Search goes to Google's search address, which does not use the loopback service origin.
  EXPECT_EQ(strip_.tabs[0], "https://www.google.com/search?q=C%2B%2B%20%26%20co|private");
  EXPECT_EQ(strip_.tabs[1], "http://127.0.0.1:9/dictionary/C%2B%2B%20%26%20co|private");
  EXPECT_EQ(strip_.tabs[2], "http://127.0.0.1:9/m?hl=en&sl=auto&tl=fr&ie=UTF-8&prev=_m&q=C%2B%2B%20%26%20co|private");

  // Turning the option off, and rereading the settings, makes Search unavailable and blocks
  // selection actions; the Dictionary action then opens no tab.
  defaults().setBool(false, "opt_use_selection_search");
  rereadSettings();
  EXPECT_FALSE(items[0].isAvailable());
  EXPECT_FALSE(p->canPerformSelectionAction());
  items[1].action();
  EXPECT_EQ(strip_.tabs.size(), 3u);
}

TEST_F(PageToolsTest, TheToolbarMenusEntriesDoTheirWork) {
  ASSERT_TRUE(launch());
  VeskWebView* p = page(0);
  kit::HeadlessWebView* w = web(p);
  p->setLocation("http://site.test/home.html");

  p->onAction();
  // "Set as Homepage" stores the current location and shows the entry's title in the info box.
  choose(p->actionsMenuSheet(), "Set as Homepage");
  EXPECT_EQ(defaults().stringForKey("homepage"), "http://site.test/home.html");
  EXPECT_EQ(controller()->infoBox()->text(), "Set as Homepage");

  p->onAction();
  choose(p->actionsMenuSheet(), "Print");
  // One print request is made. It is then finished with an error, and no further request follows.
  EXPECT_EQ(w->printRequests(), 1);
  w->finishPrint(false, kit::Error::errorWithDescription("Print", 1, "no printer").get());
  // When printing cannot be done, choosing Print makes no request and shows an alert instead.
  w->setCanPrint(false);
  p->onAction();
  choose(p->actionsMenuSheet(), "Print");
  EXPECT_EQ(w->printRequests(), 1);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->message(), "Printing is not available in this version of iOS. Please upgrade to newest iOS.");
  topAlert()->dismissWithClickedButtonIndex(0, false);

  // The opener's record is cleared so only this step's URL is compared.
  kit::HeadlessURLOpener& opener = app()->headlessURLOpener();
  opener.clear();
  p->onAction();
  choose(p->actionsMenuSheet(), "Open in Default Browser");
  EXPECT_EQ(opener.openedURLs(), (std::vector<std::string>{"http://site.test/home.html"}));

  p->onAction();
  choose(p->actionsMenuSheet(), "Add to Bookmark");
  // "Add to Bookmark" shows a popover; clearOverlays removes it before the next step.
  EXPECT_FALSE(kit::PopoverController::visiblePopovers().empty());
  clearOverlays();

  // The page, and a link as the page gave it, go to the share sheet.
  auto shared = [] {
    for (auto& sheet : kit::ActionSheet::visibleSheets())
      if (auto* share = dynamic_cast<ShareActionSheet*>(sheet.get()))
        return share->item() && share->item()->URL() ? share->item()->URL()->absoluteString() : std::string("?");
    return std::string();
  };
  p->onAction();
  choose(p->actionsMenuSheet(), "Share this page ...");
  EXPECT_EQ(shared(), "http://site.test/home.html");
  clearOverlays();
  choose(press(p, "1http://a.test/x%2Fy"), "Share this link ...");
  EXPECT_EQ(shared(), "http://a.test/x%2Fy");
  clearOverlays();
  // On a phone the sheet opens from the page view's corner, not where the last long press was.
  usePhone();
  choose(press(p, "1http://a.test/x%2Fy"), "Share this link ...");
  for (auto& sheet : kit::ActionSheet::visibleSheets()) {
    if (dynamic_cast<ShareActionSheet*>(sheet.get())) {
      EXPECT_EQ(sheet->anchorRect(), p->convertRectToView({0, 0, 10, 10}, nullptr));
    }
  }
  EXPECT_EQ(shared(), "http://a.test/x%2Fy");
  clearOverlays();
  // The tablet idiom is restored, so the menus below have no Cancel entry unless the sheet adds
  // one.
  kit::Device::currentDevice().setUserInterfaceIdiom(kit::UserInterfaceIdiom::Pad);

  // Cancel does nothing.
  p->onAction();
  kit::ActionSheet* actions = p->actionsMenuSheet();
  w->clearEvaluatedScripts();
  // Cancelling runs no script and shows no alert.
  actions->tapButton(actions->cancelButtonIndex());
  EXPECT_TRUE(w->evaluatedScripts().empty());
  EXPECT_TRUE(topAlert() == nullptr);

  p->onEasyCommand();
  choose(p->easyCommandSheet(), "Adjust Font Size");
  EXPECT_TRUE(p->showFontPopup());
  p->onEasyCommand();
  w->clearEvaluatedScripts();
  choose(p->easyCommandSheet(), "Readability™");
  EXPECT_EQ(w->evaluatedScripts().at(0), VeskWebView::readerScript());
  p->onEasyCommand();
  choose(p->easyCommandSheet(), "Download Manager");
  EXPECT_TRUE(VeskDownloadTableViewController::isShowing());
  // The test reads the current lock state and chooses the matching entry, so it passes whichever
  // state the shell starts in.
  bool locked = controller()->lockRotation();
  p->onEasyCommand();
  choose(p->easyCommandSheet(), locked ? "Unlock Rotation" : "Lock Rotation");
  EXPECT_NE(controller()->lockRotation(), locked);
}

TEST_F(PageToolsTest, TranslateToTheFirstLanguageFromTheActionsMenu) {
  // LANGUAGE is set before the page opens. The entry is titled with the first language's name, and
  // its address uses tl=de.
  LanguageScope language("de:en");
  VeskWebView* p = open();
  p->onAction();
  web(p)->clearLoads();
  choose(p->actionsMenuSheet(), "Translate to Deutsch");
  EXPECT_EQ(lastLoad(p), "http://127.0.0.1:9/translate?sl=auto&tl=de&u=http%3A%2F%2Fsite.test%2Fpage.html");
}

class ImageToolsTest : public PageToolsTest {
 protected:
  void SetUp() override {
    PageToolsTest::SetUp();
    // The album folder is named after the process id, so test processes running at the same time
    // do not share one. It is emptied first so counts start at zero.
    folder_ = std::filesystem::temp_directory_path() / ("tolva-album-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    kit::PhotoAlbum::setFolder(folder_.string());
    // 4×4 pixels at 4 bytes each is 64 bytes, all set to 0x7f.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x7f);
    // The PNG bytes are kept both for the server route and for the data-URL test.
    png_ = std::string(kit::Image::imageWithPixels({4, 4}, pixels)->pngData()->view());
    server_.route("GET", "/i.png", tolvatest::TestResponse::ok(png_, "image/png"));
    // This route labels a body that is not an image as image/png, so the content type alone cannot
    // make a save succeed.
    server_.route("GET", "/text", tolvatest::TestResponse::ok("no picture", "image/png"));
    server_.route("GET", "/gone.png", tolvatest::TestResponse::withStatus(404, "missing"));
  }
  void TearDown() override {
    // The album folder is unset before the directory is removed.
    kit::PhotoAlbum::setFolder("");
    std::filesystem::remove_all(folder_);
    PageToolsTest::TearDown();
  }
  size_t filesInAlbum() const {
    size_t n = 0;
    // Only regular files are counted; the bool adds 0 or 1.
    for (auto& e : std::filesystem::directory_iterator(folder_)) n += e.is_regular_file();
    return n;
  }
  // Waits until at least count boxes have been recorded, since save, copy and share report back
  // through the main loop.
  bool waitForBox(size_t count) {
    return waitFor([&] { return strip_.boxes.size() >= count; });
  }

  tolvatest::TestHTTPServer server_;
  std::filesystem::path folder_;
  std::string png_;
};

TEST_F(ImageToolsTest, SavingWritesANewPictureOrSaysItFailed) {
  VeskWebView* p = open();
  // Saving runs in the background; the info box is the sign that it has finished.
  choose(press(p, "2" + server_.url("/i.png")), "Save Image");
  ASSERT_TRUE(waitForBox(1));
  EXPECT_EQ(strip_.boxes[0].first, "Image saved successfully.");
  // A successful save shows the picture itself, 4 pixels wide, in the box.
  ASSERT_TRUE(strip_.boxes[0].second);
  EXPECT_EQ(strip_.boxes[0].second->pixelWidth(), 4u);
  EXPECT_EQ(filesInAlbum(), 1u);

  // The same picture again is a second file.
  choose(press(p, "3http://a.test/ " + server_.url("/i.png")), "Save Image");
  // Saving the same picture again from a linked image writes a second file.
  ASSERT_TRUE(waitForBox(2));
  EXPECT_EQ(filesInAlbum(), 2u);

  // A 404 and a body that is not an image both fail alike: the box has no picture and no file is
  // written.
  for (const char* path : {"/gone.png", "/text"}) {
    size_t before = strip_.boxes.size();
    choose(press(p, "2" + server_.url(path)), "Save Image");
    ASSERT_TRUE(waitForBox(before + 1)) << path;
    EXPECT_EQ(strip_.boxes.back().first, "Failed to save image.");
    EXPECT_EQ(strip_.boxes.back().second, nullptr);
  }
  EXPECT_EQ(filesInAlbum(), 2u);

  // Without a picture folder nothing is written, and the user is told.
  kit::PhotoAlbum::setFolder("");
  // With the folder unset, the save fails, and the user is told through a box.
  size_t before = strip_.boxes.size();
  choose(press(p, "2" + server_.url("/i.png")), "Save Image");
  ASSERT_TRUE(waitForBox(before + 1));
  EXPECT_EQ(strip_.lastBox(), "Failed to save image.");
}

TEST_F(ImageToolsTest, CopyingPutsThePictureOnThePasteboardOrSaysItFailed) {
  VeskWebView* p = open();
  kit::Pasteboard* board = kit::Pasteboard::generalPasteboard();
  // A known string sets the change count used as the baseline.
  board->setString("before");
  uint64_t changes = board->changeCount();
  choose(press(p, "2" + server_.url("/i.png")), "Copy");
  // A successful copy shows only as a change to the pasteboard; no info box appears.
  ASSERT_TRUE(waitFor([&] { return board->changeCount() != changes; }));
  ASSERT_TRUE(board->image());
  EXPECT_EQ(board->image()->pixelWidth(), 4u);
  EXPECT_TRUE(strip_.boxes.empty());

  changes = board->changeCount();
  choose(press(p, "2" + server_.url("/text")), "Copy");
  ASSERT_TRUE(waitForBox(1));
  EXPECT_EQ(strip_.lastBox(), "Failed to copy image.");
  // A failed copy leaves the pasteboard untouched.
  EXPECT_EQ(board->changeCount(), changes);

  // A source written into the page is read in place.
  changes = board->changeCount();
  // A data: URL is decoded locally, with no request to the server.
  choose(press(p, "2data:image/png;base64," + kit::Base64::encode(std::string_view(png_))), "Copy");
  ASSERT_TRUE(waitFor([&] { return board->changeCount() != changes; }));
  ASSERT_TRUE(board->image());
  EXPECT_EQ(board->image()->pixelWidth(), 4u);

  // So is one that is not base64 and has no media type.
  changes = board->changeCount();
  // The percent-escaped SVG declares a width of 3 and a height of 2, so the copied image is 3
  // pixels wide.
  choose(press(p, "2data:,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%20width='3'%20height='2'/%3E"), "Copy");
  ASSERT_TRUE(waitFor([&] { return board->changeCount() != changes; }));
  ASSERT_TRUE(board->image());
  EXPECT_EQ(board->image()->pixelWidth(), 3u);

  choose(press(p, "2" + server_.url("/gone.png")), "Share this image ...");
  // Sharing an image that cannot be fetched fails with an info box.
  ASSERT_TRUE(waitForBox(2));
  EXPECT_EQ(strip_.lastBox(), "Failed to share image.");
  // An image answer with no source fails at once: the box is checked without waiting.
  choose(press(p, "2"), "Copy");
  EXPECT_EQ(strip_.lastBox(), "Failed to copy image.");
}

}  // namespace
