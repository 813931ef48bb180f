// The lists under the address and search fields, driven through the fields
// as a user types, against the bookmark store and a loopback completion service.

#include <atomic>
#include <chrono>
#include <thread>

#include "ShellTest.h"
#include "kit/ui/TableView.h"
#include "shell/VeskTextSearchTableViewController.h"
#include "shell/VeskURLSearchTableViewController.h"
#include "support/TestHTTPServer.h"

using namespace tolva;

namespace {

// Stands in for the tab strip that owns a page. It keeps the text of each info box the page shows,
// so a test can read the last caption. Every other hook does nothing or returns null, -1 or false.
struct Strip : VeskWebViewDelegate {
  std::vector<std::string> captions;
  void moveTab(int) override {}
  kit::PopoverController* getBookmarkPopover() override { return nullptr; }
  kit::NavigationController* getBookmarkNavicon() override { return nullptr; }
  void showInfoBox(const std::string& text, kit::Image*) override { captions.push_back(text); }
  int getIdentifierForPersistentData(const VeskWebView&) const override { return -1; }
  void makeAllTabsFullscreen(int) override {}
  bool isScreenShotActive() const override { return false; }
  void closeMe(VeskWebView&) override {}
};

// Builds a completion-service answer with `count` suggestions named s0, s1, and so on. For
// example, answer(2) gives s0 and s1 inside one toplevel element.
std::string answer(int count) {
  std::string xml = "<?xml version=\"1.0\"?><toplevel>";
  for (int i = 0; i < count; ++i)
    xml += "<CompleteSuggestion><suggestion data=\"s" + std::to_string(i) + "\"/></CompleteSuggestion>";
  return xml + "</toplevel>";
}

// Points the search list's suggestion fetches at a loopback server that each test sets up with its
// own routes.
class SuggestionsTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    // The base SetUp sets the service to the refusing port 9, so the server's origin has to be set
    // after it.
    ShellTest::SetUp();
    VeskTextSearchTableViewController::setSuggestionServiceBase(server_.origin());
  }
  // The pages are released first, while the application and its windows still exist. The port-9
  // base is put back so no later test reaches this server.
  void TearDown() override {
    pages_.clear();
    VeskTextSearchTableViewController::setSuggestionServiceBase("http://127.0.0.1:9");
    ShellTest::TearDown();
  }
  VeskWebView* open() {
    kit::Ref<VeskWebView> p = VeskWebView::allocInstance({0, 0, 1024, 598}, &strip_, "http://site.test/");
    pages_.push_back(p);
    return p.get();
  }
  // Types into the field, which starts empty (an address field shows the page's address).
  static void type(kit::TextField* field, const std::string& text, bool clear = true) {
    // The field must be editing before text goes in. With clear false, the text is appended, so
    // typing "a", "b" and "c" leaves "abc".
    field->becomeFirstResponder();
    if (clear) field->setText("");
    field->typeText(text);
  }
  // Reads the rows through the table's data source rather than its visible cells, so rows off
  // screen are counted too.
  static std::vector<std::string> rows(kit::TableView* table, long section = 0) {
    std::vector<std::string> out;
    long n = table->dataSource()->tableViewNumberOfRowsInSection(*table, section);
    for (long r = 0; r < n; ++r)
      out.push_back(table->dataSource()->tableViewCellForRowAtIndexPath(*table, {section, r})->textLabel()->text());
    return out;
  }
  // Waits (real time; the virtual clock stands still, so no time-out fires
  // early) until the server has seen `count` requests and their answers are in.
  void settle(VeskTextSearchTableViewController* list, size_t count) {
    // Both conditions are needed. The request count shows that the fetch reached the server, and
    // fetching() going false shows that its answer was handled. The drain that follows delivers
    // any work the answer queued.
    loop().runUntil([&] { return server_.requests().size() >= count && !list->fetching(); }, 10);
    loop().drain();
  }

  tolvatest::TestHTTPServer server_;
  Strip strip_;
  std::vector<kit::Ref<VeskWebView>> pages_;
};

