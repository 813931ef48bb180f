/*
 * Drives a settings screen: a table whose sections and rows come from a PrefSettingsReader built
 * from a named description file ("Root" when none is set), with values read from and written to a
 * PrefSettingsStore that is user defaults unless one is supplied. Each row's specifier type picks
 * the cell it gets and what a tap does. Toggles, sliders and text fields write the store and post
 * kAppSettingChanged. Multi-value rows push a values screen, and child panes push a registered
 * screen or another instance of this class sharing the same store. Pushed screens are cached in
 * viewList_ (values at index 0, child pane at 1) and reused. Observers added in viewDidAppear are
 * dropped as the screen leaves, and the keyboard observers shrink and restore the table so the
 * field being edited stays in view.
 */
#include "settings/PrefAppSettingsViewController.h"

#include <algorithm>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/ClassRegistry.h"
#include "kit/foundation/Null.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/URL.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Device.h"
#include "kit/ui/GeometryValue.h"
#include "kit/ui/Image.h"
#include "kit/ui/InterfaceFile.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TextMeasurement.h"
#include "kit/ui/Window.h"
#include "settings/PrefAutorotation.h"
#include "settings/PrefPSSliderSpecifierViewCell.h"
#include "settings/PrefPSTextFieldSpecifierViewCell.h"
#include "settings/PrefPSTitleValueSpecifierViewCell.h"
#include "settings/PrefPSToggleSwitchSpecifierViewCell.h"
#include "settings/PrefSettingsNotification.h"
#include "settings/PrefSettingsRegistration.h"
#include "settings/PrefSettingsStoreUserDefaults.h"
#include "settings/PrefSpecifierValuesViewController.h"
#include "settings/PrefStoredValue.h"

