// Suggestions in the real program: typing in the address field lists the
// matching bookmarks and history entries, and a click on one loads it;
// typing in the search field lists what the loopback completion service
// suggests.

#include <gdk/gdkkeysyms.h>

#include <string>
#include <vector>

#include "TabsFixture.h"
#include "data/VeskBookmarkDatabase.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"
#include "shell/VeskTextSearchTableViewController.h"
#include "shell/VeskURLSearchTableViewController.h"

namespace {

using tolvatest::TabsFixture;
using tolvatest::TestResponse;

// Asks the data source for section 0 rather than reading cells on screen, so rows count even
// before the list is shown and a waitUntil can poll it early; a null table or data source gives an
// empty list.
std::vector<std::string> rowTitles(kit::TableView* table) {
  std::vector<std::string> out;
  if (!table || !table->dataSource()) return out;
  long n = table->dataSource()->tableViewNumberOfRowsInSection(*table, 0);
  for (long r = 0; r < n; ++r)
    out.push_back(table->dataSource()->tableViewCellForRowAtIndexPath(*table, {0, r})->textLabel()->text());
  return out;
}

class SuggestionsGuiTest : public TabsFixture {
 protected:
  void SetUp() override {
    TabsFixture::SetUp();
    // SetUp runs before each test body calls startProgram, so the search field's completion
    // requests already reach the loopback server.
    tolva::VeskTextSearchTableViewController::setSuggestionServiceBase(server_.origin());
    server_.route("GET", "/start", TestResponse::html(html("Start Page", "<h1>Start</h1>")));
    server_.route("GET", "/kittens", TestResponse::html(html("Kitten News", "<h1>Kittens</h1>")));
    std::string xml = "<?xml version=\"1.0\"?><toplevel>";
    // Twelve suggestions are served, while the search test waits for nine rows, so the list shows
    // fewer than the service sends.
    for (int i = 0; i < 12; ++i)
      xml += "<CompleteSuggestion><suggestion data=\"kitten " + std::to_string(i) + "\"/></CompleteSuggestion>";
    server_.route("GET", "/complete/search", TestResponse::ok(xml + "</toplevel>", "text/xml"));
  }
  void TearDown() override {
    // The suggestion base is a static setting that outlives this fixture, so it is pointed away
    // from this test's server, which is going away.
    tolva::VeskTextSearchTableViewController::setSuggestionServiceBase("http://127.0.0.1:9");
    TabsFixture::TearDown();
  }
  // Clicks the field and types into it from empty.
  void typeInto(kit::TextField* field, const std::string& text) {
    clickMiddleOf(field);
    ASSERT_TRUE(waitUntil([&] { return field->isFirstResponder(); }, 5));
    // Cleared after focus arrives, so whatever the field held (the address field shows the page's
    // location) does not end up in front of the typed text.
    field->setText("");
    typeKeys(field, text);
  }
};

TEST_F(SuggestionsGuiTest, TheAddressFieldListsStoreMatchesAndOpensThePickedOne) {
  tolva::VeskBookmarkDatabase* store = tolva::VeskBookmarkDatabase::getSharedInstance();
  ASSERT_TRUE(startProgram(server_.url("/start")));
  ASSERT_TRUE(waitForTitle("Start Page"));
  store->addItem("Kitten News", server_.url("/kittens"), nullptr);
  // The history entry's address is never loaded: the test only checks that its title is listed.
  store->addItemAtHistory("Visited kittens", "http://127.0.0.1:9/kittens-history");

  typeInto(page()->urlField(), "kitten");
  auto* list = dynamic_cast<tolva::VeskURLSearchTableViewController*>(page()->urlSearchTableController());
  ASSERT_NE(list, nullptr) << "no address suggestions";
  kit::TableView* table = list->tableView();
  // Two rows, one from the bookmarks and one from the history, both matched by "kitten"; anything
  // else means the store entries were not both found.
  ASSERT_TRUE(waitUntil([&] { return rowTitles(table).size() == 2; }, 5)) << rowTitles(table).size();
  std::vector<std::string> titles = rowTitles(table);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Kitten News"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Visited kittens"), titles.end());
  ASSERT_TRUE(waitUntil([&] { return table->window() != nullptr; }, 5)) << "the list is not on screen";
  saveScreenshot("SuggestionsGuiTest.AddressList");

  // The order of the two rows is not fixed, so the bookmark's row is found from the titles read
  // just before.
  long row = titles[0] == "Kitten News" ? 0 : 1;
  const kit::Rect r = table->rectForRowAtIndexPath({0, row});
  // The list sits in a popover that GTK places on its own, so a plain click at view coordinates
  // would miss it.
  clickInPopover(table, {r.x() + r.width() / 2, r.y() + r.height() / 2});
  ASSERT_TRUE(waitForTitle("Kitten News")) << "the picked suggestion did not open";
  // One request only: adding the bookmark fetched nothing, and the picked row loaded the page
  // once.
  EXPECT_EQ(server_.requestsFor("/kittens").size(), 1u);
}

