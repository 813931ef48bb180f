// The bookmark screens as a user meets them in the running program: the list
// opened from the page's bookmark button, folders, editing, the history, the
// folder forms, the bookmark form and the folder picker.

#include "data/DataTest.h"
#include "data/VeskBookmarkAddTableViewController.h"
#include "data/VeskBookmarkDatabase.h"
#include "data/VeskBookmarkFolderSelectTableViewController.h"
#include "data/VeskBookmarkTableViewController.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TableViewCell.h"
#include "shell/ShellTest.h"

namespace datatest {
namespace {

using tolva::VeskBookmarkAddTableViewController;
using tolva::VeskBookmarkDatabase;
using tolva::VeskBookmarkFolderSelectTableViewController;
using tolva::VeskBookmarkTableViewController;

// Fixture that builds a known bookmark tree in the shared database and drives the screens through
// the bookmark navigation controller. Its helpers read whichever controller is on top and tap its
// controls. They drain the run loop after each tap, so pushes, pops and saves have finished before
// the next assertion.
class BookmarkScreensTest : public shelltest::ShellTest {
 protected:
  // Every helper and test reads the same shared instance, so the tree that startWithTree builds is
  // exactly what the screens show.
  static VeskBookmarkDatabase* db() { return VeskBookmarkDatabase::getSharedInstance(); }
  // An empty path names the root, so titlesAt({}) reads the top level, for example
  // "History,News,Work,a,b".
  static std::string titlesAt(std::initializer_list<const char*> p) { return titles(db()->getFolder(path(p)).get()); }

  // History, folders News and Work (Work holding Deep), bookmarks a and b.
  void startWithTree() {
    // The tests below depend on this root order: History is row 0, News row 1, Work row 2, a row 3
    // and b row 4.
    startEmptyTree();
    db()->addFolder("News", nullptr);
    db()->addFolder("Work", nullptr);
    db()->addFolder("Deep", path({"Work"}));
    db()->addItem("a", "http://a.test/", nullptr);
    db()->addItem("b", "http://b.test/", nullptr);
    // This is the single entry that the history test expects to find on row 0.
    db()->addItemAtHistory("Seen", "http://seen.test/");
  }

