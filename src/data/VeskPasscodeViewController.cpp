/*
 * Builds the passcode settings screen in code and drives a phase machine over pushed PIN views.
 * The buttons set phase_ and push a PINViewController whose delegate is this screen. Each entered
 * code comes back through pinView, which checks or stores it via VeskPasscodeStore, pops the PIN
 * view and may push the next one. showLockState derives the buttons' state from the store after
 * each change, and the private-only switch writes straight to user defaults.
 */
#include "data/VeskPasscodeViewController.h"

#include "common/LocalizedText.h"
#include "data/VeskPasscodeStore.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "settings/PrefAutorotation.h"

namespace tolva {
namespace {

using kit::Rect;
using kit::View;

// These English texts are passed through LocalizedText when shown.
constexpr const char* kMismatch = "Passcode did not match. Try again.";
constexpr const char* kNotSaved = "The passcode could not be saved.";
constexpr const char* kNotRemoved = "The passcode could not be removed. The passcode lock stays on.";

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

}  // namespace

VeskPasscodeViewController::VeskPasscodeViewController() { setTitle(LocalizedText::localized("Passcode Lock")); }

void VeskPasscodeViewController::loadView() {
  const Rect frame = kit::Screen::mainScreen().applicationFrame();
  kit::Ref<View> root = View::view(frame);
  root->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
  root->setBackgroundColor(kit::Color::withWhite(0.92));
  // On a 320-wide frame, the buttons are 280 wide and start at x 20.
  const double W = frame.width(), margin = 20, width = W - 2 * margin;
  const unsigned stretch = View::FlexibleWidth | View::FlexibleBottomMargin;

  btnEnable_ = kit::make<kit::Button>(Rect(margin, 30, width, 44), kit::Button::Type::RoundedRect);
  btnEnable_->setAutoresizingMask(stretch);
  btnEnable_->addTarget("onBtnEnable:", kit::Control::TouchUpInside, [this](kit::Control& b) { onBtnEnable(&b); });
  btnChangePw_ = kit::make<kit::Button>(Rect(margin, 90, width, 44), kit::Button::Type::RoundedRect);
  btnChangePw_->setAutoresizingMask(stretch);
  // Stays disabled until showLockState finds a stored code.
  btnChangePw_->setEnabled(false);
  btnChangePw_->addTarget("onBtnChangePw:", kit::Control::TouchUpInside,
                          [this](kit::Control& b) { onBtnChangePw(&b); });
  // The caption is tall enough for its lines at a phone's width; the switch stands at its middle.
  const double captionTop = 150, captionHeight = 140;
  // The switch is 79 by 27 at the right margin, with its top at 150 + (140 - 27) / 2 = 206.5.
  privateOnlyswitch_ = kit::make<kit::Switch>(Rect(W - margin - 79, captionTop + (captionHeight - 27) / 2, 79, 27));
  privateOnlyswitch_->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleBottomMargin);
  privateOnlyswitch_->addTarget("onPrivateOnlySwitch:", kit::Control::ValueChanged,
                                [this](kit::Control&) { onPrivateOnlySwitch(privateOnlyswitch_.get()); });
  // The caption leaves 79 + 10 points for the switch, so it is 191 wide when width is 280.
  btnPrivateOpion_ =
      kit::make<kit::Button>(Rect(margin, captionTop, width - 79 - 10, captionHeight), kit::Button::Type::Custom);
  btnPrivateOpion_->setAutoresizingMask(stretch);
  btnPrivateOpion_->setTitleColor(kit::Color::darkGrayColor());
  btnPrivateOpion_->titleLabel()->setNumberOfLines(0);
  btnPrivateOpion_->setContentHorizontalAlignment(kit::Control::ContentHorizontalAlignment::Left);
  for (View* v : {static_cast<View*>(btnEnable_.get()), static_cast<View*>(btnChangePw_.get()),
                  static_cast<View*>(btnPrivateOpion_.get()), static_cast<View*>(privateOnlyswitch_.get())})
    root->addSubview(v);
  setView(root.get());
}

void VeskPasscodeViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  showLockState();
  // The switch keeps its default state when the key was never saved.
  if (defaults().exists(kPrivateOnlyKey)) privateOnlyswitch_->setOn(defaults().boolForKey(kPrivateOnlyKey));
  btnEnable_->setTitle(LocalizedText::localized("Enable Passcode Lock"), kit::Control::Normal);
  // The Selected title shows while the lock is on, because showLockState sets selected from the
  // store.
  btnEnable_->setTitle(LocalizedText::localized("Disable Passcode Lock"), kit::Control::Selected);
  btnChangePw_->setTitle(LocalizedText::localized("Change passcode"), kit::Control::Normal);
  btnPrivateOpion_->setTitle(
      LocalizedText::localized(
          "Ask passcode only when any private tab exists. Otherwise, it will ask when ever Tolva starts."),
      kit::Control::Normal);
}