TEST_F(SuggestionsGuiTest, TheKeyboardWalksTheListAndEscapeGivesTheAddressBack) {
  tolva::VeskBookmarkDatabase* store = tolva::VeskBookmarkDatabase::getSharedInstance();
  ASSERT_TRUE(startProgram(server_.url("/start")));
  ASSERT_TRUE(waitForTitle("Start Page"));
  store->addItem("Kitten News", server_.url("/kittens"), nullptr);
  store->addItemAtHistory("Visited kittens", "http://127.0.0.1:9/kittens-history");
  kit::TextField* field = page()->urlField();
  typeInto(field, "kitten");
  auto* list = dynamic_cast<tolva::VeskURLSearchTableViewController*>(page()->urlSearchTableController());
  ASSERT_NE(list, nullptr);
  kit::TableView* table = list->tableView();
  ASSERT_TRUE(waitUntil([&] { return rowTitles(table).size() == 2 && table->window(); }, 5));
  pressKey(field, GDK_KEY_Down);
  // Down must select a row while the field keeps the keyboard and its typed text, which the next
  // checks confirm.
  ASSERT_TRUE(waitUntil([&] { return table->indexPathForSelectedRow().has_value(); }, 3))
      << "Down did not reach the list";
  EXPECT_TRUE(field->isFirstResponder()) << "Down took the keyboard away from the field";
  EXPECT_EQ(field->text(), "kitten");
  saveScreenshot("SuggestionsGuiTest.KeyboardChoice");
  pressKey(field, GDK_KEY_Escape);
  ASSERT_TRUE(waitUntil([&] { return table->window() == nullptr; }, 3)) << "Escape left the list open";
  // Escape closes the list and gives the field the page's address back in place of the typed
  // "kitten".
  EXPECT_TRUE(waitUntil([&] { return field->text() == server_.url("/start"); }, 3)) << field->text();
  EXPECT_EQ(page()->location(), server_.url("/start")) << "Escape must not leave or close the page";
}

TEST_F(SuggestionsGuiTest, TheSearchFieldListsTheServicesSuggestions) {
  ASSERT_TRUE(startProgram(server_.url("/start")));
  ASSERT_TRUE(waitForTitle("Start Page"));
  typeInto(page()->searchField(), "kit");
  auto* list = dynamic_cast<tolva::VeskTextSearchTableViewController*>(page()->textSearchTableController());
  ASSERT_NE(list, nullptr) << "no search suggestions";
  // Up to ten seconds, since the list waits on a request to the completion service.
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list->tableView()).size() == 9; }, 10))
      << rowTitles(list->tableView()).size();
  EXPECT_EQ(rowTitles(list->tableView()).front(), "kitten 0");
  EXPECT_FALSE(server_.requestsFor("/complete/search").empty());
  // The last request carries the typed text as q, so each keystroke's query reaches the service.
  EXPECT_EQ(server_.requestsFor("/complete/search").back().target, "/complete/search?output=toolbar&q=kit");
  saveScreenshot("SuggestionsGuiTest.SearchList");
}

}  // namespace