  // Launches, opens the bookmark screens from the first page and answers the navigation controller.
  kit::NavigationController* openList() {
    // Every screen test starts here, so the row numbers used later refer to the tree built by the
    // next line.
    EXPECT_TRUE(launch());
    startWithTree();
    page(0)->onBookmark();
    // Draining lets the presentation finish before the navigation controller is fetched and
    // inspected.
    loop().drain();
    return tabs()->getBookmarkNavicon();
  }
  static kit::ViewController* top(kit::NavigationController* nav) { return nav->topViewController(); }
  // A dynamic_cast returns null when another kind of screen is on top, so ASSERT_TRUE on list,
  // form or picker checks which screen is showing.
  static VeskBookmarkTableViewController* list(kit::NavigationController* nav) {
    return dynamic_cast<VeskBookmarkTableViewController*>(top(nav));
  }
  static VeskBookmarkAddTableViewController* form(kit::NavigationController* nav) {
    return dynamic_cast<VeskBookmarkAddTableViewController*>(top(nav));
  }
  static VeskBookmarkFolderSelectTableViewController* picker(kit::NavigationController* nav) {
    return dynamic_cast<VeskBookmarkFolderSelectTableViewController*>(top(nav));
  }
  // Builds the cell through the data source instead of reading on-screen cells, so any row can be
  // read. Section 1 is used on the forms, where it holds the folder row.
  static std::string rowText(kit::TableViewController* screen, long row, long section = 0) {
    kit::TableView* t = screen->tableView();
    kit::Ref<kit::TableViewCell> cell = t->dataSource()->tableViewCellForRowAtIndexPath(*t, {section, row});
    return cell->textLabel()->text();
  }
  static void tapRow(kit::TableViewController* screen, long row, long section = 0) {
    screen->tableView()->tapRow({section, row});
    loop().drain();
  }
  // On pushed screens this is the back button. On the forms, tapping it saves, as the tests below
  // show.
  static void tapLeft(kit::ViewController* screen) {
    screen->navigationItem()->leftBarButtonItem()->tap();
    loop().drain();
  }
  static void tapRight(kit::ViewController* screen) {
    screen->navigationItem()->rightBarButtonItem()->tap();
    loop().drain();
  }
  // Returns null when no toolbar item has that title, so tests can check that a button comes and
  // goes, for example "New Folder" only while editing.
  static kit::BarButtonItem* toolbarButton(kit::ViewController* screen, const std::string& title) {
    for (auto& b : screen->toolbarItems())
      if (b->title() == title) return b.get();
    return nullptr;
  }
};

TEST_F(BookmarkScreensTest, TheListOpensFromThePageAndAChosenBookmarkLoadsThere) {
  kit::NavigationController* nav = openList();
  ASSERT_TRUE(tabs()->getBookmarkPopover()->isPopoverVisible());
  VeskBookmarkTableViewController* root = list(nav);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->targetVeskView(), page(0));
  EXPECT_EQ(root->title(), "Bookmarks");
  // The five rows are History, News, Work, a and b, in that order.
  ASSERT_EQ(root->tableView()->numberOfRowsInSection(0), 5);
  EXPECT_EQ(rowText(root, 0), "History");
  EXPECT_EQ(rowText(root, 1), "News");
  EXPECT_EQ(rowText(root, 4), "b");
  kit::TableView* t = root->tableView();
  kit::Ref<kit::TableViewCell> historyCell = t->dataSource()->tableViewCellForRowAtIndexPath(*t, {0, 0});
  // The three row kinds are told apart by reuse identifier. Of the three cells checked, only the
  // folder cell carries a disclosure indicator.
  EXPECT_EQ(historyCell->reuseIdentifier(), "BookmarkTableViewCellHistoryFolder");
  EXPECT_TRUE(historyCell->imageView()->image());
  kit::Ref<kit::TableViewCell> item = t->dataSource()->tableViewCellForRowAtIndexPath(*t, {0, 3});
  EXPECT_EQ(item->reuseIdentifier(), "BookmarkTableViewCellItem");
  EXPECT_EQ(item->accessoryType(), kit::TableViewCell::AccessoryType::None);
  EXPECT_TRUE(item->imageView()->image());
  kit::Ref<kit::TableViewCell> folderCell = t->dataSource()->tableViewCellForRowAtIndexPath(*t, {0, 1});
  EXPECT_EQ(folderCell->reuseIdentifier(), "BookmarkTableViewCellFolder");
  EXPECT_EQ(folderCell->accessoryType(), kit::TableViewCell::AccessoryType::DisclosureIndicator);
  EXPECT_TRUE(folderCell->imageView()->image());