namespace tolva {
namespace {

// Interface file names for the two screens this one pushes; they also name the two viewList_
// entries, in this order.
constexpr const char* kValuesViewName = "PrefSpecifierValuesView";
constexpr const char* kChildViewName = "PrefAppSettingsView";

std::string localizedInMainBundle(const std::string& text) {
  return kit::Bundle::mainBundle()->localizedStringForKey(text);
}

// Collects only the string items of an array, so a non-array gives an empty list and non-string
// items are skipped; for example, an array of a string and a number yields one entry.
std::vector<std::string> stringsOf(const kit::Object* o) {
  std::vector<std::string> out;
  if (auto* a = dynamic_cast<const kit::Array*>(o)) {
    for (kit::Object* item : *a) {
      if (auto* s = dynamic_cast<kit::String*>(item)) out.push_back(s->str());
    }
  }
  return out;
}

// The names a selector kept as data may be registered under: as written, then its first keyword.
std::vector<std::string> functionNamesFor(const std::string& selector) {
  // For "openWithFile:key:" the names are "openWithFile:key:" then "openWithFile". A selector
  // without a colon, or one starting with a colon, gives only itself.
  std::vector<std::string> names{selector};
  size_t colon = selector.find(':');
  if (colon != std::string::npos && colon > 0) names.push_back(selector.substr(0, colon));
  return names;
}

// Walks up from the view through its superviews to the first table cell that holds it; a null
// view, or one outside any cell, gives null.
kit::TableViewCell* enclosingCell(kit::View* view) {
  for (kit::View* v = view; v; v = v->superview()) {
    if (auto* cell = dynamic_cast<kit::TableViewCell*>(v)) return cell;
  }
  return nullptr;
}

// Turns each line feed into <br> and copies every other character unchanged, with no escaping;
// used only for the version lines appended to an HTML mail body.
std::string htmlLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Builds the modal entry point: a root screen from kNibName with a Done button, wrapped in a
// navigation controller shown as a form sheet. Done reaches dismiss, which reports
// settingsViewControllerDidEnd to the delegate.
kit::Ref<kit::NavigationController> PrefAppSettingsViewController::settingsNavigationController(
    PrefSettingsDelegate* delegate) {
  kit::Ref<PrefAppSettingsViewController> root(new PrefAppSettingsViewController(kNibName));
  root->setDelegate(delegate);
  root->setShowDoneButton(true);
  kit::Ref<kit::NavigationController> nav = kit::NavigationController::withRootViewController(root.get());
  nav->setModalPresentationStyle(kit::ViewController::ModalPresentationStyle::FormSheet);
  return nav;
}

PrefAppSettingsViewController::PrefAppSettingsViewController(std::string nibName)
    : kit::ViewController(std::move(nibName)) {
  // Each instance calls registerPrefSettingsKit as it is built, before its view or any cell file
  // is loaded.
  registerPrefSettingsKit();
}

PrefAppSettingsViewController::~PrefAppSettingsViewController() {
  // Cancels this screen's pending delayed requests, then detaches from everything that may still
  // point back at it: the table, the navigation controller it joined in viewWillAppear, and each
  // text field it took over. A pointer is cleared only while it still equals this, so a newer
  // owner keeps its link.
  kit::RunLoop::main().cancelPreviousPerformRequests(this);
  if (tableView_) {
    if (tableView_->dataSource() == this) tableView_->setDataSource(nullptr);
    if (tableView_->delegate() == this) tableView_->setDelegate(nullptr);
  }
  if (auto nav = navigationDelegateOf_.lock(); nav && nav->delegate() == this) nav->setDelegate(nullptr);
  for (auto& weak : textFields_) {
    if (auto field = weak.lock(); field && field->delegate() == this) field->setDelegate(nullptr);
  }
}

// ---- Properties

PrefSettingsReader* PrefAppSettingsViewController::settingsReader() {
  // Built lazily from file(). setFile drops the reader, so the next call parses the new file.
  if (!settingsReader_) settingsReader_ = kit::make<PrefSettingsReader>(file());
  return settingsReader_.get();
}

PrefSettingsStore* PrefAppSettingsViewController::settingsStore() {
  // Falls back to a user-defaults store on first use unless setSettingsStore supplied one; a store
  // set to null later is recreated here.
  if (!settingsStore_) settingsStore_ = kit::make<PrefSettingsStoreUserDefaults>();
  return settingsStore_.get();
}

void PrefAppSettingsViewController::setSettingsStore(kit::Ref<PrefSettingsStore> store) {
  settingsStore_ = std::move(store);
}

// An empty name means the root description, so file() never returns an empty string.
std::string PrefAppSettingsViewController::file() const { return file_.empty() ? std::string("Root") : file_; }

void PrefAppSettingsViewController::setFile(std::string file) {
  file_ = std::move(file);
  // Dropping the reader makes the next settingsReader call parse the new file. No reload happens
  // here; viewWillAppear reloads the table.
  settingsReader_ = nullptr;
}

void PrefAppSettingsViewController::setTableView(kit::TableView* table) {
  // The old table is unhooked only when a different table replaces it, and only where it still
  // points here; passing the same table again just reasserts both links.
  if (tableView_ && tableView_.get() != table) {
    if (tableView_->dataSource() == this) tableView_->setDataSource(nullptr);
    if (tableView_->delegate() == this) tableView_->setDelegate(nullptr);
  }
  tableView_ = table;
  if (table) {
    table->setDataSource(this);
    table->setDelegate(this);
  }
}

kit::ViewController* PrefAppSettingsViewController::valuesViewController() const {
  // Slot 0 is the values screen; it stays null until a multi-value row is first tapped.
  return viewList_.empty() ? nullptr : viewList_[0].viewController.get();
}

PrefAppSettingsViewController* PrefAppSettingsViewController::childPaneViewController() const {
  // Slot 1 is the child pane; kit::cast gives null when the slot is empty or holds another kind of
  // screen.
  return viewList_.size() < 2 ? nullptr : kit::cast<PrefAppSettingsViewController>(viewList_[1].viewController);
}

// ---- Life cycle

void PrefAppSettingsViewController::awakeFromNib() {
  kit::ViewController::awakeFromNib();
  // Defaults for a screen loaded from an interface file: credits footer on, Done button off.
  showCreditsFooter_ = true;
  showDoneButton_ = false;
}

void PrefAppSettingsViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  // Resets both cache slots to empty, so screens pushed before a view reload are built anew.
  viewList_ = {{kValuesViewName, nullptr}, {kChildViewName, nullptr}};
  if (kit::NavigationController* nav = navigationController()) nav->setToolbarHidden(false);
}

void PrefAppSettingsViewController::viewWillAppear(bool animated) {
  kit::ViewController::viewWillAppear(animated);
  kit::NavigationController* nav = navigationController();
  // The toolbar is hidden while this screen is shown.
  if (nav) nav->setToolbarHidden(true);
  if (tableView_) {
    // Reloads on every appearance, so values changed in a pushed values or child screen show on
    // return. It also refits the table to the view, undoing any shrink left by keyboardWillShow.
    tableView_->reloadData();
    tableView_->setFrame(view()->bounds());
  }
  // The right item is cleared first and added back only when showDoneButton_ is set, so a child
  // pane made with the flag off shows no Done button.
  navigationItem()->setRightBarButtonItem(nullptr);
  if (nav) {
    // Becomes the navigation delegate on each appearance and remembers the controller weakly, so
    // the destructor can detach only if it is still the delegate.
    nav->setDelegate(this);
    navigationDelegateOf_ = nav;
  }
  if (showDoneButton_) {
    // The button's handler holds the screen weakly, so a tap after the screen is gone does
    // nothing.
    kit::WeakRef<PrefAppSettingsViewController> weak(this);
    navigationItem()->setRightBarButtonItem(
        kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::Done, "dismiss:", [weak](kit::BarButtonItem&) {
          if (auto self = weak.lock()) self->dismiss();
        }));
  }
  if (title().empty()) setTitle(localizedInMainBundle("Settings"));
  // currentIndexPath_ marks the row that pushed the screen now being left. On an animated return
  // that row is selected without animation and then faded out. It is cleared in either case.
  if (currentIndexPath_) {
    if (animated && tableView_) {
      tableView_->selectRowAtIndexPath(currentIndexPath_, false, kit::TableView::ScrollPosition::None);
      tableView_->deselectRowAtIndexPath(*currentIndexPath_, true);
    }
    currentIndexPath_.reset();
  }
}

kit::Size PrefAppSettingsViewController::contentSizeForViewInPopover() const {
  auto* self = const_cast<PrefAppSettingsViewController*>(this);
  // view() is not const, hence the cast. The view is measured at a width of 320 with a height
  // limit of 2000.
  return self->view()->sizeThatFits({320, 2000});
}

void PrefAppSettingsViewController::viewDidAppear(bool animated) {
  kit::ViewController::viewDidAppear(animated);
  // Flashes the scroll indicators to show the table can scroll.
  if (tableView_) tableView_->flashScrollIndicators();
  auto& center = kit::NotificationCenter::defaultCenter();
  kit::WeakRef<PrefAppSettingsViewController> weak(this);
  // call() wraps a member function in an observer block that holds the screen weakly, so a
  // notification after the screen is gone is ignored.
  auto call = [weak](void (PrefAppSettingsViewController::*fn)()) {
    return [weak, fn](const kit::Notification&) {
      if (auto self = weak.lock()) ((*self).*fn)();
    };
  };
  // Background and foreground observers are added only where multitasking is supported. Entering
  // the background saves the store; returning schedules a reload so values changed outside the app
  // appear.
  if (kit::Device::currentDevice().isMultitaskingSupported()) {
    backgroundObserver_ = center.addObserver(kit::Application::kDidEnterBackgroundNotification, nullptr,
                                             call(&PrefAppSettingsViewController::synchronizeSettings));
    foregroundObserver_ = center.addObserver(kit::Application::kWillEnterForegroundNotification, nullptr,
                                             call(&PrefAppSettingsViewController::reload));
  }
  // The store is also saved when the app is about to terminate.
  terminateObserver_ = center.addObserver(kit::Application::kWillTerminateNotification, nullptr,
                                          call(&PrefAppSettingsViewController::synchronizeSettings));
  // The keyboard show and hide observers resize the table around the keyboard; both return early
  // unless this screen is on top.
  keyboardShowObserver_ = center.addObserver(kit::Application::kKeyboardWillShowNotification, nullptr,
                                             [weak](const kit::Notification& note) {
                                               if (auto self = weak.lock()) self->keyboardWillShow(note);
                                             });
  keyboardHideObserver_ = center.addObserver(kit::Application::kKeyboardWillHideNotification, nullptr,
                                             [weak](const kit::Notification& note) {
                                               if (auto self = weak.lock()) self->keyboardWillHide(note);
                                             });
}

