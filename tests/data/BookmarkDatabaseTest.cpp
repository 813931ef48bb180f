// The bookmark and history store: history records, ordering, folders and
// their edits, look-ups that hand out copies, and the stored property list.

#include "data/DataTest.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/PropertyList.h"

namespace datatest {
namespace {

using tolva::VeskBookmarkDatabase;

// Reads an entry's "visit_count" as a whole number. A null entry or a missing count reads 0, which
// is what bookmarks show because they carry no count.
long countOf(const kit::Dictionary* d) {
  auto* n = d ? d->get<kit::Number>("visit_count") : nullptr;
  return n ? n->integerValue() : 0;
}

// Joins the visit counts of a list's entries with commas, so one string comparison checks a whole
// ordering. For example, counts 7, 5 and 4 give "7,5,4".
std::string counts(const kit::Array* items) {
  std::string out;
  for (size_t i = 0; i < items->count(); ++i)
    out += (i ? "," : "") + std::to_string(countOf(items->get<kit::Dictionary>(i)));
  return out;
}

class BookmarkDatabaseTest : public DataTest {
 protected:
  // Each test in this fixture starts from an empty store, so the root holds only "History" at
  // first.
  void SetUp() override {
    DataTest::SetUp();
    startEmpty();
  }
  // Records `url` until it has `n` visits, each one 3 s after the last.
  static void visit(const std::string& url, int n, const std::string& title = "page") {
    // The 3 s step puts every call past the two-second window in which a repeat is not counted, so
    // n calls give a count of exactly n.
    for (int i = 0; i < n; ++i) {
      db()->addItemAtHistory(title, url);
      kit::Clock::advance(3);
    }
  }
};

TEST_F(BookmarkDatabaseTest, ARepeatWithinTwoSecondsIsNotCountedAgainALaterOneMovesTheEntryUp) {
  // Counts history-change notifications from here on. Each of the first two visits posts one.
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateHistoryNotification);
  db()->addItemAtHistory("A", "http://a.test/");
  db()->addItemAtHistory("B", "http://b.test/");
  // 1.9 s is inside the two-second window, so the next visit to B only replaces the title. The
  // entry keeps a count of 1 and the list keeps 2 entries, but a notification is still posted,
  // making 3.
  kit::Clock::advance(1.9);
  db()->addItemAtHistory("B again", "http://b.test/");
  ASSERT_EQ(history()->count(), 2u);
  EXPECT_EQ(field(history()->get<kit::Dictionary>(0), "title"), "B again");
  EXPECT_EQ(countOf(history()->get<kit::Dictionary>(0)), 1);
  EXPECT_EQ(posts.n, 3);

  // It is now 2.1 s since B's last visit and longer since A's first, so this visit counts. A goes
  // to 2 and moves to the front, and its last_visit is set to the clock's current time.
  kit::Clock::advance(2.1);
  db()->addItemAtHistory("A", "http://a.test/");
  ASSERT_EQ(history()->count(), 2u);
  EXPECT_EQ(field(history()->get<kit::Dictionary>(0), "url"), "http://a.test/");
  EXPECT_EQ(countOf(history()->get<kit::Dictionary>(0)), 2);
  auto* last = history()->get<kit::Dictionary>(0)->get<kit::Date>("last_visit");
  ASSERT_TRUE(last);
  EXPECT_DOUBLE_EQ(last->timeIntervalSinceReferenceDate(), kit::Clock::now());

  // An empty title or URL records nothing and posts nothing.
  db()->addItemAtHistory("", "http://c.test/");
  // Neither refused call posts, so the count stays at the 4 reached above.
  db()->addItemAtHistory("C", "");
  EXPECT_EQ(history()->count(), 2u);
  EXPECT_EQ(posts.n, 4);
}

TEST_F(BookmarkDatabaseTest, TheHistoryKeepsTheNewestFiveHundred) {
  // The 501st entry pushes out the oldest. The list runs newest first, so index 0 is page 500,
  // index 499 is page 1, and page 0 is gone.
  for (int i = 0; i < 501; ++i) db()->addItemAtHistory("p", "http://h.test/" + std::to_string(i));
  kit::Ref<kit::Array> h = history();
  ASSERT_EQ(h->count(), 500u);
  EXPECT_EQ(field(h->get<kit::Dictionary>(0), "url"), "http://h.test/500");
  EXPECT_EQ(field(h->get<kit::Dictionary>(499), "url"), "http://h.test/1");
}

TEST_F(BookmarkDatabaseTest, WithoutAHistoryFolderNothingIsRecordedButTheChangeIsAnnounced) {
  // This tree has no History folder at its head, so the visit has nowhere to go. One notification
  // is still posted and the tree stays empty.
  db()->setBookmark(kit::MutableArray::array());
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateHistoryNotification);
  db()->addItemAtHistory("A", "http://a.test/");
  EXPECT_EQ(posts.n, 1);
  EXPECT_EQ(db()->bookmark()->count(), 0u);
}