  // Row 4 is bookmark b. Choosing it loads the page and hides the popover.
  tapRow(root, 4);
  EXPECT_EQ(lastLoad(page(0)), "http://b.test/");
  EXPECT_FALSE(tabs()->getBookmarkPopover()->isPopoverVisible());
  // A second tap of the button while the list shows closes it.
  page(0)->onBookmark();
  EXPECT_TRUE(tabs()->getBookmarkPopover()->isPopoverVisible());
  page(0)->onBookmark();
  EXPECT_FALSE(tabs()->getBookmarkPopover()->isPopoverVisible());
}

// usePhone must come before openList so that the list is presented modally from the main
// controller instead of in a popover.
TEST_F(BookmarkScreensTest, OnThePhoneTheListIsModalAndClosesWhenABookmarkIsChosen) {
  usePhone();
  kit::NavigationController* nav = openList();
  EXPECT_EQ(nav->presentingViewController(), controller());
  ASSERT_TRUE(toolbarButton(list(nav), "Close"));
  tapRow(list(nav), 3);
  EXPECT_EQ(lastLoad(page(0)), "http://a.test/");
  // The dismissal needs time to pass, not just a drain, before presentingViewController is
  // cleared.
  loop().advance(1);
  EXPECT_FALSE(nav->presentingViewController());

  page(0)->onBookmark();
  loop().advance(1);
  toolbarButton(list(nav), "Close")->tap();
  loop().advance(1);
  EXPECT_FALSE(nav->presentingViewController());

  // Saving an edited bookmark comes back to the list, still on screen.
  page(0)->onBookmark();
  loop().advance(1);
  VeskBookmarkTableViewController* root = list(nav);
  // In edit mode a tapped bookmark row opens the edit form instead of loading the bookmark.
  tapRight(root);  // Edit
  tapRow(root, 3);
  VeskBookmarkAddTableViewController* edit = form(nav);
  ASSERT_TRUE(edit);
  edit->titleField()->tap();
  // Typing appends to the existing title "a", giving "a!".
  edit->titleField()->typeText("!");
  // The back button saves the edit. After time passes, the form is gone and the modal list is
  // still presented.
  tapLeft(edit);
  loop().advance(1);
  EXPECT_EQ(titlesAt({}), "History,News,Work,a!,b");
  EXPECT_EQ(top(nav), root);
  EXPECT_EQ(nav->presentingViewController(), controller());
  // Done leaves edit mode, so tapping a row loads its bookmark again.
  tapRight(root);  // Done
  tapRow(root, 4);
  EXPECT_EQ(lastLoad(page(0)), "http://b.test/");
}

TEST_F(BookmarkScreensTest, FoldersAreEnteredAndLeftWithTheStoresCurrentPath) {
  kit::NavigationController* nav = openList();
  // Entering a folder pushes a second list controller and moves the store's currentPath to that
  // folder.
  tapRow(list(nav), 2);  // Work
  VeskBookmarkTableViewController* work = list(nav);
  ASSERT_NE(work, nav->viewControllers()[0].get());
  // comparePath returns 0 when the two paths are equal.
  EXPECT_EQ(VeskBookmarkDatabase::comparePath(db()->currentPath(), path({"Work"})), 0);
  EXPECT_EQ(work->title(), "Work");
  EXPECT_EQ(work->targetVeskView(), page(0));
  // The back button carries the parent list's title.
  EXPECT_EQ(work->navigationItem()->leftBarButtonItem()->title(), "Bookmarks");
  EXPECT_EQ(work->navigationItem()->rightBarButtonItem()->title(), "Edit");
  EXPECT_TRUE(toolbarButton(work, "Add"));
  EXPECT_EQ(rowText(work, 0), "Deep");
  // Edits elsewhere show at once while the list is on screen.
  db()->addItem("new", "http://new.test/", path({"Work"}));
  // The Work list now has Deep plus the bookmark just added, two rows, without any tap.
  EXPECT_EQ(work->tableView()->numberOfRowsInSection(0), 2);
  tapLeft(work);
  // Going back must leave the store's path at the root again, which is checked through root().
  EXPECT_TRUE(db()->root());
  EXPECT_EQ(list(nav), nav->viewControllers()[0].get());
  EXPECT_EQ(list(nav)->targetVeskView(), page(0));
}

TEST_F(BookmarkScreensTest, DraggingKeepsFoldersBeforeBookmarksAndHistoryFirst) {
  kit::NavigationController* nav = openList();
  VeskBookmarkTableViewController* root = list(nav);
  tapRight(root);  // Edit
  EXPECT_EQ(root->navigationItem()->rightBarButtonItem()->title(), "Done");
  EXPECT_TRUE(toolbarButton(root, "New Folder"));
  kit::TableView* t = root->tableView();
  ASSERT_TRUE(t->isEditing());
  // Asks the controller where a row dragged from one position to another would land. With rows
  // History, News, Work, a, b, folders stay in rows 1 and 2 and bookmarks in rows 3 and 4.
  auto target = [&](long from, long to) {
    return root->tableViewTargetIndexPathForMoveFromRowAtIndexPath(*t, {0, from}, {0, to}).row;
  };
  // Folder News dropped on row 4 lands on row 2, the last folder row. A bookmark dropped on row 0
  // or 3 lands on row 3.
  EXPECT_EQ(target(1, 4), 2);  // a folder dropped among bookmarks: after the last folder
  EXPECT_EQ(target(2, 0), 1);  // a folder never goes above History
  EXPECT_EQ(target(2, 1), 1);
  EXPECT_EQ(target(4, 0), 3);  // a bookmark dropped among folders: before the first bookmark
  EXPECT_EQ(target(4, 3), 3);
  EXPECT_FALSE(root->tableViewCanMoveRowAtIndexPath(*t, {0, 0}));
  EXPECT_EQ(root->tableViewEditingStyleForRowAtIndexPath(*t, {0, 0}), kit::TableViewCell::EditingStyle::None);

  // b dragged onto row 1 lands on row 3, so it now sits before a.
  EXPECT_EQ(t->moveRowByUser({0, 4}, {0, 1}), kit::IndexPath(0, 3));
  EXPECT_EQ(titlesAt({}), "History,News,Work,b,a");
  // The editing control on row 1 deletes News. On row 0 (History) the control is refused and
  // nothing changes.
  EXPECT_TRUE(t->tapEditingControl({0, 1}));
  loop().drain();
  EXPECT_EQ(titlesAt({}), "History,Work,b,a");
  EXPECT_FALSE(t->tapEditingControl({0, 0}));
  EXPECT_EQ(titlesAt({}), "History,Work,b,a");

  // Done ends table editing, restores "Edit" and removes the "New Folder" button.
  tapRight(root);  // Done
  EXPECT_FALSE(t->isEditing());
  EXPECT_EQ(root->navigationItem()->rightBarButtonItem()->title(), "Edit");
  EXPECT_FALSE(toolbarButton(root, "New Folder"));
}

TEST_F(BookmarkScreensTest, TheHistoryListIsClearedOnlyAsAWhole) {
  kit::NavigationController* nav = openList();
  tapRow(list(nav), 0);
  VeskBookmarkTableViewController* history = list(nav);
  ASSERT_TRUE(history->isHistory());
  EXPECT_EQ(history->navigationItem()->rightBarButtonItem()->title(), "Clear History");
  EXPECT_FALSE(toolbarButton(history, "Add"));
  kit::TableView* t = history->tableView();
  // The one row is "Seen". It cannot be deleted on its own, neither by editing style nor by swipe.
  ASSERT_EQ(t->numberOfRowsInSection(0), 1);
  EXPECT_EQ(history->tableViewEditingStyleForRowAtIndexPath(*t, {0, 0}), kit::TableViewCell::EditingStyle::None);
  EXPECT_FALSE(t->swipeToDelete({0, 0}));

  // The right button opens an action sheet. Cancel leaves the history as it was.
  tapRight(history);
  kit::ActionSheet* sheet = kit::ActionSheet::topVisibleSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Clear All");
  sheet->tapButtonWithTitle("Cancel");
  EXPECT_EQ(t->numberOfRowsInSection(0), 1);
  tapRight(history);
  kit::ActionSheet::topVisibleSheet()->tapButtonWithTitle("Clear All");
  EXPECT_EQ(t->numberOfRowsInSection(0), 0);
  // Clearing is written to the defaults at once. The first stored entry is History, and its
  // subitems are now empty.
  EXPECT_EQ(titles(defaults().arrayForKey("bookmark")->get<kit::Dictionary>(0)->get<kit::Array>("subitems")), "");
}

TEST_F(BookmarkScreensTest, AddFolderFormAddsAndReportsADuplicateAfterClosing) {
  kit::NavigationController* nav = openList();
  VeskBookmarkTableViewController* root = list(nav);
  tapRight(root);
  toolbarButton(root, "New Folder")->tap();
  loop().drain();
  VeskBookmarkTableViewController* add = list(nav);
  ASSERT_EQ(add->mode(), VeskBookmarkTableViewController::kModeAddFolder);
  EXPECT_EQ(add->title(), "Add Folder");
  // Section 0 holds the title field and section 1 the parent folder, which starts at the root,
  // shown as "Bookmarks".
  EXPECT_EQ(add->tableView()->numberOfSections(), 2);
  EXPECT_EQ(rowText(add, 0, 1), "Bookmarks");
  kit::TableView* formTable = add->tableView();
  kit::Ref<kit::TableViewCell> titleCell = formTable->dataSource()->tableViewCellForRowAtIndexPath(*formTable, {0, 0});
  EXPECT_EQ(add->textField()->superview(), titleCell->contentView());
  EXPECT_EQ(add->textField()->placeholder(), "Title");
  // With an empty title, going back adds nothing.
  tapLeft(add);  // empty title: nothing
  EXPECT_EQ(titlesAt({}), "History,News,Work,a,b");

  // The root list is still in edit mode, so "New Folder" is still offered.
  toolbarButton(root, "New Folder")->tap();
  loop().drain();
  list(nav)->textField()->typeText("Travel");
  // Return ends the form as the back button does.
  list(nav)->textField()->pressReturn();
  loop().drain();
  EXPECT_EQ(list(nav), root);
  // Travel goes after the last folder and before the bookmarks.
  EXPECT_EQ(titlesAt({}), "History,News,Work,Travel,a,b");
  // The stored array now has six entries: History, News, Work, Travel, a and b. The add was
  // written to the defaults immediately.
  EXPECT_EQ(defaults().arrayForKey("bookmark")->count(), 6u);

  toolbarButton(root, "New Folder")->tap();
  loop().drain();
  list(nav)->textField()->typeText("News");
  // With a duplicate name the form still closes back to the root. The alert appears afterwards and
  // the tree is unchanged.
  tapLeft(list(nav));
  EXPECT_EQ(list(nav), root);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->message(), "Failed to add folder. Same folder name already exists.");
  EXPECT_EQ(titlesAt({}), "History,News,Work,Travel,a,b");
}