void PrefAppSettingsViewController::viewWillDisappear(bool animated) {
  kit::ViewController::viewWillDisappear(animated);
  // Keyboard-show handling stops as soon as the screen starts to leave. The hide observer lives on
  // until viewDidDisappear, so the hide notification caused by the resign below can still reach
  // keyboardWillHide.
  keyboardShowObserver_.reset();
  if (currentFirstResponder_) currentFirstResponder_->resignFirstResponder();
}

void PrefAppSettingsViewController::viewDidDisappear(bool animated) {
  kit::ViewController::viewDidDisappear(animated);
  // The remaining observers are dropped once the screen is fully gone; viewDidAppear adds them
  // again.
  backgroundObserver_.reset();
  foregroundObserver_.reset();
  terminateObserver_.reset();
  keyboardHideObserver_.reset();
}

bool PrefAppSettingsViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  // The decision is left to PrefAutorotation for this screen.
  return PrefAutorotation::shouldAutorotate(this, o);
}

void PrefAppSettingsViewController::willShowViewController(kit::NavigationController&, kit::ViewController& controller,
                                                           bool) {
  // Pushing another settings screen or a values screen keeps the session open. Showing any other
  // screen in this navigation controller ends it through dismiss. openChildPane clears the
  // navigation delegate before pushing a registered screen, so that push does not land here.
  if (dynamic_cast<PrefAppSettingsViewController*>(&controller)) return;
  if (dynamic_cast<PrefSpecifierValuesViewController*>(&controller)) return;
  dismiss();
}

// ---- Actions

void PrefAppSettingsViewController::dismiss() {
  // keep holds the screen alive in case the delegate releases it inside
  // settingsViewControllerDidEnd.
  kit::Ref<PrefAppSettingsViewController> keep(this);
  if (currentFirstResponder_ && currentFirstResponder_->canResignFirstResponder()) {
    currentFirstResponder_->resignFirstResponder();
  }
  // Detaches from the navigation controller before telling the delegate. Screens shown while the
  // session closes then cannot reach willShowViewController and call dismiss again.
  if (kit::NavigationController* nav = navigationController(); nav && nav->delegate() == this) {
    nav->setDelegate(nullptr);
  }
  if (delegate_) delegate_->settingsViewControllerDidEnd(*this);
}

void PrefAppSettingsViewController::postChange(const std::string& key, kit::Ref<kit::Object> value) {
  // The user info maps the key to its new value, with Null standing in for no value. The sender is
  // the key as a string: key "volume" with 0.5 posts sender "volume" and {volume: 0.5}.
  kit::Ref<kit::MutableDictionary> info = kit::MutableDictionary::dictionary();
  info->setObject(value ? value : kit::Ref<kit::Object>(kit::Null::null()), key);
  kit::Ref<kit::String> sender = kit::str(key);
  kit::NotificationCenter::defaultCenter().postNotification(kAppSettingChanged, sender.get(), info);
}

void PrefAppSettingsViewController::toggledValue(kit::Control& sender) {
  // Only PrefSwitch senders are handled; any other control is ignored.
  auto* toggle = dynamic_cast<PrefSwitch*>(&sender);
  if (!toggle) return;
  std::string key = toggle->key();
  PrefSpecifier* specifier = settingsReader()->specifierForKey(key);
  kit::Object* stored = nullptr;
  // The specifier's own true or false value is stored when it defines one; otherwise a plain bool
  // is stored. postChange sends what the store then reports for the key, so listeners see the
  // stored form.
  if (specifier) stored = toggle->isOn() ? specifier->trueValue() : specifier->falseValue();
  if (stored) {
    settingsStore()->setObject(stored, key);
  } else {
    settingsStore()->setBool(toggle->isOn(), key);
  }
  postChange(key, settingsStore()->objectForKey(key));
}

void PrefAppSettingsViewController::sliderChangedValue(kit::Control& sender) {
  auto* slider = dynamic_cast<PrefSlider*>(&sender);
  if (!slider) return;
  // The slider's value is narrowed to float, then both stored and posted as that float.
  float value = static_cast<float>(slider->value());
  settingsStore()->setFloat(value, slider->key());
  postChange(slider->key(), kit::Number::numberWithFloat(value));
}

void PrefAppSettingsViewController::synchronizeSettings() { settingsStore()->synchronize(); }

void PrefAppSettingsViewController::reload() {
  kit::WeakRef<PrefAppSettingsViewController> weak(this);
  // Queues a table reload on the main run loop after kReloadDelay under the name "reload". The
  // destructor and keyboardWillShow cancel requests still pending for this screen.
  kit::RunLoop::main().performAfterDelay(this, "reload", nullptr, kReloadDelay, [weak] {
    auto self = weak.lock();
    if (self && self->tableView_) self->tableView_->reloadData();
  });
}

void PrefAppSettingsViewController::scrollToOldPosition() {
  // Scrolls back to the row that was topmost when editing began. A saved row no longer in the
  // table (row 5 of a section now holding 3 rows) is skipped rather than scrolled to.
  if (!tableView_ || !topmostRow_) return;
  kit::IndexPath p = *topmostRow_;
  if (p.section >= tableView_->numberOfSections() || p.row >= tableView_->numberOfRowsInSection(p.section)) return;
  tableView_->scrollToRowAtIndexPath(p, kit::TableView::ScrollPosition::Top, true);
}