TEST_F(BookmarkDatabaseTest, CountsOfFiveAndMoreComeFirstThenBookmarksThenFewerVisits) {
  visit("http://one.test/", 1);
  visit("http://seven.test/", 7);
  visit("http://five.test/", 5);
  visit("http://four.test/", 4);
  // Each URL was visited its own number of times, three seconds apart, and the answer orders them
  // by count: 7,5,4,1.
  EXPECT_EQ(counts(db()->getTop50().get()), "7,5,4,1");

  db()->addItem("Test bookmark", "http://bookmark.test/", nullptr);
  kit::Ref<kit::Array> found = db()->find(".test", nullptr, false);
  // The bookmark reads count 0 but is placed between the counts of 5 or more and those below 5.
  // Here that is after 5 and before 4, which puts it at index 2.
  EXPECT_EQ(counts(found.get()), "7,5,0,4,1");
  EXPECT_EQ(field(found->get<kit::Dictionary>(2), "url"), "http://bookmark.test/");

  kit::Ref<kit::Dictionary> a(new kit::Dictionary({{"visit_count", kit::Number::numberWithInt(3)}}));
  kit::Ref<kit::Dictionary> b(new kit::Dictionary({{"visit_count", kit::Number::numberWithInt(3)}}));
  kit::Ref<kit::Dictionary> none(new kit::Dictionary());
  // Equal counts compare as 0. An entry with no count ranks below one with a count, giving -1 when
  // it is first and 1 when it is second.
  EXPECT_EQ(VeskBookmarkDatabase::compareBookmarkItemsByVisitCount(a.get(), b.get()), 0);
  EXPECT_EQ(VeskBookmarkDatabase::compareBookmarkItemsByVisitCount(none.get(), a.get()), -1);
  EXPECT_EQ(VeskBookmarkDatabase::compareBookmarkItemsByVisitCount(a.get(), none.get()), 1);
}

TEST_F(BookmarkDatabaseTest, TopFiftyTakesTheMostRecentFifty) {
  // Nine visits to one URL come first, then fifty newer single visits. The fifty newest fill the
  // answer, whose counts are all 1, so a '9' could only come from the old entry.
  visit("http://old.test/", 9);
  for (int i = 0; i < 50; ++i) db()->addItemAtHistory("p", "http://n.test/" + std::to_string(i));
  kit::Ref<kit::Array> top = db()->getTop50();
  ASSERT_EQ(top->count(), 50u);
  EXPECT_EQ(counts(top.get()).find('9'), std::string::npos);
}

TEST_F(BookmarkDatabaseTest, FindMatchesURLsIgnoringCaseAndTitlesOnlyWhenAsked) {
  // The folders Deep and Er are made on the way. The history entry's URL differs from this
  // bookmark's host only in case.
  db()->addItem("Recipes", "http://food.test/", path({"Deep", "Er"}));
  db()->addItem("", "http://untitled.test/", nullptr);  // refused: no title
  db()->addItemAtHistory("Cooking", "http://FOOD.test/page");
  // URL matching ignores case, so "food" hits both the bookmark and the history entry. Titles are
  // searched only when the last argument is true, so "recipe" finds nothing here.
  EXPECT_EQ(db()->find("food", nullptr, false)->count(), 2u);
  EXPECT_EQ(db()->find("recipe", nullptr, false)->count(), 0u);
  EXPECT_EQ(db()->find("RECIPE", nullptr, true)->count(), 1u);
  // Limiting the search to Deep keeps the bookmark under Deep/Er and drops the history entry. A
  // folder path that does not exist yields nothing, not the whole tree.
  EXPECT_EQ(db()->find("food", path({"Deep"}), false)->count(), 1u);
  EXPECT_EQ(db()->find("untitled", nullptr, true)->count(), 0u);
  EXPECT_EQ(db()->find("food", path({"Missing"}), false)->count(), 0u);
}