TEST_F(BookmarkScreensTest, EditFolderFormRenamesAndMovesThroughThePicker) {
  kit::NavigationController* nav = openList();
  VeskBookmarkTableViewController* root = list(nav);
  tapRight(root);
  // In edit mode the History row opens nothing.
  tapRow(root, 0);  // History: not editable
  EXPECT_EQ(list(nav), root);
  tapRow(root, 2);  // Work
  VeskBookmarkTableViewController* edit = list(nav);
  ASSERT_EQ(edit->mode(), VeskBookmarkTableViewController::kModeEditFolder);
  EXPECT_EQ(edit->textField()->text(), "Work");
  // "NEWS" is refused against the existing "News", so the duplicate check ignores letter case.
  edit->textField()->setText("NEWS");
  tapLeft(edit);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->message(), "Failed to rename folder. Same folder name already exists.");
  // Dismisses the alert before Work is reopened for editing.
  topAlert()->tapButton(0);
  EXPECT_EQ(titlesAt({}), "History,News,Work,a,b");

  tapRow(root, 2);
  edit = list(nav);
  // The folder row in section 1 opens the folder picker.
  tapRow(edit, 0, 1);
  VeskBookmarkFolderSelectTableViewController* chooser = picker(nav);
  ASSERT_TRUE(chooser);
  // Root, News; never History, never Work or what lies below it.
  ASSERT_EQ(chooser->tableView()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(rowText(chooser, 0), "Bookmarks");
  EXPECT_EQ(rowText(chooser, 1), "News");
  // Choosing News pops back to the edit form, whose folder row now reads "News". Going back then
  // moves Work, with Deep inside it, under News.
  tapRow(chooser, 1);
  EXPECT_EQ(list(nav), edit);
  EXPECT_EQ(rowText(edit, 0, 1), "News");
  tapLeft(edit);
  EXPECT_EQ(titlesAt({}), "History,News,a,b");
  EXPECT_EQ(titlesAt({"News", "Work"}), "Deep");

  // A move onto a folder of the same name is refused with its alert.
  db()->addFolder("News", path({"News"}));
  tapRow(root, 1);  // News
  edit = list(nav);
  // folderSelected is called directly instead of through the picker. News already holds a folder
  // named News, so the move is refused and News keeps "Work,News".
  edit->folderSelected(path({"News"}));
  tapLeft(edit);
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->message(), "Failed to move folder. Check if there is any duplicate name.");
  EXPECT_EQ(titlesAt({"News"}), "Work,News");
}

