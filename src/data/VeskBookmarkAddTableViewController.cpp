/*
 * A form for adding or editing a bookmark: title and URL fields in the first section, and a folder
 * row in the second that pushes the folder picker. Every change in a field copies both texts into
 * bookmark_title_ and bookmark_url_, and the Save button is enabled only while both are non-empty.
 * Save adds a new item to the chosen folder or, when editing, changes the item at editingIndex_ in
 * the database's current folder, moving it if another folder was picked. The database is then
 * saved and the form closed. The picker reports back through folderSelected.
 */
#include "data/VeskBookmarkAddTableViewController.h"

#include "common/FormTextField.h"
#include "common/LocalizedText.h"
#include "common/MyUIViewController.h"
#include "data/BookmarkScreenParts.h"
#include "data/VeskBookmarkDatabase.h"
#include "data/VeskBookmarkFolderSelectTableViewController.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Control.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"

namespace tolva {

namespace {

using BookmarkScreenParts::button;
using Style = kit::BarButtonItem::Style;

VeskBookmarkDatabase* store() { return VeskBookmarkDatabase::getSharedInstance(); }
std::string localized(const char* text) { return LocalizedText::localized(text); }

}  // namespace

VeskBookmarkAddTableViewController::VeskBookmarkAddTableViewController(const std::string& title,
                                                                       const std::string& url)
    : kit::TableViewController(kit::TableView::Style::Grouped), bookmark_title_(title), bookmark_url_(url) {
  // The size the form asks for when shown in a popover.
  setContentSizeForViewInPopover({320, 200});
  titleField_ = makeField(title, localized("Title"), kit::KeyboardType::Default);
  // The URL field has no placeholder and uses the URL keyboard.
  urlField_ = makeField(url, "", kit::KeyboardType::URL);
}

kit::Ref<kit::TextField> VeskBookmarkAddTableViewController::makeField(const std::string& text,
                                                                       const std::string& placeholder,
                                                                       kit::KeyboardType keyboard) {
  kit::Ref<kit::TextField> field = makeFormTextField(kit::Rect(20, 10, 275, 30));
  field->setText(text);
  field->setPlaceholder(placeholder);
  field->setKeyboardType(keyboard);
  // Weak, because the form holds the field and the field holds this closure; a strong reference
  // would keep both alive.
  kit::WeakRef<VeskBookmarkAddTableViewController> weak(this);
  field->addTarget("onTextChange:", kit::Control::EditingChanged, [weak](kit::Control& sender) {
    if (kit::Ref<VeskBookmarkAddTableViewController> form = weak.lock())
      form->onTextChange(dynamic_cast<kit::TextField*>(&sender));
  });
  return field;
}

// The field exists from the constructor on, so the member and the visible text stay in step.
void VeskBookmarkAddTableViewController::setBookmark_title(const std::string& t) {
  bookmark_title_ = t;
  titleField_->setText(t);
}

void VeskBookmarkAddTableViewController::setBookmark_url(const std::string& u) {
  bookmark_url_ = u;
  urlField_->setText(u);
}

void VeskBookmarkAddTableViewController::setSelectedPath(const kit::Array* path) {
  // A path that is exactly the history folder counts as no choice (the root), so nothing is filed
  // into the history.
  const bool history = path && path->count() == 1 && path->get<kit::String>(0) &&
                       path->get<kit::String>(0)->str() == BookmarkItem::kHistoryFolder;
  // A copy, so later changes to the caller's array do not move the choice.
  selectedPath_ = path && !history ? kit::Ref<kit::Array>(kit::cast<kit::Array>(path->copy())) : nullptr;
  // Only when loaded, so a choice made before showing does not force the view to load.
  if (isViewLoaded()) tableView()->reloadData();
}

// ---- Actions

void VeskBookmarkAddTableViewController::onCancel() {
  // Closing lets go of this form; it must outlive this call.
  kit::Ref<VeskBookmarkAddTableViewController> keep(this);
  // Three ways out: the popover is dismissed, a form pushed onto a stack is popped, or the
  // presenter of the form or its navigation controller dismisses it.
  if (kit::Ref<kit::PopoverController> popover = pop_.lock()) {
    popover->dismissPopoverAnimated(true);
  } else if (bAddAndPushed_) {
    if (kit::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
  } else {
    kit::ViewController* shown = navigationController();
    if (!shown) shown = this;
    if (kit::ViewController* presenter = shown->presentingViewController())
      presenter->dismissViewControllerAnimated(true);
  }
}

// editingIndex_ is a position in the database's current folder, the one every call here edits.
bool VeskBookmarkAddTableViewController::saveEdit() {
  VeskBookmarkDatabase* db = store();
  const size_t index = static_cast<size_t>(editingIndex_);
  if (!bSelectPathModified_) {
    db->renameItem(index, bookmark_title_);
    db->updateUrlAt(index, bookmark_url_);
    return true;
  }
  // Added to the new folder first; the old one goes only once that worked.
  kit::Ref<kit::Array> target = selectedPath_;
  // Counted now so the add can be checked.
  const size_t before = db->nonFolderItemCount(target.get());
  const size_t itemsHere = db->currentItemCount();
  const size_t foldersHere = itemsHere - db->currentNonFolderItemCount();
  db->addItem(bookmark_title_, bookmark_url_, target.get());
  // If the add did not raise the target's bookmark count by one, the original is left in place.
  if (db->nonFolderItemCount(target.get()) != before + 1) return false;
  // Folders the add made here stand before the bookmarks and push them down.
  const size_t shift = index >= foldersHere ? db->currentItemCount() - itemsHere : 0;
  db->deleteItemAt(index + shift);
  return true;
}

void VeskBookmarkAddTableViewController::onSave() {
  kit::Ref<VeskBookmarkAddTableViewController> keep(this);
  bookmark_title_ = titleField_->text();
  bookmark_url_ = urlField_->text();
  // Matches the disabled Save button: nothing is saved and the form stays open.
  if (bookmark_url_.empty() || bookmark_title_.empty()) return;
  if (!bEdit_)
    store()->addItem(bookmark_title_, bookmark_url_, selectedPath_.get());
  else
    saveEdit();
  // Written at once rather than waiting for the database's delayed save.
  store()->saveStatus();
  onCancel();
}

// The sender is unused; viewWillAppear calls this with null to set the Save button's first state.
void VeskBookmarkAddTableViewController::onTextChange(kit::TextField*) {
  bookmark_title_ = titleField_->text();
  bookmark_url_ = urlField_->text();
  if (kit::BarButtonItem* save = navigationItem()->rightBarButtonItem())
    save->setEnabled(!bookmark_title_.empty() && !bookmark_url_.empty());
}

void VeskBookmarkAddTableViewController::pushFolderSelection() {
  VeskBookmarkFolderSelectTableViewController::pushOver(*this, this);
}

void VeskBookmarkAddTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  BookmarkScreenParts::tintBarsOnPhone(*this);
  using Self = VeskBookmarkAddTableViewController;
  // An edit form gets only its title here; Cancel and Save are set up only for adding.
  if (bEdit_) {
    setTitle(localized("Edit Bookmark"));
  } else {
    setTitle(localized("Add Bookmark"));
    navigationItem()->setLeftBarButtonItem(button(this, localized("Cancel"), Style::Bordered, "onCancel",
                                                  &Self::onCancel));
    navigationItem()->setRightBarButtonItem(button(this, localized("Save"), Style::Done, "onSave", &Self::onSave));
    onTextChange(nullptr);
  }
  // Reloaded so the folder row shows the current choice.
  tableView()->reloadData();
}

bool VeskBookmarkAddTableViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  return MyUIViewController::myShouldAutorotateToInterfaceOrientation(this, o);
}