TEST_F(BookmarkDatabaseTest, AnswersAreCopiesThatLaterEditsLeaveAlone) {
  db()->addItem("Keep", "http://keep.test/", nullptr);
  db()->addFolder("F", nullptr);
  db()->addItem("Inside", "http://inside.test/", path({"F"}));
  // Every value here is taken before the edits below, and each must still show the state at that
  // moment. The root now reads History, F, Keep, so index 1 over all items is F and index 0 over
  // bookmarks only is Keep.
  kit::Ref<kit::Array> found = db()->find("keep", nullptr, false);
  kit::Ref<kit::Dictionary> item = db()->getItemAt(0, true, nullptr);
  kit::Ref<kit::Dictionary> folder = db()->getItemAt(1, false, nullptr);
  kit::Ref<kit::Array> tree = db()->bookmark();
  kit::Ref<kit::Array> current = db()->currentPath();
  db()->stepIn("F");
  db()->addItem("More", "http://more.test/");
  db()->gotoRoot();
  // Index 2 over all root items is Keep. The copies taken above keep its old title and URL, while
  // a fresh look-up sees the rename.
  db()->renameItem(2, "Renamed");
  db()->updateUrlAt(2, "http://changed.test/");
  EXPECT_EQ(field(found->get<kit::Dictionary>(0), "title"), "Keep");
  EXPECT_EQ(field(item.get(), "url"), "http://keep.test/");
  EXPECT_FALSE(item->isMutable());
  EXPECT_EQ(folder->get<kit::Array>("subitems")->count(), 1u);
  EXPECT_EQ(tree->count(), 3u);
  EXPECT_EQ(current->count(), 0u);
  EXPECT_EQ(field(db()->getItemAt(0, true, nullptr).get(), "title"), "Renamed");
}

TEST_F(BookmarkDatabaseTest, ItemsAreCountedAndFetchedWithAndWithoutFolders) {
  db()->addItem("b1", "http://1.test/", nullptr);
  db()->addFolder("F", nullptr);
  db()->addItem("b2", "http://2.test/", nullptr);
  // Folders come before bookmarks at every level whatever the order of adding, and History stays
  // first.
  EXPECT_EQ(titlesAt({}), "History,F,b1,b2");
  // History counts as a folder, so the root's two folders are History and F.
  EXPECT_EQ(db()->folderItemCount(nullptr), 2u);
  EXPECT_EQ(db()->nonFolderItemCount(nullptr), 2u);
  // With the second argument true, the index runs over bookmarks only. With false, it runs over
  // every item including History and folders, so index 3 is b2 and index 4 is past the end.
  EXPECT_EQ(field(db()->getItemAt(0, true, nullptr).get(), "title"), "b1");
  EXPECT_EQ(field(db()->getItemAt(1, true, nullptr).get(), "title"), "b2");
  EXPECT_FALSE(db()->getItemAt(2, true, nullptr));
  EXPECT_EQ(field(db()->getItemAt(3, false, nullptr).get(), "title"), "b2");
  EXPECT_FALSE(db()->getItemAt(4, false, nullptr));
  // An unknown folder path returns null rather than falling back to the root.
  EXPECT_FALSE(db()->getItemAt(0, false, path({"Nowhere"})));
  // The current folder is the root here, which holds 4 items, 2 of them bookmarks.
  EXPECT_EQ(db()->currentItemCount(), 4u);
  EXPECT_EQ(db()->currentNonFolderItemCount(), 2u);
  EXPECT_EQ(db()->itemNameAt(1), "F");
  EXPECT_EQ(db()->folderItemCount(path({"F"})), 0u);
  EXPECT_EQ(db()->nonFolderItemCount(path({"Nowhere"})), 0u);
  EXPECT_EQ(db()->folderItemCount(path({"Nowhere"})), 0u);
}

TEST_F(BookmarkDatabaseTest, AddingToAMissingPathMakesEachFolderOnTheWay) {
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateNotification);
  db()->addItem("Deep", "http://deep.test/", path({"A", "B", "C"}));
  // Four updates are posted: one as each of A, B and C is made, and one for the bookmark.
  EXPECT_EQ(posts.n, 4);
  EXPECT_EQ(titlesAt({"A", "B", "C"}), "Deep");
  EXPECT_EQ(titlesAt({}), "History,A");
  db()->addItem("Top", "http://top.test/", path({"A"}));
  // The new bookmark goes after the folder B, keeping folders first.
  EXPECT_EQ(titlesAt({"A"}), "B,Top");
  // Nothing is added without a title or URL.
  db()->addItem("No URL", "", path({"X"}));
  // The refused add also makes none of the folders on its path.
  EXPECT_EQ(db()->getFolder(path({"X"})), nullptr);
}