// ---- Table data

long PrefAppSettingsViewController::numberOfSectionsInTableView(kit::TableView&) {
  // Section and row counts come straight from the reader, which reflects the current file.
  return settingsReader()->numberOfSections();
}

long PrefAppSettingsViewController::tableViewNumberOfRowsInSection(kit::TableView&, long section) {
  return settingsReader()->numberOfRowsForSection(section);
}

double PrefAppSettingsViewController::tableViewHeightForRowAtIndexPath(kit::TableView& tableView,
                                                                       const kit::IndexPath& indexPath) {
  PrefSpecifier* specifier = settingsReader()->specifierForIndexPath(indexPath);
  // Custom-view rows take their height from the delegate. A negative height is clamped to 0, and a
  // missing delegate or missing answer also gives 0, which hides the row. Every other row uses the
  // table's standard height.
  if (specifier && specifier->type() == kPrefCustomViewSpecifier) {
    std::optional<double> h = delegate_ ? delegate_->tableViewHeightForSpecifier(tableView, *specifier) : std::nullopt;
    return h ? std::max(0.0, *h) : 0;
  }
  return tableView.rowHeight();
}

std::string PrefAppSettingsViewController::tableViewTitleForHeaderInSection(kit::TableView&, long section) {
  return settingsReader()->titleForSection(section);
}

kit::Ref<kit::View> PrefAppSettingsViewController::tableViewViewForHeaderInSection(kit::TableView& tableView,
                                                                                   long section) {
  if (!delegate_) return nullptr;
  // Header views come only from the delegate, looked up by the section's key.
  return delegate_->tableViewViewForHeaderForKey(tableView, settingsReader()->keyForSection(section));
}

double PrefAppSettingsViewController::tableViewHeightForHeaderInSection(kit::TableView& tableView, long section) {
  // A delegate header view with a nonzero height wins. A zero or missing height falls through to
  // measuring the title.
  if (delegate_) {
    std::string key = settingsReader()->keyForSection(section);
    if (delegate_->tableViewViewForHeaderForKey(tableView, key)) {
      std::optional<double> h = delegate_->tableViewHeightForHeaderForKey(tableView, key);
      if (h && *h != 0) return *h;
    }
  }
  std::string title = settingsReader()->titleForSection(section);
  // An untitled section gets no header space.
  if (title.empty()) return 0;
  // The title is measured in the bold label font at the table width less 38, never below 0, and 15
  // is added. A 320-wide table measures at 282.
  double width = std::max(0.0, tableView.bounds().width() - 38);
  return kit::TextMeasurement::sizeOfText(title, kit::Font::boldSystemFont(kit::Font::labelFontSize()), width).height + 15;
}

std::string PrefAppSettingsViewController::tableViewTitleForFooterInSection(kit::TableView&, long section) {
  PrefSettingsReader* reader = settingsReader();
  std::string footer = reader->footerTextForSection(section);
  // Only the last section carries the credits footer, and only while showCreditsFooter_ is set
  // (child panes turn it off). It follows any footer text of that section after two line breaks.
  if (showCreditsFooter_ && section == reader->numberOfSections() - 1) {
    return footer.empty() ? std::string(kCreditsFooter) : footer + "\n\n" + kCreditsFooter;
  }
  return footer;
}

kit::Ref<kit::TableViewCell> PrefAppSettingsViewController::cellFromInterfaceFile(const std::string& name,
                                                                                  kit::TableView& tableView,
                                                                                  const std::string& reuseIdentifier,
                                                                                  bool* created) {
  *created = false;
  if (kit::Ref<kit::TableViewCell> reused = tableView.dequeueReusableCellWithIdentifier(reuseIdentifier)) return reused;
  *created = true;
  // The file is loaded with this screen as its owner.
  for (const auto& object : kit::InterfaceFile::load(name, this)) {
    if (auto* cell = dynamic_cast<kit::TableViewCell*>(object.get())) return cell;
    break;  // the cell is the file's first object
  }
  return nullptr;
}