// "kitten" matches one entry by title only ("Kittens daily") and one by URL only (kitten-care).
// The history entry matches neither, so two rows are expected.
TEST_F(SuggestionsTest, TheAddressListShowsStoreMatchesAndLoadsThePickedOne) {
  VeskBookmarkDatabase* store = VeskBookmarkDatabase::getSharedInstance();
  store->addItem("Kittens daily", "http://cats.test/news");
  store->addItem("Dogs", "http://dogs.test/kitten-care");
  store->addItemAtHistory("Weather", "http://weather.test/");
  VeskWebView* p = open();
  type(p->urlField(), "kitten");
  auto* list = kit::cast<VeskURLSearchTableViewController>(p->urlSearchTableController());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->includeTitle());
  kit::TableView* table = list->tableView();
  std::vector<std::string> found = rows(table);
  EXPECT_EQ(found.size(), 2u) << "the URL match and, with titles, the title match";

  // "kittens" is used because "kitten" would still match the kitten-care URL. With titles off, no
  // row is left.
  list->setIncludeTitle(false);
  list->setSearchText(std::string("kittens"));
  EXPECT_TRUE(rows(table).empty()) << "without titles only URLs count";

  // Weather is the only history entry, so it is the whole most-visited list.
  list->setSearchText(std::string(""));
  EXPECT_EQ(rows(table), (std::vector<std::string>{"Weather"})) << "an empty field lists the most visited";

  list->setSearchText(std::string("weather"));
  ASSERT_EQ(rows(table).size(), 1u);
  // Picking a row loads its address, ends editing and closes the popover.
  table->delegate()->tableViewDidSelectRowAtIndexPath(*table, {0, 0});
  EXPECT_EQ(lastLoad(p), "http://weather.test/");
  EXPECT_EQ(p->urlField()->text(), "http://weather.test/");
  EXPECT_FALSE(p->urlField()->isFirstResponder());
  EXPECT_TRUE(kit::PopoverController::visiblePopovers().empty());
}

TEST_F(SuggestionsTest, ArrowKeysWalkTheListAndALeftEditGivesThePageItsAddressBack) {
  VeskBookmarkDatabase* store = VeskBookmarkDatabase::getSharedInstance();
  store->addItem("Kittens daily", "http://cats.test/news");
  store->addItem("Dogs", "http://dogs.test/kitten-care");
  VeskWebView* p = open();
  type(p->urlField(), "kitten");
  auto* list = kit::cast<VeskURLSearchTableViewController>(p->urlSearchTableController());
  ASSERT_TRUE(list);
  kit::TableView* table = list->tableView();
  ASSERT_EQ(rows(table).size(), 2u);
  ASSERT_EQ(kit::PopoverController::visiblePopovers().size(), 1u);
  // Down past the end stays on the last row; Up above the first chooses none.
  kit::TextField* field = p->urlField();
  // With two rows: the first Down selects row 0. Three more Downs stop at row 1. Up twice goes row
  // 1, row 0, then no row.
  field->pressArrowKey(1);
  EXPECT_EQ(table->indexPathForSelectedRow(), (kit::IndexPath{0, 0}));
  for (int i = 0; i < 3; ++i) field->pressArrowKey(1);
  EXPECT_EQ(table->indexPathForSelectedRow(), (kit::IndexPath{0, 1}));
  field->pressArrowKey(-1);
  field->pressArrowKey(-1);
  EXPECT_FALSE(table->indexPathForSelectedRow());
  // Return opens the row the arrows chose, not the typed text.
  field->pressArrowKey(1);
  field->pressArrowKey(1);
  field->pressReturn();
  EXPECT_NE(lastLoad(p), "http://kitten/");
  EXPECT_TRUE(lastLoad(p) == "http://cats.test/news" || lastLoad(p) == "http://dogs.test/kitten-care") << lastLoad(p);
  EXPECT_EQ(field->text(), lastLoad(p)) << "the opened address stays in the field";
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(kit::PopoverController::visiblePopovers().empty());

  // Typing and then leaving the field (a click on the page) gives the page's address back, as
  // does closing the list (Escape, a click beside it).
  VeskWebView* q = open();
  type(q->urlField(), "half-typ");
  q->urlField()->resignFirstResponder();
  EXPECT_EQ(q->urlField()->text(), "http://site.test/");
  type(q->urlField(), "kitten");
  ASSERT_EQ(kit::PopoverController::visiblePopovers().size(), 1u);
  // Tapping beside the popover closes the list. It also ends editing and restores the address.
  kit::PopoverController::visiblePopovers().front()->tapOutside(nullptr);
  EXPECT_FALSE(q->urlField()->isFirstResponder());
  EXPECT_EQ(q->urlField()->text(), "http://site.test/");
}