TEST_F(BookmarkDatabaseTest, FoldersGoAfterTheLeadingFoldersAndAnExactDuplicateIsRefused) {
  db()->addItem("b", "http://b.test/", nullptr);
  EXPECT_TRUE(db()->addFolder("Work", nullptr));
  // The duplicate check is case-sensitive, so "work" is added. The exact repeat returns false, and
  // so does a parent path that does not exist.
  EXPECT_TRUE(db()->addFolder("work", nullptr));  // exact match only
  EXPECT_FALSE(db()->addFolder("Work", nullptr));
  EXPECT_FALSE(db()->addFolder("x", path({"Missing"})));
  // Each new folder goes after the folders already at the front and before the bookmarks, so b
  // ends last.
  EXPECT_EQ(titlesAt({}), "History,Work,work,b");
  db()->stepIn("Work");
  // Without a path, the folder goes into the current one, which is Work after stepping in.
  EXPECT_TRUE(db()->addFolder("Sub"));
  EXPECT_EQ(db()->currentFolderName(), "Work");
  EXPECT_EQ(titles(db()->currentFolder().get()), "Sub");
  db()->stepOut();
  // The second step out is already at the root and stays there. The root's name reads "Bookmarks".
  db()->stepOut();
  EXPECT_TRUE(db()->root());
  EXPECT_EQ(db()->currentFolderName(), "Bookmarks");
}

TEST_F(BookmarkDatabaseTest, RenamingAFolderToAnotherFoldersNameInAnyCaseIsRefusedWithTheAlert) {
  db()->addFolder("News", nullptr);
  db()->addFolder("Mail", nullptr);
  db()->addItem("Bookmark", "http://b.test/", nullptr);
  // Index 2 over all root items is Mail. Renaming a folder is checked against its sibling folders
  // ignoring case, so "NEWS" clashes with News. An alert with an empty title and a Cancel button
  // is shown instead of renaming.
  db()->renameItem(2, "NEWS");  // Mail → NEWS
  kit::AlertView* alert = kit::AlertView::topVisibleAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "");
  EXPECT_EQ(alert->message(), "Failed to rename folder. Same folder name already exists.");
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
  alert->tapButton(0);
  // After the alert is closed, no name has changed.
  EXPECT_EQ(titlesAt({}), "History,News,Mail,Bookmark");
  // The clash check skips the folder being renamed, and renaming a bookmark to a folder's name
  // raises no alert.
  db()->renameItem(2, "MAIL");  // its own name in another case is fine
  db()->renameItem(3, "News");  // bookmarks are not checked
  EXPECT_FALSE(kit::AlertView::topVisibleAlert());
  EXPECT_EQ(titlesAt({}), "History,News,MAIL,News");
}

TEST_F(BookmarkDatabaseTest, CaseIsIgnoredInEveryScriptNotOnlyInASCII) {
  db()->addFolder("über", nullptr);
  db()->addFolder("Mail", nullptr);
  // The case-blind comparison folds non-ASCII letters too, so "ÜBER" clashes with "über".
  db()->renameItem(2, "ÜBER");  // Mail → ÜBER
  kit::AlertView* alert = kit::AlertView::topVisibleAlert();
  ASSERT_TRUE(alert);
  alert->tapButton(0);
  EXPECT_EQ(titlesAt({}), "History,über,Mail");
  // Found from the root (through the index) and within a folder (by a walk).
  db()->addItem("Über Москву", "http://xn--e1afmkfd.test/", path({"über"}));
  // Each spelling must match the bookmark's title both from the root and within über: lower case,
  // upper case and a Cyrillic fragment.
  for (const char* typed : {"über", "ÜBER", "москв"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(db()->find(typed, nullptr, true)->count(), 1u);
    EXPECT_EQ(db()->find(typed, path({"über"}), true)->count(), 1u);
  }
}

TEST_F(BookmarkDatabaseTest, DeleteMoveAndSwapIgnoreIndexesOutsideTheFolder) {
  for (const char* t : {"a", "b", "c"}) db()->addItem(t, std::string("http://") + t + ".test/", nullptr);
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateNotification);
  // The root starts as History,a,b,c. Moving index 1 to 3 puts a last, swapping 1 and 2 exchanges
  // b and c, and deleting 3 removes a. Each of these three edits posts one update.
  db()->moveItemTo(1, 3);
  EXPECT_EQ(titlesAt({}), "History,b,c,a");
  db()->swapItemAt(1, 2);
  EXPECT_EQ(titlesAt({}), "History,c,b,a");
  db()->deleteItemAt(3);
  EXPECT_EQ(titlesAt({}), "History,c,b");
  EXPECT_EQ(posts.n, 3);
  // Index 0 is History and index 3 is now past the end, so each of these calls changes nothing and
  // posts nothing.
  db()->moveItemTo(0, 3);
  db()->moveItemTo(3, 0);
  db()->swapItemAt(0, 3);
  db()->deleteItemAt(3);
  EXPECT_EQ(titlesAt({}), "History,c,b");
  EXPECT_EQ(posts.n, 3);
  db()->updateUrlAt(1, "http://new.test/");
  EXPECT_EQ(field(db()->getItemAt(1).get(), "url"), "http://new.test/");
}