kit::Ref<kit::TableViewCell> PrefAppSettingsViewController::tableViewCellForRowAtIndexPath(
    kit::TableView& tableView, const kit::IndexPath& indexPath) {
  PrefSpecifier* specifier = settingsReader()->specifierForIndexPath(indexPath);
  // A row the reader cannot describe still gets a plain empty cell, since the table needs a cell
  // for every row.
  if (!specifier) return kit::TableViewCell::cell(kit::TableViewCell::Style::Default);
  std::string type = specifier->type();
  std::string key = specifier->key();
  // Rows without a key read nothing from the store. storedOrDefault prefers the stored value, then
  // the specifier's default, and may still be null.
  kit::Ref<kit::Object> stored = key.empty() ? nullptr : settingsStore()->objectForKey(key);
  kit::Object* storedOrDefault = stored ? stored.get() : specifier->defaultValue();
  // Control targets below hold the screen weakly, so a reused cell outliving the screen calls
  // nothing.
  kit::WeakRef<PrefAppSettingsViewController> weak(this);

  // When the delegate returns no cell for a custom row, the row falls through to the plain cell at
  // the end.
  if (type == kPrefCustomViewSpecifier && delegate_) {
    if (kit::Ref<kit::TableViewCell> cell = delegate_->tableViewCellForSpecifier(tableView, *specifier)) return cell;
  }

  if (type == kPSToggleSwitchSpecifier) {
    bool created = false;
    kit::Ref<kit::TableViewCell> made =
        cellFromInterfaceFile("PrefPSToggleSwitchSpecifierViewCell", tableView, type, &created);
    // A cell from the file or the queue that is not a switch cell is replaced by a fresh one.
    kit::Ref<PrefPSToggleSwitchSpecifierViewCell> cell(kit::cast<PrefPSToggleSwitchSpecifierViewCell>(made));
    if (!cell) cell = kit::make<PrefPSToggleSwitchSpecifierViewCell>();
    cell->label()->setText(specifier->title());
    bool on;
    // A stored value equal to the specifier's true or false value decides directly. Any other
    // stored value is read as a bool by pref_value::boolOf. With nothing stored, the default bool
    // applies.
    if (stored) {
      if (kit::isEqual(stored.get(), specifier->trueValue())) {
        on = true;
      } else if (kit::isEqual(stored.get(), specifier->falseValue())) {
        on = false;
      } else {
        on = pref_value::boolOf(stored.get());
      }
    } else {
      on = specifier->defaultBoolValue();
    }
    cell->toggle()->setOn(on);
    cell->toggle()->setKey(key);
    // The handler finds the specifier again through the switch's key, so a reused cell acts for
    // the row it now shows.
    cell->toggle()->addTarget("toggledValue:", kit::Control::ValueChanged, [weak](kit::Control& sender) {
      if (auto self = weak.lock()) self->toggledValue(sender);
    });
    return cell;
  }

  // These five types share the title/detail cell, reused under their own type as the identifier.
  if (type == kPSMultiValueSpecifier || type == kPSTitleValueSpecifier || type == kPSChildPaneSpecifier ||
      type == kPrefOpenURLSpecifier || type == kPrefMailComposeSpecifier) {
    kit::Ref<kit::TableViewCell> reused = tableView.dequeueReusableCellWithIdentifier(type);
    kit::Ref<PrefPSTitleValueSpecifierViewCell> cell(kit::cast<PrefPSTitleValueSpecifierViewCell>(reused));
    if (!cell) cell = kit::make<PrefPSTitleValueSpecifierViewCell>(type);
    cell->textLabel()->setText(specifier->title());
    std::string detail;
    // Multi-value rows show the title that matches the current value, or blank when none matches.
    if (type == kPSMultiValueSpecifier) {
      detail = specifier->titleForCurrentValue(storedOrDefault).value_or("");
    } else if (type == kPSTitleValueSpecifier) {
      // A title-value row with Values or Titles maps its value to a title, as a multi-value row
      // does. Without them it shows the value's description, or blank when there is neither a
      // stored nor a default value.
      bool hasList = specifier->specifierDict()->objectForKey("Values") || specifier->specifierDict()->objectForKey("Titles");
      if (hasList) {
        detail = specifier->titleForCurrentValue(storedOrDefault).value_or("");
      } else if (storedOrDefault) {
        detail = storedOrDefault->description();
      }
    } else if (type == kPrefOpenURLSpecifier || type == kPrefMailComposeSpecifier) {
      // Open-URL and mail rows show the default string as their detail text.
      detail = specifier->defaultStringValue();
    }
    cell->detailTextLabel()->setText(detail);
    // Title-value rows are read-only: no disclosure arrow and no touches. The other types act on a
    // tap, so they get the arrow.
    if (type == kPSTitleValueSpecifier) {
      cell->setAccessoryType(kit::TableViewCell::AccessoryType::None);
      cell->setUserInteractionEnabled(false);
    } else {
      cell->setAccessoryType(kit::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    cell->setNeedsLayout();
    return cell;
  }

  if (type == kPSTextFieldSpecifier) {
    bool created = false;
    kit::Ref<kit::TableViewCell> made =
        cellFromInterfaceFile("PrefPSTextFieldSpecifierViewCell", tableView, type, &created);
    kit::Ref<PrefPSTextFieldSpecifierViewCell> cell(kit::cast<PrefPSTextFieldSpecifierViewCell>(made));
    if (!cell) {
      cell = kit::make<PrefPSTextFieldSpecifierViewCell>();
      created = true;
    }
    // Alignment, return key and accessory are set only on a newly made cell; a reused cell keeps
    // what it already has.
    if (created) {
      cell->textField()->setTextAlignment(kit::TextAlignment::Left);
      cell->textField()->setReturnKeyType(kit::ReturnKeyType::Done);
      cell->setAccessoryType(kit::TableViewCell::AccessoryType::None);
    }
    cell->label()->setText(specifier->title());
    PrefTextField* field = cell->textField();
    // A stored string is shown as it is, any other stored value by its description, and with
    // nothing stored the default string.
    if (auto* s = dynamic_cast<kit::String*>(stored.get())) {
      field->setText(s->str());
    } else if (stored) {
      field->setText(stored->description());
    } else {
      field->setText(specifier->defaultStringValue());
    }
    field->setKey(key);
    // The field is added to textFields_ only the first time this screen becomes its delegate, so
    // reuse adds no duplicate. The destructor walks this list to detach.
    if (field->delegate() != this) {
      field->setDelegate(this);
      textFields_.emplace_back(field);
    }
    // Typing alone stores nothing; the value is stored when editing ends.
    field->addTarget("_textChanged:", kit::Control::EditingChanged, [](kit::Control&) {});
    // Input traits are set on every pass, since a reused field may have served a row with other
    // traits.
    field->setSecureTextEntry(specifier->isSecure());
    field->setKeyboardType(specifier->keyboardType());
    field->setAutocapitalizationType(specifier->autocapitalizationType());
    field->setAutocorrectionType(specifier->autoCorrectionType());
    cell->setNeedsLayout();
    return cell;
  }

  if (type == kPSSliderSpecifier) {
    bool created = false;
    kit::Ref<kit::TableViewCell> made = cellFromInterfaceFile("PrefPSSliderSpecifierViewCell", tableView, type, &created);
    kit::Ref<PrefPSSliderSpecifierViewCell> cell(kit::cast<PrefPSSliderSpecifierViewCell>(made));
    if (!cell) cell = kit::make<PrefPSSliderSpecifierViewCell>();
    // The picture of the file beside the description; none when it is missing or no picture.
    auto imageNamed = [this](const std::string& name) -> kit::Ref<kit::Image> {
      if (name.empty()) return nullptr;
      // Image names are resolved to paths by the reader, relative to the settings files.
      return kit::Image::imageWithContentsOfFile(settingsReader()->pathForImageNamed(name));
    };
    cell->minImage()->setImage(imageNamed(specifier->minimumValueImage()));
    cell->maxImage()->setImage(imageNamed(specifier->maximumValueImage()));
    PrefSlider* slider = cell->slider();
    // Range and value come from the specifier on every pass, since a reused cell may have shown
    // another row.
    slider->setMinimumValue(specifier->minimumValue());
    slider->setMaximumValue(specifier->maximumValue());
    slider->setValue(pref_value::floatOf(storedOrDefault));
    slider->setKey(key);
    slider->addTarget("sliderChangedValue:", kit::Control::ValueChanged, [weak](kit::Control& sender) {
      if (auto self = weak.lock()) self->sliderChangedValue(sender);
    });
    cell->setNeedsLayout();
    return cell;
  }

  // Any other type, including buttons and custom rows the delegate did not supply, gets a plain
  // cell reused under its type.
  kit::Ref<kit::TableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(type);
  if (!cell) cell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default, type);
  // In the type of the screen's other rows, not the larger one of a plain cell.
  cell->textLabel()->setFont(kit::Font::boldSystemFont(kit::Font::labelFontSize()));
  cell->textLabel()->setText(specifier->title());
  // Button rows keep their title left-aligned.
  if (type == kPrefButtonSpecifier) cell->textLabel()->setTextAlignment(kit::TextAlignment::Left);
  return cell;
}

std::optional<kit::IndexPath> PrefAppSettingsViewController::tableViewWillSelectRowAtIndexPath(
    kit::TableView&, const kit::IndexPath& indexPath) {
  PrefSpecifier* specifier = settingsReader()->specifierForIndexPath(indexPath);
  // Switch rows cannot be selected; a tap goes to the switch itself.
  if (specifier && specifier->type() == kPSToggleSwitchSpecifier) return std::nullopt;
  return indexPath;
}

void PrefAppSettingsViewController::tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                                                     const kit::IndexPath& indexPath) {
  // keep holds the screen through the branches below, which may push, present or call out to
  // registered classes.
  kit::Ref<PrefAppSettingsViewController> keep(this);
  kit::Ref<PrefSpecifier> specifier(settingsReader()->specifierForIndexPath(indexPath));
  if (!specifier) {
    tableView.deselectRowAtIndexPath(indexPath, false);
    return;
  }
  std::string type = specifier->type();

  if (type == kPSToggleSwitchSpecifier || type == kPSSliderSpecifier) {
    tableView.deselectRowAtIndexPath(indexPath, false);
  } else if (type == kPSMultiValueSpecifier) {
    // viewList_ is refilled if it is still empty, as it is before viewDidLoad, so that index 0
    // exists.
    if (viewList_.empty()) viewList_ = {{kValuesViewName, nullptr}, {kChildViewName, nullptr}};
    kit::Ref<PrefSpecifierValuesViewController> values(
        kit::cast<PrefSpecifierValuesViewController>(viewList_[0].viewController));
    if (!values) {
      values = kit::make<PrefSpecifierValuesViewController>(kValuesViewName);
      viewList_[0].viewController = values;
    }
    // The values screen shares this screen's reader and store. The reader field is already filled,
    // because settingsReader() ran above.
    values->setCurrentSpecifier(specifier);
    values->setSettingsReader(settingsReader_);
    values->setSettingsStore(settingsStore_ ? settingsStore_ : kit::Ref<PrefSettingsStore>(settingsStore()));
    // The row is remembered so viewWillAppear can fade its selection on return.
    currentIndexPath_ = indexPath;
    if (kit::NavigationController* nav = navigationController()) nav->pushViewController(values.get(), true);
  } else if (type == kPSTextFieldSpecifier) {
    // Tapping a text-field row moves focus to its field. If the row's cell is not a text-field
    // cell, nothing happens.
    auto* cell = dynamic_cast<PrefPSTextFieldSpecifierViewCell*>(tableView.cellForRowAtIndexPath(indexPath));
    if (cell) cell->textField()->becomeFirstResponder();
  } else if (type == kPSChildPaneSpecifier) {
    openChildPane(*specifier, indexPath);
  } else if (type == kPrefOpenURLSpecifier) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The URL comes from the specifier's file entry; a string that makes no URL is ignored.
    kit::Ref<kit::URL> url = kit::URL::URLWithString(specifier->file());
    if (url) kit::Application::sharedApplication()->openURLInSystem(url.get());
  } else if (type == kPrefButtonSpecifier) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    runButton(*specifier);
  } else if (type == kPrefMailComposeSpecifier) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    composeMail(*specifier);
  } else {
    // Any other type only has its selection cleared.
    tableView.deselectRowAtIndexPath(indexPath, false);
  }
}

