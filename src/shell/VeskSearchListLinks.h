#pragma once
// What a suggestion list under the address or search field is tied to: the page view it works
// for, the popover that shows it (if any) and the field being typed in. None of them is owned.

#include "kit/ui/PopoverController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"

namespace tolva {

class VeskWebView;

class VeskSearchListLinks {
 public:
  VeskWebView* veskView() const noexcept { return veskView_; }
  void setVeskView(VeskWebView* v) { veskView_ = v; }
  kit::PopoverController* pop() const { return pop_.lock().get(); }
  void setPop(kit::PopoverController* p) { pop_ = p; }
  kit::TextField* textField() const noexcept { return textField_; }
  void setTextField(kit::TextField* f) { textField_ = f; }

 protected:
  ~VeskSearchListLinks() = default;

  // Takes the list away: the popover is dismissed, or the table hidden.
  void dismissList(kit::TableView& tableView) {
    if (kit::Ref<kit::PopoverController> popover = pop_.lock())
      popover->dismissPopoverAnimated(true);
    else
      tableView.setHidden(true);
  }

  VeskWebView* veskView_ = nullptr;           // the page view owns this list
  kit::WeakRef<kit::PopoverController> pop_;  // the popover owns this list
  kit::TextField* textField_ = nullptr;
};

}  // namespace tolva
