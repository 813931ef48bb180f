/*
 * Lists the bookmark files in the documents folder and imports the one the user confirms, showing
 * progress while the import runs. The file names are read once into fileArray_ and read again each
 * time the screen appears. A row tap stores its index in lastSelectedIdx_ and asks for
 * confirmation in an alert. The alert's answer looks the name up again, creates the importer and
 * calls importInSlices. Progress callbacks build and update a progress header that replaces the
 * folder header, and the completion restores it and reports the counts. While importer_ is set,
 * taps, answers and list rereads are refused, so only one import runs at a time.
 */
#include "data/VeskBookmarkFileTableViewController.h"

#include <algorithm>

#include "common/LocalizedText.h"
#include "common/MyUIViewController.h"
#include "data/VeskBookmarkImporterFirefox.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/String.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/DocumentOpener.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "settings/PrefAppSettingsWebViewController.h"

namespace tolva {

namespace {

std::string localized(const char* text) { return LocalizedText::localized(text); }

// Lowercases a copy so the suffix test ignores case: "Export.HTML" becomes "export.html" and
// matches. The cast to unsigned char keeps std::tolower from getting a negative value for
// non-ASCII bytes.
bool isBookmarkFile(const std::string& name) {
  std::string l = name;
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return l.ends_with(".htm") || l.ends_with(".html");
}

// Only the first "%d" is replaced, so two calls fill two placeholders in order: "%d bookmark(s)
// and %d folder(s)" with 3 and then 2 gives "3 bookmark(s) and 2 folder(s)". A text with no "%d"
// comes back unchanged.
std::string withCount(std::string text, long n) {
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

}  // namespace

VeskBookmarkFileTableViewController::VeskBookmarkFileTableViewController(kit::TableView::Style style)
    : kit::TableViewController(style) {}

// Built on first use. When the directory cannot be listed, the array stays empty, so the table
// shows no rows instead of meeting a null. The names keep the order the listing gives, with no
// sorting.
kit::MutableArray* VeskBookmarkFileTableViewController::fileArray() {
  if (!fileArray_) {
    fileArray_ = kit::MutableArray::array();
    if (auto names = kit::FileManager::contentsOfDirectory(kit::Paths::documentsDirectory()))
      for (const std::string& name : *names)
        if (isBookmarkFile(name)) fileArray_->addObject(kit::str(name));
  }
  return fileArray_.get();
}

void VeskBookmarkFileTableViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  setTitle(localized("Select file to import"));
  // The button's closure holds the screen weakly, so the bar item does not keep the screen alive.
  // A tap after the screen is gone does nothing.
  kit::WeakRef<VeskBookmarkFileTableViewController> weak(this);
  navigationItem()->setRightBarButtonItem(kit::BarButtonItem::withTitle(
      localized("Help"), kit::BarButtonItem::Style::Plain, "showHelp", [weak](kit::BarButtonItem&) {
        if (kit::Ref<VeskBookmarkFileTableViewController> screen = weak.lock()) screen->showHelp();
      }));
  // Where files come from is said on the screen itself, so no help box needs
  // to open each time the screen does.
  makeFolderHeader();
}

void VeskBookmarkFileTableViewController::makeFolderHeader() {
  // The width comes from the table's bounds at this moment; FlexibleWidth keeps the header and
  // label following later resizes.
  const double width = tableView()->bounds().size.width;
  // Room for a long folder name to wrap on a phone's width.
  folderHeader_ = kit::make<kit::View>(kit::Rect{0, 0, width, 120});
  folderHeader_->setAutoresizingMask(kit::View::FlexibleWidth);
  // There is a 10-point margin on each side. The 70-point label ends at 76, and the button from 80
  // to 112 fits inside the 120-point header.
  folderLabel_ = kit::make<kit::Label>(kit::Rect{10, 6, width - 20, 70});
  folderLabel_->setAutoresizingMask(kit::View::FlexibleWidth);
  folderLabel_->setNumberOfLines(4);
  folderLabel_->setFontSize(13);
  folderLabel_->setText(localized("Copy bookmark files exported from another browser (.htm or .html) into this folder:") +
                        "\n" + kit::Paths::documentsDirectory());
  kit::Ref<kit::Button> open = kit::Button::buttonWithType(kit::Button::Type::RoundedRect);
  open->setFrame(kit::Rect{10, 80, 220, 32});
  open->setTitle(localized("Open Folder"));
  kit::WeakRef<VeskBookmarkFileTableViewController> weak(this);
  open->addTarget("openDocumentsFolder", kit::Control::TouchUpInside, [weak](kit::Control&) {
    if (kit::Ref<VeskBookmarkFileTableViewController> screen = weak.lock()) screen->openDocumentsFolder();
  });
  folderHeader_->addSubview(folderLabel_.get());
  folderHeader_->addSubview(open.get());
  tableView()->setTableHeaderView(folderHeader_.get());
}

void VeskBookmarkFileTableViewController::viewWillAppear(bool animated) {
  // Files may have been copied in (or removed) while the screen was away.
  if (!importer_) {
    fileArray_ = nullptr;
    tableView()->reloadData();
  }
  kit::TableViewController::viewWillAppear(animated);
}

void VeskBookmarkFileTableViewController::openDocumentsFolder() {
  // When no program opens the folder, the alert shows the folder's path so the user can reach it
  // by hand. It has no delegate, so its button only closes it.
  if (kit::DocumentOpener::shared().openFileWithDefaultApplication(kit::Paths::documentsDirectory())) return;
  kit::Ref<kit::AlertView> failed(new kit::AlertView(
      localized("Open Folder"), localized("No program of the desktop opens folders.") + "\n" +
                                    kit::Paths::documentsDirectory(),
      nullptr, localized("Close")));
  failed->show();
}

void VeskBookmarkFileTableViewController::showHelp() {
  kit::Ref<PrefAppSettingsWebViewController> page(new PrefAppSettingsWebViewController(localized(kHelpURL), ""));
  if (kit::NavigationController* nav = navigationController()) nav->pushViewController(page.get(), true);
}

bool VeskBookmarkFileTableViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  return MyUIViewController::myShouldAutorotateToInterfaceOrientation(this, o);
}

long VeskBookmarkFileTableViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

long VeskBookmarkFileTableViewController::tableViewNumberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(fileArray()->count());
}

kit::Ref<kit::TableViewCell> VeskBookmarkFileTableViewController::tableViewCellForRowAtIndexPath(
    kit::TableView& tableView, const kit::IndexPath& indexPath) {
  kit::Ref<kit::TableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default, kCellIdentifier);
  // A negative row is never used as an index; it gets an empty label, as a row with no name does.
  auto* name = indexPath.row >= 0 ? fileArray()->get<kit::String>(static_cast<size_t>(indexPath.row)) : nullptr;
  cell->textLabel()->setText(name ? name->str() : std::string());
  return cell;
}

void VeskBookmarkFileTableViewController::tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                                                          const kit::IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // The row is deselected before this check, so its highlight clears even when the tap is refused.
  if (importer_) return;  // one import at a time
  // The answer comes later through alertViewClickedButtonAtIndex, which looks this index up again.
  lastSelectedIdx_ = indexPath.row;
  kit::Ref<kit::AlertView> ask(new kit::AlertView(
      localized("Import"),
      localized("Would you like to import selected bookmark file? It will be imported to 'Imported' folder"),
      this, localized("Close"), {localized("Import")}));
  ask->setTag(kTagImport);
  ask->show();
}

void VeskBookmarkFileTableViewController::alertViewClickedButtonAtIndex(kit::AlertView& alert, long index) {
  // The importer_ check matters even though selection already checks it: two alerts opened before
  // either is answered cannot start two imports.
  if (alert.tag() != kTagImport || index == alert.cancelButtonIndex() || index < 0 || importer_) return;
  auto* name = lastSelectedIdx_ >= 0 ? fileArray()->get<kit::String>(static_cast<size_t>(lastSelectedIdx_)) : nullptr;
  if (!name) return;
  // Setting importer_ before the first slice makes every tap and alert answer refuse until
  // importEnded clears it.
  importer_ = kit::make<VeskBookmarkImporterFirefox>();
  // The progress header goes up at 0% before the first slice reports anything.
  showProgress(0);
  kit::WeakRef<VeskBookmarkFileTableViewController> weak(this);
  importer_->importInSlices(
      kit::Paths::documentsDirectory() + "/" + name->str(),
      [weak](double fraction) {
        if (kit::Ref<VeskBookmarkFileTableViewController> screen = weak.lock()) screen->showProgress(fraction);
      },
      [weak, importer = importer_] {
        if (kit::Ref<VeskBookmarkFileTableViewController> screen = weak.lock()) screen->importEnded();
        std::string message;
        // Any bookmark or folder counts as success. Only an import that brought in nothing reports
        // failure.
        if (importer->importedBookmarks() > 0 || importer->importedFolders() > 0) {
          // The inner call fills the bookmark count and the outer one the folder count, the order
          // they appear in the text.
          message = withCount(withCount(localized("Import complete. (%d bookmark(s) and %d folder(s) were imported.)"),
                                        importer->importedBookmarks()),
                              importer->importedFolders());
        } else {
          message = localized("Failed to import bookmark. Tolva only supports Firefox/Safari bookmarks.");
          // A file that could not be read says why.
          if (kit::Error* why = importer->readError()) message += "\n" + why->localizedDescription();
        }
        kit::Ref<kit::AlertView> result(
            new kit::AlertView(localized("Import Result"), message, nullptr, localized("Close")));
        result->show();
      });
}

void VeskBookmarkFileTableViewController::showProgress(double fraction) {
  // Built on the first progress call of an import and reused for the later ones. It replaces the
  // folder header until importEnded.
  if (!progressHeader_) {
    const double width = tableView()->bounds().size.width;
    progressHeader_ = kit::make<kit::View>(kit::Rect{0, 0, width, 44});
    progressHeader_->setAutoresizingMask(kit::View::FlexibleWidth);
    progressLabel_ = kit::make<kit::Label>(kit::Rect{10, 4, width - 20, 20});
    progressLabel_->setAutoresizingMask(kit::View::FlexibleWidth);
    progress_ = kit::make<kit::ProgressView>(kit::Rect{10, 30, width - 20, 8});
    progress_->setAutoresizingMask(kit::View::FlexibleWidth);
    progressHeader_->addSubview(progressLabel_.get());
    progressHeader_->addSubview(progress_.get());
    tableView()->setTableHeaderView(progressHeader_.get());
  }
  progress_->setProgress(fraction);
  // The percentage is truncated: a fraction of 0.999 shows "99%".
  progressLabel_->setText(localized("Importing") + " " + std::to_string(static_cast<int>(fraction * 100)) + "%");
}

void VeskBookmarkFileTableViewController::importEnded() {
  // Clearing importer_ lets selection, alert answers and list rereads work again.
  importer_ = nullptr;
  // The folder header comes back only if the progress header is still the one shown, so a header
  // set elsewhere meanwhile is not replaced. The progress views are released, so the next import
  // builds new ones.
  if (tableView()->tableHeaderView() == progressHeader_.get()) tableView()->setTableHeaderView(folderHeader_.get());
  progressHeader_ = nullptr;
  progressLabel_ = nullptr;
  progress_ = nullptr;
}

}  // namespace tolva
