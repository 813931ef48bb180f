/*
 * A two-row form asking for a user name and password for a page's request. When it appears it
 * fills the fields from the password database's saved login for the site of urlStr_. Login reads
 * both fields, closes the form and then asks the page to load the URL again with them, while
 * Cancel only closes. The footer shows the URL, and the two text fields are made once and moved
 * into whichever cell is built for their row.
 */
#include "data/VeskAuthenticationTableViewController.h"

#include "common/FormTextField.h"
#include "common/LocalizedText.h"
#include "data/VeskPagePasswordDatabase.h"
#include "kit/foundation/String.h"
#include "kit/foundation/URL.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Window.h"
#include "settings/PrefAutorotation.h"

namespace tolva {
namespace {

// Empty when the dictionary is null or has no string under the key.
std::string textOf(const kit::Dictionary* fields, const char* key) {
  auto* v = fields ? fields->get<kit::String>(key) : nullptr;
  return v ? v->str() : std::string();
}

}  // namespace

VeskAuthenticationTableViewController::VeskAuthenticationTableViewController(kit::TableView::Style style)
    : kit::TableViewController(style) {
  setTitle(LocalizedText::localized("Authentication"));
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::withTitle(LocalizedText::localized("Login"), kit::BarButtonItem::Style::Done, "onSave:",
                                    [this](kit::BarButtonItem& b) { onSave(&b); }));
  navigationItem()->setLeftBarButtonItem(
      kit::BarButtonItem::withTitle(LocalizedText::localized("Cancel"), kit::BarButtonItem::Style::Bordered,
                                    "onCancel:", [this](kit::BarButtonItem& b) { onCancel(&b); }));
}

// The fields can be held outside this controller, by the cells they sit in, so they stop calling
// back into it.
VeskAuthenticationTableViewController::~VeskAuthenticationTableViewController() {
  if (userField_) userField_->setDelegate(nullptr);
  if (passwordField_) passwordField_->setDelegate(nullptr);
}

void VeskAuthenticationTableViewController::setVeskWebView(VeskPageTarget* page) {
  // Kept as a kit::Object reference so the page is held; a page that is not a kit::Object leaves
  // no page set.
  veskWebView_ = dynamic_cast<kit::Object*>(page);
}

// ---- Buttons

void VeskAuthenticationTableViewController::close() {
  // Shown in a popover, the form dismisses that; otherwise it dismisses its navigation controller,
  // or itself when it has none.
  if (kit::Ref<kit::PopoverController> popover = pop_.lock()) {
    popover->dismissPopoverAnimated(true);
    return;
  }
  kit::ViewController* presented = navigationController() ? static_cast<kit::ViewController*>(navigationController())
                                                          : static_cast<kit::ViewController*>(this);
  presented->dismissViewControllerAnimated(true);
}

void VeskAuthenticationTableViewController::onCancel(kit::Object*) {
  // Dismissal can drop the last reference to this controller, which must live until the call
  // returns.
  kit::Ref<VeskAuthenticationTableViewController> keep(this);
  close();
}

void VeskAuthenticationTableViewController::onSave(kit::Object*) {
  kit::Ref<VeskAuthenticationTableViewController> keep(this);
  const std::string user = userField_ ? userField_->text() : std::string();
  const std::string password = passwordField_ ? passwordField_->text() : std::string();
  // Either field empty: an alert, and the form stays open.
  if (user.empty() || password.empty()) {
    kit::Ref<kit::AlertView> alert(new kit::AlertView("", LocalizedText::localized("Invalid input."), nullptr,
                                                      LocalizedText::localized("Cancel")));
    alert->show();
    return;
  }
  // Closing lets go of the page and the URL: take them first.
  kit::Ref<kit::Object> keepPage = veskWebView_;
  VeskPageTarget* page = veskWebView();
  const std::string url = urlStr_;
  close();
  // Runs after closing, on the held page and copied URL.
  if (page) page->loadRequest(url, user, password);
}