TEST_F(BookmarkScreensTest, TheBookmarkFormAddsToTheChosenFolderAndNeverToTheHistory) {
  kit::NavigationController* nav = openList();
  // The location is set after the list has opened, so the Add form takes its URL from the page at
  // the moment Add is tapped.
  page(0)->setLocation("http://page.test/");
  toolbarButton(list(nav), "Add")->tap();
  loop().drain();
  VeskBookmarkAddTableViewController* add = form(nav);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->title(), "Add Bookmark");
  EXPECT_EQ(add->urlField()->text(), "http://page.test/");
  // Both fields share the same input setup. Only the URL field uses the URL keyboard.
  for (kit::TextField* f : {add->titleField(), add->urlField()}) {
    EXPECT_EQ(f->autocorrectionType(), kit::TextAutocorrectionType::No);
    EXPECT_EQ(f->autocapitalizationType(), kit::TextAutocapitalizationType::None);
    EXPECT_EQ(f->textColor(), kit::Color::blackColor());
    EXPECT_EQ(f->returnKeyType(), kit::ReturnKeyType::Done);
  }
  EXPECT_EQ(add->urlField()->keyboardType(), kit::KeyboardType::URL);
  kit::BarButtonItem* save = add->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(save);
  EXPECT_EQ(save->title(), "Save");
  // Save is enabled only while the title is not empty. Tapping it with an empty title keeps the
  // form open and saves nothing.
  add->titleField()->setText("");
  add->titleField()->typeText("Page");
  EXPECT_TRUE(save->isEnabled());
  while (!add->titleField()->text().empty()) add->titleField()->deleteBackward();
  EXPECT_FALSE(save->isEnabled());
  save->tap();  // nothing saved, the form stays
  EXPECT_EQ(form(nav), add);
  add->titleField()->typeText("Page");
  tapRow(add, 0, 1);
  ASSERT_TRUE(picker(nav));
  // The picker lists the root and every folder except History, with the root checked because the
  // list was opened there. Deep, inside Work, is indented to level 2.
  EXPECT_EQ(picker(nav)->tableView()->numberOfRowsInSection(0), 4);  // root, News, Work, Deep
  EXPECT_EQ(picker(nav)->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType(),
            kit::TableViewCell::AccessoryType::Checkmark);
  EXPECT_EQ(picker(nav)->tableViewIndentationLevelForRowAtIndexPath(*picker(nav)->tableView(), {0, 3}), 2);
  // After Deep is picked, Save adds the bookmark to Work/Deep and the stack returns to the root
  // list alone.
  tapRow(picker(nav), 3);
  add->navigationItem()->rightBarButtonItem()->tap();
  loop().drain();
  EXPECT_EQ(list(nav), nav->viewControllers()[0].get());
  EXPECT_EQ(titlesAt({"Work", "Deep"}), "Page");

  // From inside History the form starts at the root.
  kit::Ref<VeskBookmarkAddTableViewController> fromHistory(new VeskBookmarkAddTableViewController("H", "http://h.test/"));
  fromHistory->setSelectedPath(path({"History"}));
  EXPECT_FALSE(fromHistory->selectedPath());
}