// ---- Table

long VeskBookmarkAddTableViewController::numberOfSectionsInTableView(kit::TableView&) { return 2; }

long VeskBookmarkAddTableViewController::tableViewNumberOfRowsInSection(kit::TableView&, long section) {
  // Title and URL rows in section 0; section 1 is the single folder row.
  return section == 0 ? 2 : 1;
}

std::string VeskBookmarkAddTableViewController::tableViewTitleForFooterInSection(kit::TableView&, long section) {
  return section == 0
             ? localized("Please make sure either title and URL are correct. (Bookmarklet starts with javascript:)")
             : localized("You can specify folder to add the bookmark.");
}

kit::Ref<kit::TableViewCell> VeskBookmarkAddTableViewController::tableViewCellForRowAtIndexPath(
    kit::TableView&, const kit::IndexPath& indexPath) {
  kit::Ref<kit::TableViewCell> cell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default);
  if (indexPath.section == 0) {
    cell->contentView()->addSubview(indexPath.row == 0 ? titleField_.get() : urlField_.get());
  } else {
    const size_t n = selectedPath_ ? selectedPath_->count() : 0;
    // The folder row shows the chosen path's last title, or "Bookmarks" for the root.
    auto* last = n ? selectedPath_->get<kit::String>(n - 1) : nullptr;
    cell->textLabel()->setText(last ? last->str() : localized("Bookmarks"));
    cell->setAccessoryType(kit::TableViewCell::AccessoryType::DisclosureIndicator);
  }
  return cell;
}

void VeskBookmarkAddTableViewController::tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                                                         const kit::IndexPath& indexPath) {
  if (indexPath.section == 1) pushFolderSelection();
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// ---- Folder picker

void VeskBookmarkAddTableViewController::folderSelected(const kit::Array* path) {
  // comparePath gives 0 only for equal paths, an empty path equal to another empty one, so picking
  // the current folder again does not count as a move.
  bSelectPathModified_ = VeskBookmarkDatabase::comparePath(path, store()->currentPath()) != 0;
  setSelectedPath(path);
}

// Null means the root.
kit::Ref<kit::Array> VeskBookmarkAddTableViewController::currentFolder() { return selectedPath_; }

// The picker's folder list is left as it comes.
void VeskBookmarkAddTableViewController::filterPath(kit::MutableArray&) {}

}  // namespace tolva