// Return in either field acts as Login; false keeps the field from handling it further.
bool VeskAuthenticationTableViewController::textFieldShouldReturn(kit::TextField&) {
  onSave(nullptr);
  return false;
}

// ---- Appearance

void VeskAuthenticationTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  if (isHiddenOnlyWithItsWindow()) return;  // behind the lock it keeps its page and typing
  VeskPagePasswordDatabase* store = VeskPagePasswordDatabase::sharedInstance();
  kit::Ref<kit::URL> url = kit::URL::URLWithString(urlStr_);
  // With no parsable URL or no saved login, the saved values stay as they were; viewDidDisappear
  // clears them, so a new showing starts empty.
  if (kit::Ref<kit::MutableDictionary> saved = url ? store->retrieveByURL(store->savedSiteFor(*url)) : nullptr) {
    savedPassword_ = textOf(saved.get(), "password");
    savedId_ = textOf(saved.get(), "login");
  }
  if (userField_) userField_->setText(savedId_);
  if (passwordField_) passwordField_->setText(savedPassword_);
}

void VeskAuthenticationTableViewController::viewDidDisappear(bool animated) {
  kit::TableViewController::viewDidDisappear(animated);
  if (isHiddenOnlyWithItsWindow()) return;  // behind the lock it keeps its page and typing
  // Clears the page, URL and saved login; the password field is emptied, while the user field is
  // refilled on the next appearance.
  urlStr_.clear();
  veskWebView_ = nullptr;
  savedPassword_.clear();
  savedId_.clear();
  if (passwordField_) passwordField_->setText(std::string());
}

bool VeskAuthenticationTableViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation orientation) {
  return PrefAutorotation::shouldAutorotate(this, orientation);
}

// ---- Table

long VeskAuthenticationTableViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

long VeskAuthenticationTableViewController::tableViewNumberOfRowsInSection(kit::TableView&, long) { return 2; }

std::string VeskAuthenticationTableViewController::tableViewTitleForFooterInSection(kit::TableView&, long) {
  return urlStr_;
}

std::optional<kit::IndexPath> VeskAuthenticationTableViewController::tableViewWillSelectRowAtIndexPath(
    kit::TableView&, const kit::IndexPath&) {
  // Rows cannot be selected; the fields take the touches.
  return std::nullopt;
}

// Any row other than 0 gets the password field. A field is made once and then reused; a pad device
// gets a wider frame.
kit::TextField* VeskAuthenticationTableViewController::fieldForRow(long row) {
  kit::Ref<kit::TextField>& field = row == 0 ? userField_ : passwordField_;
  if (field) return field.get();
  const bool pad = kit::Device::currentDevice().isPad();
  field = makeFormTextField(kit::Rect(pad ? 40 : 20, 10, pad ? 420 : 275, 30));
  field->setDelegate(this);
  if (row == 0) {
    field->setPlaceholder(LocalizedText::localized("Username"));
    field->setText(savedId_);
  } else {
    field->setPlaceholder(LocalizedText::localized("Password"));
    field->setSecureTextEntry(true);
    field->setText(savedPassword_);
  }
  return field.get();
}

kit::Ref<kit::TableViewCell> VeskAuthenticationTableViewController::tableViewCellForRowAtIndexPath(
    kit::TableView&, const kit::IndexPath& indexPath) {
  kit::Ref<kit::TableViewCell> cell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default);
  cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
  kit::TextField* field = fieldForRow(indexPath.row == 0 ? 0 : 1);
  // The field may still sit in a previously built cell, so it is taken out before joining the new
  // one.
  field->removeFromSuperview();
  cell->contentView()->addSubview(field);
  // Each build of the user row puts the keyboard on the user field.
  if (indexPath.row == 0) field->becomeFirstResponder();
  return cell;
}

}  // namespace tolva