void PrefAppSettingsViewController::openChildPane(PrefSpecifier& specifier, const kit::IndexPath& indexPath) {
  kit::NavigationController* nav = navigationController();
  // A pane naming a view-controller class is built through the class registry. With no selector,
  // or "init", it is created plainly. Otherwise the first registered function among
  // functionNamesFor(selector) is called with the file and key strings.
  std::string cls = specifier.viewControllerClass();
  if (!cls.empty()) {
    auto& registry = kit::ClassRegistry::shared();
    kit::Ref<kit::Object> made;
    std::string selector = specifier.viewControllerSelector();
    if (selector.empty() || selector == "init") {
      made = registry.create(cls);
    } else {
      kit::Ref<kit::String> file = kit::str(specifier.file());
      kit::Ref<kit::String> key = kit::str(specifier.key());
      for (const std::string& name : functionNamesFor(selector)) {
        // The first name the class answers to is called and the search stops there, even when the
        // call returns nothing.
        if (!registry.respondsToClassFunction(cls, name)) continue;
        if (auto result = registry.callClassFunction(cls, name, {file.get(), key.get()})) made = *result;
        break;
      }
    }
    // A result that is not a view controller falls through to the file-based pane below.
    if (kit::Ref<kit::ViewController> screen = kit::cast<kit::ViewController>(made)) {
      // The screen receives the delegate and store only if it declares that it accepts them.
      if (auto* wantsDelegate = dynamic_cast<PrefAcceptsSettingsDelegate*>(screen.get())) {
        wantsDelegate->setDelegate(delegate_);
      }
      if (auto* wantsStore = dynamic_cast<PrefAcceptsSettingsStore*>(screen.get())) {
        wantsStore->setSettingsStore(settingsStore());
      }
      if (nav) {
        // A screen of its own must not end the settings when it shows.
        nav->setDelegate(nullptr);
        nav->pushViewController(screen.get(), true);
      }
      return;
    }
    // No such class (or it made no screen): as if the row named none.
  }
  // A pane naming a file opens another instance of this class on that file. The slot-1 screen is
  // reused, and its store, delegate, file, title and footer are reset on every tap.
  if (!specifier.file().empty()) {
    // The check on the size of viewList_ makes sure slot 1 exists before it is indexed.
    if (viewList_.size() < 2) viewList_ = {{kValuesViewName, nullptr}, {kChildViewName, nullptr}};
    kit::Ref<PrefAppSettingsViewController> child(kit::cast<PrefAppSettingsViewController>(viewList_[1].viewController));
    if (!child) {
      child = kit::make<PrefAppSettingsViewController>(kChildViewName);
      // The Done button is turned off only when the pane is first made; viewWillAppear reads the
      // flag.
      child->setShowDoneButton(false);
      viewList_[1].viewController = child;
    }
    child->setSettingsStore(settingsStore());
    child->setDelegate(delegate_);
    child->setFile(specifier.file());
    child->setTitle(specifier.title());
    child->setShowCreditsFooter(false);
    currentIndexPath_ = indexPath;
    if (nav) nav->pushViewController(child.get(), true);
    return;
  }
  // A child pane with neither a usable class nor a file only has its selection cleared.
  if (tableView_) tableView_->deselectRowAtIndexPath(indexPath, true);
}

