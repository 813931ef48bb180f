/*
 * A base screen of form text fields, one per table row. The constructor sets a localized title and
 * footer and a Done button that calls onSave, and pressing return in any field calls onSave too.
 * addField builds a field and keeps it in fields_. The table then makes one cell per field the
 * first time that row is asked for, keeps it, and gives the first row's field the keyboard. alert
 * shows a message with a single Cancel button, and close pops the screen off its navigation
 * controller.
 */
#include "downloads/VeskDownloadTextFieldScreen.h"

#include "common/FormTextField.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Color.h"
#include "kit/ui/Device.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "settings/PrefAutorotation.h"

namespace tolva {

namespace {

std::string localized(const char* key) { return kit::Bundle::mainBundle()->localizedStringForKey(key); }

}  // namespace

VeskDownloadTextFieldScreen::VeskDownloadTextFieldScreen(kit::TableView::Style style, const char* title,
                                                         const char* saveTitle, const char* footer)
    : kit::TableViewController(style), footer_(localized(footer)) {
  setTitle(localized(title));
  navigationItem()->setRightBarButtonItem(kit::BarButtonItem::withTitle(
      localized(saveTitle), kit::BarButtonItem::Style::Done, "onSave:", [this](kit::BarButtonItem&) { onSave(); }));
}

kit::TextField* VeskDownloadTextFieldScreen::addField(const char* placeholder, kit::KeyboardType keyboard,
                                                      std::string text) {
  const bool pad = kit::Device::currentDevice().isPad();
  // On a pad the field sits further in and is wider. fields_ holds the reference, so the returned
  // pointer stays valid as long as the screen does.
  kit::Ref<kit::TextField> field = makeFormTextField(pad ? kit::Rect{40, 10, 420, 30} : kit::Rect{20, 10, 275, 30});
  field->setEnabled(true);
  field->setDelegate(this);
  field->setPlaceholder(localized(placeholder));
  field->setKeyboardType(keyboard);
  field->setText(std::move(text));
  field->setTag(0);
  fields_.push_back(field);
  return field.get();
}

kit::Ref<kit::TableViewCell> VeskDownloadTextFieldScreen::tableViewCellForRowAtIndexPath(
    kit::TableView&, const kit::IndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  // Fields may be added after the table first asked for cells; resize keeps the cells already made
  // and adds empty slots for the new fields.
  if (cells_.size() < fields_.size()) cells_.resize(fields_.size());
  // A row past the last field gets a plain, empty cell that is not kept.
  if (row >= fields_.size()) return kit::TableViewCell::cell(kit::TableViewCell::Style::Default);
  // Each cell is made once, so a field is put into only one content view, and the first row takes
  // focus only when its cell is first made.
  if (!cells_[row]) {
    cells_[row] = kit::TableViewCell::cell(kit::TableViewCell::Style::Default);
    cells_[row]->contentView()->addSubview(fields_[row].get());
    if (row == 0) fields_[row]->becomeFirstResponder();
  }
  return cells_[row];
}

std::string VeskDownloadTextFieldScreen::tableViewTitleForFooterInSection(kit::TableView&, long) { return footer_; }

kit::TextField* VeskDownloadTextFieldScreen::fieldOfRow(long row) const {
  // A negative or past-the-end row answers null, and textOfRow then answers an empty string.
  return row >= 0 && static_cast<size_t>(row) < fields_.size() ? fields_[static_cast<size_t>(row)].get() : nullptr;
}

std::string VeskDownloadTextFieldScreen::textOfRow(long row) const {
  kit::TextField* f = fieldOfRow(row);
  return f ? f->text() : std::string();
}

bool VeskDownloadTextFieldScreen::textFieldShouldReturn(kit::TextField&) {
  // keep holds the screen alive while onSave runs, in case the save closes the screen and drops
  // its last reference.
  kit::Ref<VeskDownloadTextFieldScreen> keep(this);
  onSave();
  return false;
}

bool VeskDownloadTextFieldScreen::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  return PrefAutorotation::shouldAutorotate(this, o);
}

void VeskDownloadTextFieldScreen::alert(const std::string& message) {
  kit::Ref<kit::AlertView> a(new kit::AlertView("", message, nullptr, localized("Cancel")));
  a->show();
}

void VeskDownloadTextFieldScreen::close() {
  if (kit::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace tolva