// The keys come 20 ms apart, and no request goes out between them. Only after a further 60 ms of
// quiet does a single request go out, for "abc".
TEST_F(SuggestionsTest, TypingFastFetchesOnceAndShowsNineSuggestions) {
  server_.route("GET", "/complete/search", tolvatest::TestResponse::ok(answer(12), "text/xml"));
  VeskWebView* p = open();
  type(p->searchField(), "a");
  loop().advance(0.02);
  type(p->searchField(), "b", false);
  loop().advance(0.02);
  type(p->searchField(), "c", false);
  auto* list = kit::cast<VeskTextSearchTableViewController>(p->textSearchTableController());
  ASSERT_TRUE(list);
  EXPECT_TRUE(server_.requests().empty());
  loop().advance(0.06);
  settle(list, 1);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/complete/search?output=toolbar&q=abc");
  kit::TableView* table = list->tableView();
  // The server sends 12 suggestions, but the list shows 9, starting with s0. Section 1 holds the
  // find-on-page rows.
  EXPECT_EQ(rows(table).size(), 9u);
  EXPECT_EQ(rows(table)[0], "s0");
  EXPECT_EQ(table->dataSource()->tableViewTitleForFooterInSection(*table, 0), "On This Page");
  EXPECT_EQ(rows(table, 1), (std::vector<std::string>{"Highlight \"abc\""}));

  // Only the query is escaped, and as a component.
  EXPECT_EQ(VeskTextSearchTableViewController::suggestionURL("AT&T c++ #1"),
            server_.origin() + "/complete/search?output=toolbar&q=AT%26T%20c%2B%2B%20%231");
}