void PrefAppSettingsViewController::runButton(PrefSpecifier& specifier) {
  auto& registry = kit::ClassRegistry::shared();
  std::string cls = specifier.buttonClass();
  std::string action = specifier.buttonAction();
  // A row missing its class or its action does nothing.
  if (cls.empty() || action.empty()) return;
  kit::Ref<kit::String> key = kit::str(specifier.key());
  // Calls the first function the class answers to among the action's names, passing this screen
  // and the key. A class answering none of the names does nothing.
  for (const std::string& name : functionNamesFor(action)) {
    if (!registry.respondsToClassFunction(cls, name)) continue;
    registry.callClassFunction(cls, name, {this, key.get()});
    return;
  }
}

void PrefAppSettingsViewController::composeMail(PrefSpecifier& specifier) {
  // Without mail set up on the device, an alert is shown and no composer is made.
  if (!kit::MailComposeViewController::canSendMail()) {
    kit::Ref<kit::AlertView> alert(new kit::AlertView(
        localizedInMainBundle("Mail not configured"),
        localizedInMainBundle("This device is not configured for sending Email. Please configure the Mail settings "
                              "in the Settings app."),
        nullptr, localizedInMainBundle("OK")));
    alert->show();
    return;
  }
  kit::Ref<kit::MailComposeViewController> composer(new kit::MailComposeViewController());
  kit::Dictionary* dict = specifier.specifierDict();
  // The subject is set only when the description has one, and it is localized through the
  // specifier.
  if (dict->objectForKey("PrefMailComposeSubject")) {
    composer->setSubject(specifier.localizedObjectForKey("PrefMailComposeSubject"));
  }
  // Each recipient list keeps only its string entries, as stringsOf returns them.
  if (kit::Object* to = dict->objectForKey("PrefMailComposeToRecipents")) composer->setToRecipients(stringsOf(to));
  if (kit::Object* cc = dict->objectForKey("PrefMailComposeCcRecipents")) composer->setCcRecipients(stringsOf(cc));
  if (kit::Object* bcc = dict->objectForKey("PrefMailComposeBccRecipents")) composer->setBccRecipients(stringsOf(bcc));

  // The description's own body (or the delegate's) stays ahead of the version lines.
  std::string body;
  if (dict->objectForKey("PrefMailComposeBody")) body = specifier.localizedObjectForKey("PrefMailComposeBody");
  // A body returned by the delegate replaces the description's body entirely.
  if (delegate_) {
    if (std::optional<std::string> b = delegate_->mailComposeBody()) body = *b;
  }
  bool isHTML = false;
  // The HTML flag is read from a number or a string entry; any other type leaves it false.
  if (auto* n = dynamic_cast<kit::Number*>(dict->objectForKey("PrefMailComposeBodyIsHTML"))) isHTML = n->boolValue();
  if (auto* s = dynamic_cast<kit::String*>(dict->objectForKey("PrefMailComposeBodyIsHTML"))) isHTML = s->boolValue();
  std::string version;
  // The version comes from the main bundle's info dictionary and is left empty when the entry is
  // absent.
  if (kit::Object* v = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(kit::Bundle::kVersionKey)) {
    version = v->description();
  }
  std::string versionText =
      "\n\n\nTolva Version : " + version + "\nSystem Version : " + kit::Device::currentDevice().systemVersion() + "\n";
  // Without a body there is nothing to mark up: the mail goes as plain text, lines and all.
  const bool html = isHTML && !body.empty();
  // With HTML on, only the version lines have their line feeds turned into <br>; the body is used
  // exactly as given.
  composer->setMessageBody(body + (html ? htmlLines(versionText) : versionText), html);

  // The delegate may choose the presenting screen, and this screen is used otherwise. The composer
  // reports to that presenter when it handles mail results; otherwise it reports to this screen,
  // whose handler just closes the composer.
  kit::ViewController* presenter = delegate_ ? delegate_->viewControllerForMailComposeView() : nullptr;
  if (!presenter) presenter = this;
  auto* composeDelegate = dynamic_cast<kit::MailComposeViewControllerDelegate*>(presenter);
  composer->setMailComposeDelegate(composeDelegate ? composeDelegate : this);
  composer->setModalPresentationStyle(kit::ViewController::ModalPresentationStyle::FormSheet);
  presenter->presentViewController(composer.get(), true);
}