TEST_F(BookmarkDatabaseTest, MovingAFolderTakesItsContentsAndRefusesDuplicatesAndItsOwnSubtree) {
  // Builds A/A1 holding a bookmark, and B holding a bookmark and an empty A1 of its own.
  db()->addItem("in A", "http://a.test/", path({"A", "A1"}));
  db()->addItem("b", "http://b.test/", path({"B"}));
  db()->addFolder("A1", path({"B"}));

  // An empty new name keeps the folder's own name, which clashes with B's A1. A folder cannot move
  // into itself or below itself, the root cannot move, and an unknown source fails. None of these
  // calls changes the tree.
  EXPECT_FALSE(db()->moveFolderFrom(path({"A", "A1"}), path({"B"}), ""));  // B has an A1
  EXPECT_FALSE(db()->moveFolderFrom(path({"A"}), path({"A"}), "A2"));      // into itself
  EXPECT_FALSE(db()->moveFolderFrom(path({"A"}), path({"A", "A1"}), ""));  // below itself
  EXPECT_FALSE(db()->moveFolderFrom(path({}), path({"B"}), "Root"));
  EXPECT_FALSE(db()->moveFolderFrom(path({"Gone"}), path({"B"}), ""));
  EXPECT_EQ(titlesAt({"A", "A1"}), "in A");
  EXPECT_EQ(titlesAt({"B"}), "A1,b");

  Counter posts(tolva::kVeskBookmarkDatabaseUpdateNotification);
  // With a new name the move succeeds. The folder keeps its contents and lands after B's existing
  // folder and before its bookmark, and A is left empty.
  EXPECT_TRUE(db()->moveFolderFrom(path({"A", "A1"}), path({"B"}), "Moved"));
  EXPECT_GE(posts.n, 1);
  EXPECT_EQ(titlesAt({"B"}), "A1,Moved,b");
  EXPECT_EQ(titlesAt({"B", "Moved"}), "in A");
  EXPECT_EQ(titlesAt({"A"}), "");
  // Renaming in place goes the same way and ends last among the folders.
  EXPECT_TRUE(db()->moveFolderFrom(path({"B", "A1"}), path({"B"}), "Z"));
  EXPECT_EQ(titlesAt({"B"}), "Moved,Z,b");
}

TEST_F(BookmarkDatabaseTest, RemovingAFolderLooksOnlyAtTheLeadingFolders) {
  db()->addFolder("F", nullptr);
  // The empty path, an unknown folder and a folder under an unknown parent are all ignored. Only
  // the folder at a real path is removed.
  db()->removeFolderAtPath(path({}));
  db()->removeFolderAtPath(path({"Nope"}));
  db()->removeFolderAtPath(path({"Nope", "F"}));
  EXPECT_EQ(titlesAt({}), "History,F");
  db()->removeFolderAtPath(path({"F"}));
  EXPECT_EQ(titlesAt({}), "History");
}

TEST_F(BookmarkDatabaseTest, TheFolderListLeavesHistoryOutAndIndentsByDepth) {
  db()->addFolder("A", nullptr);
  db()->addFolder("B", nullptr);
  db()->addFolder("A1", path({"A"}));
  db()->addFolder("A11", path({"A", "A1"}));
  db()->addItem("b", "http://b.test/", path({"A"}));
  // Walks the folders depth first, each parent before its children, and lists title, depth from
  // the start and full path. A at depth 0 has a one-name path, and A11 at depth 2 has a three-name
  // path. History and bookmarks are left out.
  kit::Ref<kit::MutableArray> list = db()->extractFoldersAt(nullptr, 0);
  std::string got;
  for (size_t i = 0; i < list->count(); ++i) {
    auto* e = list->get<kit::Dictionary>(i);
    got += field(e, "title") + ":" + std::to_string(e->get<kit::Number>("depth")->intValue()) + ":" +
           std::to_string(e->get<kit::Array>("path")->count()) + " ";
  }
  EXPECT_EQ(got, "A:0:1 A1:1:2 A11:2:3 B:0:1 ");
  // Starting from A, only its subfolders A1 and A11 are listed.
  EXPECT_EQ(db()->extractFoldersAt(path({"A"}), 5)->count(), 2u);

  db()->setBookmark(kit::MutableArray::array());
  // An empty tree gives an empty list.
  EXPECT_EQ(db()->extractFoldersAt(nullptr, 0)->count(), 0u);
}