TEST_F(SuggestionsTest, AStaleOrBrokenAnswerIsNeverShown) {
  // The answer for "old" is held back until the text has changed.
  auto released = std::make_shared<std::atomic<bool>>(false);
  // The server runs this handler on its own thread, so the release flag is atomic and shared
  // through a pointer the lambda copies. The "old" answer waits in 1 ms steps, for at most 5000 of
  // them, until it is released.
  server_.route("GET", "/complete/search", [released](const tolvatest::RecordedRequest& r) {
    if (r.target.find("q=broken") != std::string::npos)
      return tolvatest::TestResponse::ok("<toplevel><suggestion data=\"x\"/>", "text/xml");
    bool old = r.target.find("q=old") != std::string::npos;
    for (int i = 0; old && !released->load() && i < 5000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Old gets 2 suggestions and new gets 3, so a count of 3 shows the old answer was dropped.
    return tolvatest::TestResponse::ok(answer(old ? 2 : 3), "text/xml");
  });
  VeskWebView* p = open();
  type(p->searchField(), "old");
  auto* list = kit::cast<VeskTextSearchTableViewController>(p->textSearchTableController());
  // Lets the typing delay pass so the "old" fetch starts. Since the server holds it, fetching()
  // stays true.
  loop().advance(0.06);
  ASSERT_TRUE(list->fetching());
  // The text changes while the first fetch is out: its answer is dropped and the new text asked for.
  list->setSearchText("new");
  // The flag is released only after the text has changed, so the old answer arrives after "new"
  // was set.
  released->store(true);
  settle(list, 2);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/complete/search?output=toolbar&q=new");
  EXPECT_EQ(list->suggest().size(), 3u);

  // This answer's toplevel element is never closed.
  list->setSearchText("broken");
  loop().advance(0.06);
  settle(list, 3);
  EXPECT_TRUE(list->suggest().empty()) << "a malformed answer shows nothing, not half a list";
  // The root element is left open here, so even the well-formed suggestion inside is not returned.
  EXPECT_TRUE(VeskTextSearchTableViewController::parseSuggestions("<a><suggestion data=\"1\"/>").empty());
  // The answer is refused as a whole, even though its second suggestion does not use the entity.
  EXPECT_TRUE(VeskTextSearchTableViewController::parseSuggestions(
                  "<!DOCTYPE t [<!ENTITY e \"boom\">]><t><suggestion data=\"&e;\"/><suggestion data=\"ok\"/></t>")
                  .empty())
      << "an answer that declares entities is refused";
}

TEST_F(SuggestionsTest, TheOnThisPageRowsFindAndHighlight) {
  VeskWebView* p = open();
  kit::HeadlessWebView* w = web(p);
  ASSERT_TRUE(w);
  type(p->searchField(), "cat");
  auto* list = kit::cast<VeskTextSearchTableViewController>(p->textSearchTableController());
  kit::TableView* table = list->tableView();
  // The page's find script is told to report zero matches, and picking the Highlight row ({1, 0})
  // then shows a Not Found alert.
  w->setScriptAnswer("Vesk_FindResultCount", "0");
  table->delegate()->tableViewDidSelectRowAtIndexPath(*table, {1, 0});
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->message(), "Not Found");
  EXPECT_TRUE(p->searchField()->isFirstResponder()) << "the list stays open";
  topAlert()->dismissWithClickedButtonIndex(0, false);

  // With one match, the result goes to the strip as a caption, editing ends, and a Remove
  // highlights row is added.
  w->setScriptAnswer("Vesk_FindResultCount", "1");
  w->setScriptAnswer("Vesk_SearchResultCount", "1");
  table->delegate()->tableViewDidSelectRowAtIndexPath(*table, {1, 0});
  EXPECT_EQ(strip_.captions.back(), "Found 1 item(s)");
  EXPECT_FALSE(p->searchField()->isFirstResponder());
  EXPECT_EQ(rows(table, 1), (std::vector<std::string>{"Highlight \"cat\"", "Remove highlights"}));
}

// On the phone, the results appear in a table inside the page rather than in a popover.
TEST_F(SuggestionsTest, OnThePhoneTheListDrivesTheTableOverThePage) {
  usePhone();
  VeskWebView* p = open();
  VeskBookmarkDatabase::getSharedInstance()->addItem("Maps", "http://maps.test/");
  // A view the page gains later (its web view is made when first shown) stays below the list.
  p->addSubview(kit::View::view({0, 0, 10, 10}));
  type(p->urlField(), "maps");
  EXPECT_FALSE(p->resultTableView()->isHidden());
  EXPECT_EQ(p->subviews().back().get(), p->resultTableView());
  EXPECT_EQ(rows(p->resultTableView()), (std::vector<std::string>{"Maps"}));
  kit::TableView* results = p->resultTableView();
  // Each phone row shows the entry's title, with its address as the detail text.
  EXPECT_EQ(results->dataSource()->tableViewCellForRowAtIndexPath(*results, {0, 0})->detailTextLabel()->text(),
            "http://maps.test/");
  EXPECT_EQ(p->urlField()->tag(), VeskWebView::kTagURLField);
  EXPECT_EQ(p->searchField()->tag(), VeskWebView::kTagSearchField);
  // Picking a row loads its address and hides the table again.
  p->resultTableView()->delegate()->tableViewDidSelectRowAtIndexPath(*p->resultTableView(), {0, 0});
  EXPECT_EQ(lastLoad(p), "http://maps.test/");
  EXPECT_TRUE(p->resultTableView()->isHidden());
}

}  // namespace