void PrefAppSettingsViewController::mailComposeControllerDidFinish(kit::MailComposeViewController& controller,
                                                                   kit::MailComposeResult, kit::Error*) {
  // Closes the composer whatever the result was.
  controller.dismissViewControllerAnimated(true);
}

// ---- Text editing

bool PrefAppSettingsViewController::textFieldShouldBeginEditing(kit::TextField& field) {
  // Each edit starts left-aligned. The field is recorded as the responder early, so
  // keyboardWillShow can find its cell.
  field.setTextAlignment(kit::TextAlignment::Left);
  currentFirstResponder_ = &field;
  return true;
}

void PrefAppSettingsViewController::textFieldDidBeginEditing(kit::TextField& field) {
  currentFirstResponder_ = &field;
  // The topmost visible row is saved for scrollToOldPosition. With no visible rows (no table, or
  // an empty one) it saves row 0 of section 0 and ends editing at once.
  std::vector<kit::IndexPath> visible = tableView_ ? tableView_->indexPathsForVisibleRows() : std::vector<kit::IndexPath>{};
  if (!visible.empty()) {
    topmostRow_ = visible.front();
  } else {
    topmostRow_ = kit::IndexPath{0, 0};
    field.resignFirstResponder();
  }
}

void PrefAppSettingsViewController::textFieldDidEndEditing(kit::TextField& field) {
  kit::Ref<PrefAppSettingsViewController> keep(this);
  // The responder is cleared first, so later keyboard notifications find no field to scroll to.
  currentFirstResponder_ = nullptr;
  auto* prefField = dynamic_cast<PrefTextField*>(&field);
  // Only PrefTextField carries a key, so other fields are not stored.
  if (!prefField) return;
  // A line break or NUL (pasted in) would end up in headers and files that
  // cannot carry it: the text is refused and the stored value shown again.
  if (field.text().find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    // The stored value is shown again if it is a string; anything else empties the field.
    kit::Ref<kit::Object> stored = settingsStore()->objectForKey(prefField->key());
    auto* storedText = kit::cast<kit::String>(stored.get());
    field.setText(storedText ? storedText->str() : std::string());
    return;
  }
  kit::Ref<kit::String> text = kit::str(field.text());
  // Any other end of editing stores the whole text as a string and posts it, even when the text
  // did not change.
  settingsStore()->setObject(text, prefField->key());
  postChange(prefField->key(), text);
}

bool PrefAppSettingsViewController::textFieldShouldReturn(kit::TextField& field) {
  // Resigning ends editing, and textFieldDidEndEditing then stores the value.
  field.resignFirstResponder();
  return true;
}

// ---- Keyboard

bool PrefAppSettingsViewController::isTopScreen() {
  // Only the screen on top of the navigation stack reacts to the keyboard, so screens lower in the
  // stack leave their tables alone.
  kit::NavigationController* nav = navigationController();
  return nav && nav->topViewController() == this;
}

void PrefAppSettingsViewController::keyboardWillShow(const kit::Notification& note) {
  if (!isTopScreen() || !tableView_) return;
  kit::Dictionary* info = note.userInfo();
  // The keyboard's end frame comes from the user info; a notification without one is ignored.
  auto* frameValue = info ? dynamic_cast<kit::GeometryValue*>(info->objectForKey(kit::Application::kKeyboardFrameEndUserInfoKey)) : nullptr;
  if (!frameValue) return;
  kit::Rect keyboard = frameValue->rectValue();
  kit::Window* window = view()->window();
  if (!window) return;
  // kit's keyboard frame and window share one coordinate space in every
  // orientation, so no axes need swapping here.
  kit::Rect windowBounds = window->bounds();
  kit::Rect table = tableView_->convertRectToView(tableView_->bounds(), nullptr);
  // overlap is how far the keyboard reaches above the table's bottom edge. A 480-tall window, a
  // table ending at 460 and a 216 keyboard give 196, so a 460-tall table shrinks to 264. An
  // overlap of 0 or less leaves the frame as it is.
  double overlap = keyboard.height() - (windowBounds.maxY() - table.maxY());
  if (overlap > 0) {
    kit::Rect f = tableView_->frame();
    tableView_->setFrame({f.x(), f.y(), f.width(), std::max(0.0, f.height() - overlap)});
  }
  // Any request this screen queued with performAfterDelay, such as a pending reload, is cancelled
  // here.
  kit::RunLoop::main().cancelPreviousPerformRequests(this);
  // The row of the field being edited is scrolled to the middle of the shrunk table; a field
  // outside any cell is skipped.
  if (kit::TableViewCell* cell = enclosingCell(currentFirstResponder_.get())) {
    if (std::optional<kit::IndexPath> p = tableView_->indexPathForCell(cell)) {
      tableView_->scrollToRowAtIndexPath(*p, kit::TableView::ScrollPosition::Middle, true);
    }
  }
}

void PrefAppSettingsViewController::keyboardWillHide(const kit::Notification&) {
  if (!isTopScreen() || !tableView_) return;
  // Restores the table to the view's full bounds, undoing the shrink from keyboardWillShow.
  tableView_->setFrame(view()->bounds());
}

}  // namespace tolva