TEST_F(BookmarkDatabaseTest, PathsCompareByLengthThenTitles) {
  // A null path equals an empty one, and an empty or null path ranks after any non-empty one.
  // Otherwise the shorter path comes first, and paths of equal length are ordered by their first
  // differing title.
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(nullptr, path({})), 0);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({}), path({"a"})), 1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a"}), nullptr), -1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a"}), path({"a", "b"})), -1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a", "b"}), path({"a"})), 1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a", "b"}), path({"a", "c"})), -1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a", "c"}), path({"a", "b"})), 1);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(path({"a", "b"}), path({"a", "b"})), 0);
  // True when the second path is a prefix of the first. A path counts as its own prefix and null
  // as a prefix of any path, but {"b","a"} does not start with {"a"}.
  EXPECT_TRUE(VeskBookmarkDatabase::Path(path({"a", "b"}), path({"a"})));
  EXPECT_TRUE(VeskBookmarkDatabase::Path(path({"a"}), path({"a"})));
  EXPECT_TRUE(VeskBookmarkDatabase::Path(path({"a"}), nullptr));
  EXPECT_FALSE(VeskBookmarkDatabase::Path(path({"a"}), path({"a", "b"})));
  EXPECT_FALSE(VeskBookmarkDatabase::Path(path({"b", "a"}), path({"a"})));
}

TEST_F(BookmarkDatabaseTest, ClearingTheHistoryEmptiesOnlyTheHistory) {
  db()->addItem("b", "http://b.test/", nullptr);
  // Two visits three seconds apart leave one history entry with a count of 2.
  visit("http://a.test/", 2);
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateHistoryNotification);
  // Clearing posts one notification and empties the History folder while keeping it. The bookmark
  // is untouched.
  db()->clearHistory();
  EXPECT_EQ(posts.n, 1);
  EXPECT_EQ(history()->count(), 0u);
  EXPECT_EQ(titlesAt({}), "History,b");
}

TEST_F(BookmarkDatabaseTest, TheImportedFolderIsMadeOnceAtTheRoot) {
  // The first call makes "Imported" at the root. The second finds it and returns the same path
  // without adding a second folder.
  kit::Ref<kit::Array> first = db()->makeImportedFolder();
  kit::Ref<kit::Array> second = db()->makeImportedFolder();
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(first, path({"Imported"})), 0);
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(second, first), 0);
  EXPECT_EQ(titlesAt({}), "History,Imported");
}

TEST_F(BookmarkDatabaseTest, ABatchAnnouncesItsEditsOnceAndTheStoreOnlyAtItsEnd) {
  Counter posts(tolva::kVeskBookmarkDatabaseUpdateNotification);
  {
    // Batches nest, and no update is posted while any batch is open. One update is posted when the
    // outermost batch closes after edits, and a batch with no edits posts none.
    VeskBookmarkDatabase::Batch outer(*db());
    {
      VeskBookmarkDatabase::Batch inner(*db());
      db()->addItem("a", "http://a.test/", path({"F", "G"}));
    }
    db()->addItem("b", "http://b.test/", nullptr);
    EXPECT_EQ(posts.n, 0);
  }
  EXPECT_EQ(posts.n, 1);
  { VeskBookmarkDatabase::Batch idle(*db()); }
  EXPECT_EQ(posts.n, 1);
}

// ---- Stored form

class BookmarkStorageTest : public DataTest {};

TEST_F(BookmarkStorageTest, AMissingOrEmptyValueLoadsTheDefaultTreeWithHistoryFirst) {
  // With no stored tree the default loads: History first, as a folder without a URL, followed by
  // at least one more item.
  kit::Ref<kit::Array> tree = db()->bookmark();
  ASSERT_GE(tree->count(), 2u);
  EXPECT_EQ(field(tree->get<kit::Dictionary>(0), "title"), "History");
  EXPECT_FALSE(tree->get<kit::Dictionary>(0)->objectForKey("url"));

  db()->resetForTesting();
  // An empty stored array is treated as missing, so the default tree of the same size loads.
  defaults().setObject(kit::Array::array(), "bookmark");
  EXPECT_EQ(db()->bookmark()->count(), tree->count());
}