TEST_F(BookmarkScreensTest, EditingABookmarkInPlaceOrIntoAnotherFolder) {
  kit::NavigationController* nav = openList();
  VeskBookmarkTableViewController* root = list(nav);
  tapRight(root);
  tapRow(root, 3);  // a
  VeskBookmarkAddTableViewController* edit = form(nav);
  ASSERT_TRUE(edit);
  // Tapping a bookmark in edit mode opens the form in edit mode, titled "Edit Bookmark", with a
  // back button named after the list.
  EXPECT_TRUE(edit->bEdit());
  EXPECT_EQ(edit->title(), "Edit Bookmark");
  EXPECT_EQ(edit->navigationItem()->leftBarButtonItem()->title(), "Bookmarks");
  edit->titleField()->setText("a2");
  edit->urlField()->setText("http://a2.test/");
  tapLeft(edit);  // going back saves
  EXPECT_EQ(titlesAt({}), "History,News,Work,a2,b");
  // getItemAt counts History as index 0, so index 3 is the renamed bookmark.
  EXPECT_EQ(db()->getItemAt(3)->get<kit::String>("url")->str(), "http://a2.test/");
  // and closes the form back to the list, which stays open.
  loop().advance(1);
  EXPECT_EQ(top(nav), root);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(tabs()->getBookmarkPopover()->isPopoverVisible());

  tapRow(root, 3);
  edit = form(nav);
  // Choosing a folder sets bSelectPathModified, so going back moves a2 into News instead of saving
  // it in place.
  edit->folderSelected(path({"News"}));
  EXPECT_TRUE(edit->bSelectPathModified());
  tapLeft(edit);
  EXPECT_EQ(titlesAt({}), "History,News,Work,b");
  EXPECT_EQ(titlesAt({"News"}), "a2");

  // Into a folder the move itself makes here: the new folder pushes the
  // bookmarks down, and the right one goes.
  tapRow(root, 3);  // b
  edit = form(nav);
  // No folder named Fresh exists yet. The save creates it at the root, and only b leaves the root.
  edit->folderSelected(path({"Fresh"}));
  tapLeft(edit);
  EXPECT_EQ(titlesAt({}), "History,News,Work,Fresh");
  EXPECT_EQ(titlesAt({"Fresh"}), "b");
  // Re-adds b at the root so the next step has a bookmark on row 4, after Fresh.
  db()->addItem("b", "http://b.test/", nullptr);

  // An emptied field saves nothing and keeps the form open.
  tapRow(root, 4);
  edit = form(nav);
  ASSERT_TRUE(edit);
  // An empty URL keeps the form on screen and leaves the tree unchanged.
  edit->urlField()->setText("");
  tapLeft(edit);
  EXPECT_EQ(form(nav), edit);
  EXPECT_EQ(titlesAt({}), "History,News,Work,Fresh,b");
}

}  // namespace
}  // namespace datatest

namespace datatest {
namespace {

// Has no helpers of its own; its test uses only what ShellTest provides.
class BookmarkLifecycleTest : public shelltest::ShellTest {};

TEST_F(BookmarkLifecycleTest, QuittingWritesTheTreeToTheFile) {
  ASSERT_TRUE(launch());
  startEmptyTree();
  VeskBookmarkDatabase::getSharedInstance()->addItem("Kept", "http://kept.test/", nullptr);
  // Terminating the app writes the tree to the preferences file. The file is read back as a
  // dictionary whose "bookmark" array holds the root, "History,Kept".
  app()->terminate();
  kit::Ref<kit::Object> file = kit::PropertyList::readFromFile(kit::Paths::preferencesFile());
  auto* stored = kit::cast<kit::Dictionary>(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(titles(stored->get<kit::Array>("bookmark")), "History,Kept");
}

}  // namespace
}  // namespace datatest