bool VeskPasscodeViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation orientation) {
  return PrefAutorotation::shouldAutorotate(this, orientation);
}

// ---- Buttons

kit::Ref<PINViewController> VeskPasscodeViewController::pushPINView(const std::string& message, bool animated) {
  kit::Ref<PINViewController> pin = kit::make<PINViewController>("PINViewDefault");
  pin->setDelegate(this);
  pin->setTitle(LocalizedText::localized("PIN Code"));
  pin->setMessageText(LocalizedText::localized(message));
  // Without a navigation controller nothing is shown, but the PIN view is still returned.
  if (kit::NavigationController* nav = navigationController()) nav->pushViewController(pin.get(), animated);
  return pin;
}

void VeskPasscodeViewController::popPINView(bool animated) {
  if (kit::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(animated);
}

void VeskPasscodeViewController::onBtnEnable(kit::Object*) {
  // Selected means the lock is on: the current PIN is asked for and then the lock is switched off
  // (phase 0). Otherwise a new PIN is asked for (phase 1).
  if (btnEnable_ && btnEnable_->isSelected()) {
    phase_ = 0;
    pushPINView("Enter Your PIN", true);
  } else {
    phase_ = 1;
    pushPINView("Enter your new PIN", true);
  }
}

void VeskPasscodeViewController::onBtnChangePw(kit::Object*) {
  phase_ = 3;
  pushPINView("Enter your current PIN", true);
}

void VeskPasscodeViewController::onPrivateOnlySwitch(kit::Switch* sender) {
  if (!sender) return;
  // Saved and synchronized at once.
  defaults().setBool(sender->isOn(), kPrivateOnlyKey);
  defaults().synchronize();
}

bool VeskPasscodeViewController::switchLockOff() {
  const bool removed = VeskPasscodeStore::removePasscode();
  showLockState();
  // The alert is shown after the buttons have been updated.
  if (!removed) tellFailure(kNotRemoved);
  return removed;
}

void VeskPasscodeViewController::showLockState() {
  const bool on = VeskPasscodeStore::isOn();
  if (btnEnable_) btnEnable_->setSelected(on);
  if (btnChangePw_) btnChangePw_->setEnabled(on);
}

void VeskPasscodeViewController::tellFailure(const char* message) {
  kit::Ref<kit::AlertView> alert(
      new kit::AlertView("", LocalizedText::localized(message), nullptr, LocalizedText::localized("OK")));
  alert->show();
}

// ---- The phase machine

bool VeskPasscodeViewController::pinView(PINViewController& pinView, const std::string& code) {
  // Holds a reference so this object stays alive for the rest of the call, across the pops and
  // pushes below.
  kit::Ref<VeskPasscodeViewController> keep(this);
  switch (phase_) {
    case 0:
    case 3: {
      std::optional<std::string> stored = VeskPasscodeStore::passcode();
      // With no stored code, false is answered with no message.
      if (!stored) return false;
      if (*stored != code) {
        pinView.setErrorText(LocalizedText::localized(kMismatch));
        return false;
      }
      // Read before phase_ is reset, which the next line does.
      const bool change = phase_ == 3;
      phase_ = 0;
      const bool removed = switchLockOff();
      popPINView(false);
      // A change goes on with a new passcode, the old one already gone; one
      // the keychain kept still locks, and no new one is asked for.
      if (change && removed) onBtnEnable(nullptr);
      return true;
    }
    case 1:
      // The first entry is kept for comparison when the confirmation arrives in phase 2.
      setLastInput(code);
      phase_ = 2;
      popPINView(false);
      pushPINView("Re-enter your new PIN", true);
      return true;
    case 2: {
      // Entering "1234" and then "1234" stores the code; "1234" then "1235" returns to phase 1
      // with the mismatch text.
      if (code == lastInput_) {
        const bool saved = VeskPasscodeStore::setPasscode(code);
        // Popped even when saving failed; showLockState then shows what the store really holds.
        popPINView(true);
        showLockState();
        phase_ = 0;
        if (!saved) tellFailure(kNotSaved);
        return true;
      }
      popPINView(false);
      phase_ = 1;
      kit::Ref<PINViewController> again = pushPINView("Enter your new PIN", true);
      // The error text goes on the newly pushed view, and false is still answered for the view
      // that was popped.
      again->setErrorText(LocalizedText::localized(kMismatch));
      return false;
    }
    default:
      return false;
  }
}

}  // namespace tolva