TEST_F(BookmarkStorageTest, TheTreeRoundTripsThroughUserDefaultsAndTheFile) {
  startEmpty();
  db()->addItem("Kept", "http://kept.test/", path({"Folder"}));
  db()->addItemAtHistory("Seen", "http://seen.test/");
  // Writes the tree into user defaults, where it must equal the live tree. synchronize then writes
  // the file.
  db()->saveStatus();
  kit::Ref<kit::Array> saved = defaults().arrayForKey("bookmark");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(kit::isEqual(saved.get(), db()->bookmark().get()));
  ASSERT_TRUE(defaults().synchronize());

  // A fresh process: the file is read again.
  kit::UserDefaults::discardStandardUserDefaultsForTesting();
  // Dropping both the in-memory defaults and the database forces the tree to be read back from the
  // file.
  db()->resetForTesting();
  EXPECT_EQ(titlesAt({"Folder"}), "Kept");
  ASSERT_EQ(history()->count(), 1u);
  EXPECT_EQ(countOf(history()->get<kit::Dictionary>(0)), 1);
  // What was loaded can be edited: the containers are mutable again.
  db()->addItem("More", "http://more.test/", path({"Folder"}));
  // The add above succeeds because the arrays and dictionaries read back are made mutable again.
  EXPECT_EQ(titlesAt({"Folder"}), "Kept,More");
}

// A settings file the reader takes back but the writer may not write again
// (a history of thousands of entries written elsewhere): a setting refused
// for its size makes the history trim itself, and the setting is stored then.
TEST_F(BookmarkStorageTest, AStoreTooLargeToWriteTrimsItsHistoryAndStoresTheRefusedSettings) {
  // Builds a History folder of 3,000 entries holding only titles and URLs, far beyond what the
  // database keeps, and stores it as is.
  kit::Ref<kit::MutableArray> tree = kit::MutableArray::array();
  kit::Ref<kit::MutableDictionary> folder = kit::MutableDictionary::dictionary();
  kit::Ref<kit::MutableArray> entries = kit::MutableArray::array();
  for (int i = 0; i < 3000; ++i) {
    kit::Ref<kit::MutableDictionary> entry = kit::MutableDictionary::dictionary();
    entry->setObject(kit::str("page " + std::to_string(i)), "title");
    entry->setObject(kit::str("http://h.test/" + std::to_string(i)), "url");
    entries->addObject(entry);
  }
  folder->setObject(kit::str("History"), "title");
  folder->setObject(entries, "subitems");
  tree->addObject(folder);
  db()->setBookmark(tree);
  db()->saveStatus();
  ASSERT_TRUE(defaults().synchronize());

  // The next start, with a bound between what 500 and 3,000 entries take.
  kit::UserDefaults::discardStandardUserDefaultsForTesting();
  db()->resetForTesting();
  // 96 << 10 is 98,304 bytes, a bound the 3,000 stored entries already exceed.
  defaults().setFileSizeLimit(96 << 10);
  // Asks the store to trim its history when a setting is refused for its size. The tree is then
  // loaded and saved once, as on a normal start.
  VeskBookmarkDatabase::trimHistoryWhenSettingsAreFull();
  db()->bookmark();
  db()->saveStatus();  // as saved once already this run
  testing::internal::CaptureStderr();
  // The write is refused for size and returns false. Its console message is captured so it stays
  // out of the test output.
  EXPECT_FALSE(defaults().setString("three tabs", "tabs"));
  testing::internal::GetCapturedStderr();
  // Running the queued work trims the history and then stores the refused setting, so the setting
  // reads back.
  loop().drain();
  EXPECT_EQ(defaults().stringForKey("tabs"), "three tabs");
  ASSERT_TRUE(defaults().synchronize());

  kit::UserDefaults::discardStandardUserDefaultsForTesting();
  db()->resetForTesting();
  EXPECT_EQ(defaults().stringForKey("tabs"), "three tabs");
  // The trim keeps the first kMaxHistory entries, those at the front, h.test/0 to h.test/499.
  ASSERT_EQ(history()->count(), VeskBookmarkDatabase::kMaxHistory);
  EXPECT_EQ(field(history()->get<kit::Dictionary>(0), "url"), "http://h.test/0");
  EXPECT_EQ(field(history()->get<kit::Dictionary>(499), "url"), "http://h.test/499");
}

// A save copies only the root items changed since the last one (the rest is
// handed to user defaults as the same objects): every kind of edit must
// still reach the next save, and a visit must leave the other items shared.
TEST_F(BookmarkStorageTest, EveryEditReachesTheNextSaveWhichSharesTheItemsLeftAlone) {
  startEmpty();
  db()->addItem("One", "http://one.test/", path({"A", "Deep"}));
  db()->addItem("Two", "http://two.test/", path({"B"}));
  db()->addItem("Root", "http://root.test/", nullptr);
  // Each check saves, then compares what user defaults holds with the live tree, naming the edit
  // when they differ.
  auto saved = [] { return defaults().arrayForKey("bookmark"); };
  auto check = [&](const char* edit) {
    db()->saveStatus();
    EXPECT_TRUE(kit::isEqual(saved().get(), db()->bookmark().get())) << "after " << edit;
  };
  check("adding");
  // This is the stored tree from before the visit. The visit touches only the history at index 0,
  // so after the next save every later root item must be the very same object.
  kit::Ref<kit::Array> before = saved();
  db()->addItemAtHistory("Seen", "http://seen.test/");
  check("a visit");
  for (size_t i = 1; i < before->count(); ++i)
    EXPECT_EQ(saved()->objectAtIndex(i), before->objectAtIndex(i)) << "root item " << i << " was copied again";

  db()->addFolder("Bare", path({"B"}));
  check("a folder");
  // A look-up that fills in an empty list is still an edit the next save must carry.
  db()->folderItemCount(path({"B", "Bare"}));  // a look-up gives the bare folder its empty item list
  check("a look-up");
  db()->gotoRoot();
  // Index 3 over all root items is Root, after History, A and B.
  db()->renameItem(3, "Root renamed");
  check("renaming at the root");
  db()->updateUrlAt(3, "http://moved.test/");
  check("a new address at the root");
  db()->stepIn("A");
  db()->stepIn("Deep");
  db()->renameItem(0, "One renamed");
  check("renaming deeper");
  db()->addItem("Three", "http://three.test/");
  // After Three is added, Deep holds two bookmarks, so indexes 0 and 1 are both valid for the
  // swap, move and delete below.
  db()->swapItemAt(0, 1);
  check("swapping");
  db()->moveItemTo(1, 0);
  check("moving");
  db()->deleteItemAt(0);
  check("deleting");
  db()->gotoRoot();
  // An empty name keeps "Deep", which B does not yet hold, so the move succeeds.
  EXPECT_TRUE(db()->moveFolderFrom(path({"A", "Deep"}), path({"B"}), ""));
  check("moving a folder");
  db()->removeFolderAtPath(path({"A"}));
  check("removing a folder");
  db()->clearHistory();
  check("clearing the history");
}

TEST_F(BookmarkStorageTest, DroppingTheTreeWritesItFirstAndTheNextUseReloads) {
  startEmpty();
  db()->addItem("Kept", "http://kept.test/", nullptr);
  // Dropping the tree saves it first, so user defaults holds History and Kept. The next call loads
  // it back.
  db()->setBookmark(nullptr);
  EXPECT_EQ(defaults().arrayForKey("bookmark")->count(), 2u);
  EXPECT_EQ(titlesAt({}), "History,Kept");
  // Edits that were never saved stay out of user defaults, even when another tree replaces them.
  db()->addItem("Unsaved", "http://u.test/", nullptr);
  // The Unsaved bookmark was added after the drop and never saved. Neither this edit nor replacing
  // the tree with an empty one writes it, so the stored tree stays at 2 items.
  EXPECT_EQ(defaults().arrayForKey("bookmark")->count(), 2u);
  startEmpty();
  EXPECT_EQ(defaults().arrayForKey("bookmark")->count(), 2u);
}

TEST_F(BookmarkStorageTest, TheHistoryOptionIsReadWhenTheSettingsChange) {
  // With no stored setting, the option reads true.
  EXPECT_TRUE(db()->opt_saveHistory());
  defaults().setBool(false, "opt_save_history");
  // The new value is read only when this notification or the app's become-active notification is
  // posted.
  kit::NotificationCenter::defaultCenter().postNotification("kAppSettingChanged");
  EXPECT_FALSE(db()->opt_saveHistory());
  defaults().removeObjectForKey("opt_save_history");
  kit::NotificationCenter::defaultCenter().postNotification(kit::Application::kDidBecomeActiveNotification);
  // A removed key leaves the last value read in place, here false.
  EXPECT_FALSE(db()->opt_saveHistory());  // an absent key keeps the value
  defaults().setBool(true, "opt_save_history");
  kit::NotificationCenter::defaultCenter().postNotification(kit::Application::kDidBecomeActiveNotification);
  EXPECT_TRUE(db()->opt_saveHistory());
}

}  // namespace
}  // namespace datatest
