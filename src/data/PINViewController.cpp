/*
 * Runs a PIN entry screen. A registered builder lays out the view and hands its labels and field
 * to the controller through setOutlets; viewDidLoad then wires the notifications, the field's
 * delegate and the number pad. Key presses go into a transparent text field:
 * textFieldShouldChangeCharacters admits only digits up to kDigits, and textDidChange copies the
 * text into PINText_ or, at kDigits, asks the delegate to accept it. updatePINDisplay draws
 * PINText_ into the boxes, and the message and error texts are kept in fields so they can be set
 * before the view loads.
 */
#include "data/PINViewController.h"

#include "kit/foundation/Notification.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceFile.h"
#include "kit/ui/Layer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ViewAnimation.h"
#include "settings/PrefAutorotation.h"

namespace tolva {
namespace {

using kit::Rect;
using kit::View;

// An empty string passes, which lets a deletion (an empty replacement) through
// textFieldShouldChangeCharacters.
bool allDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

kit::Ref<kit::Label> makeLabel(kit::InterfaceFile::Context& ctx, View* parent, Rect frame, double fontSize) {
  kit::Ref<kit::Label> label = ctx.make<kit::Label>(frame);
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setFont(kit::Font::boldSystemFont(fontSize));
  label->setBackgroundColor(kit::Color::clearColor());
  parent->addSubview(label.get());
  return label;
}

// Four boxes in a row under the prompt, the error line below them; the
// field that takes the key presses sits behind the boxes.
void buildPINView(kit::InterfaceFile::Context& ctx) {
  auto* owner = ctx.ownerAs<PINViewController>();
  // The layout is drawn for a 320 by 460 frame, and the autoresizing masks adapt it to the real
  // one.
  const double W = 320, H = 460, box = 56, gap = 14;
  kit::Ref<View> root = ctx.makeTopLevel<View>(Rect(0, 0, W, H));
  root->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
  root->setBackgroundColor(kit::Color::withWhite(0.92));
  // The row of boxes keeps its size and stays centred on a wider screen.
  kit::Ref<View> pad = ctx.make<View>(Rect(0, 0, W, 200));
  pad->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleBottomMargin);
  pad->setBackgroundColor(kit::Color::clearColor());
  root->addSubview(pad.get());

  kit::Ref<kit::Label> message = makeLabel(ctx, pad.get(), Rect(10, 40, W - 20, 30), 18);
  // This left edge centres the row: (320 - 4*56 - 3*14) / 2 = 27, so the boxes start at x 27, 97,
  // 167 and 237.
  const double left = (W - 4 * box - 3 * gap) / 2;
  std::vector<kit::Ref<kit::Label>> boxes;
  for (int i = 0; i < 4; ++i) {
    kit::Ref<kit::Label> digit = makeLabel(ctx, pad.get(), Rect(left + i * (box + gap), 90, box, box), 28);
    digit->setBackgroundColor(kit::Color::whiteColor());
    digit->layer()->setCornerRadius(6);
    digit->layer()->setBorderWidth(1);
    digit->layer()->setBorderColor(kit::Color::grayColor());
    boxes.push_back(digit);
  }
  kit::Ref<kit::Label> error = makeLabel(ctx, pad.get(), Rect(10, 160, W - 20, 30), 15);
  error->setTextColor(kit::Color::redColor());

  // On a desktop a hidden entry takes no key presses: the field is there but
  // fully transparent.
  kit::Ref<kit::TextField> input = ctx.make<kit::TextField>(Rect(left, 90, 4 * box + 3 * gap, box));
  input->setAlpha(0);
  // Index 0 puts the field beneath every box, so the boxes draw over it.
  pad->insertSubview(input.get(), 0);

  if (owner) {
    owner->setOutlets(boxes[0].get(), boxes[1].get(), boxes[2].get(), boxes[3].get(), message.get(), error.get(),
                      input.get());
    owner->setView(root.get());
  }
}

}  // namespace

PINViewController::PINViewController(std::string nibName) : kit::ViewController(std::move(nibName)) {
  setTitle(std::string());
}

// observers_ holds the registrations whose closures capture this; it is emptied before the rest of
// the object goes.
PINViewController::~PINViewController() { observers_.clear(); }

void PINViewController::registerInterfaceFile() { kit::InterfaceFile::registerBuilder("PINViewDefault", buildPINView); }

void PINViewController::setOutlets(kit::Label* one, kit::Label* two, kit::Label* three, kit::Label* four,
                                   kit::Label* message, kit::Label* error, kit::TextField* input) {
  fieldOneLabel_ = one;
  fieldTwoLabel_ = two;
  fieldThreeLabel_ = three;
  fieldFourLabel_ = four;
  messageLabel_ = message;
  errorLabel_ = error;
  inputField_ = input;
}

// ---- View life cycle

void PINViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  auto& center = kit::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(kit::TextField::kTextDidChangeNotification, inputField_.get(),
                                          [this](const kit::Notification& n) { textDidChange(n); }));
  observers_.push_back(center.addObserver(kit::Application::kKeyboardDidHideNotification, nullptr,
                                          [this](const kit::Notification& n) { keyboardHide(n); }));
  if (inputField_) {
    inputField_->setDelegate(this);
    inputField_->setKeyboardType(kit::KeyboardType::NumberPad);
    inputField_->setAlpha(0);
    inputField_->becomeFirstResponder();
  }
  // The list is cleared first because viewDidLoad can run again after viewDidUnload. Only
  // connected boxes join, so an absent outlet shortens the row instead of leaving a null in it.
  pinFields_.clear();
  for (const kit::Ref<kit::Label>& box : {fieldOneLabel_, fieldTwoLabel_, fieldThreeLabel_, fieldFourLabel_})
    if (box) pinFields_.push_back(box);
  // Text set while the view was not loaded is applied here.
  updatePINDisplay();
  if (messageLabel_) messageLabel_->setText(messageText_);
  if (errorLabel_) errorLabel_->setText(errorText_);
}

void PINViewController::viewDidUnload() {
  // Observers go first, so no notification reaches this controller while its outlets are being
  // dropped.
  observers_.clear();
  pinFields_.clear();
  if (inputField_) {
    inputField_->resignFirstResponder();
    inputField_->setDelegate(nullptr);
  }
  setOutlets(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  kit::ViewController::viewDidUnload();
}

void PINViewController::viewWillAppear(bool animated) {
  kit::ViewController::viewWillAppear(animated);
  if (kit::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

bool PINViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation orientation) {
  return PrefAutorotation::shouldAutorotate(this, orientation);
}

void PINViewController::presentViewFromViewController(kit::ViewController* controller, bool animated) {
  if (!controller) return;
  kit::Ref<kit::NavigationController> nav = kit::NavigationController::withRootViewController(this);
  // The screen is shown as the root of a new navigation controller, so viewWillAppear has a bar to
  // show.
  controller->presentViewController(nav.get(), animated);
}

// ---- Typing

void PINViewController::keyboardHide(const kit::Notification&) {
  // While the field holds other than kDigits characters, a hidden keyboard is brought straight
  // back so typing can go on.
  if (inputField_ && inputField_->text().size() != kDigits) inputField_->becomeFirstResponder();
}

void PINViewController::textDidChange(const kit::Notification& notification) {
  if (!inputField_ || notification.object() != inputField_.get()) return;
  // An accepted code may pop or dismiss this screen from inside the delegate.
  kit::Ref<PINViewController> keep(this);
  // A local reference is needed too, because the delegate may unload the view, and viewDidUnload
  // clears inputField_.
  kit::Ref<kit::TextField> field = inputField_;
  const std::string text = field->text();
  if (text.size() == kDigits) {
    // With no delegate, a full code is always refused.
    bool accepted = delegate_ && delegate_->pinView(*this, text);
    if (!accepted) {
      kit::Application::sharedApplication()->vibrate();
      setErrorLabelHidden(false, true);
      field->setText(std::string());
      // The boxes follow the emptied field: three dots left would count as typed.
      PINText_.clear();
    }
  } else {
    PINText_ = text;
  }
  updatePINDisplay();
}

bool PINViewController::textFieldShouldChangeCharacters(kit::TextField& field, kit::Range range,
                                                        const std::string& replacement) {
  // When PINText_ already holds kDigits characters, only an empty replacement goes through.
  if (!replacement.empty() && PINText_.size() >= kDigits) return false;
  // Digits only, never more than four: a longer paste would reach past the last box.
  if (!allDigits(replacement)) return false;
  const size_t length = field.text().size();
  // This counts the characters the edit removes, clamped to the text. With text "12", a range at 2
  // of length 0 and replacement "34", removed is 0 and 2 - 0 + 2 = 4 is allowed; "345" makes 5 and
  // is refused.
  const size_t removed = std::min(range.length, length - std::min(range.location, length));
  if (length - removed + replacement.size() > kDigits) return false;
  // Any accepted edit hides the error line left by an earlier refusal.
  setErrorLabelHidden(true, true);
  return true;
}

// ---- Display

void PINViewController::setErrorLabelHidden(bool hidden, bool animated) {
  if (!errorLabel_) return;
  kit::Ref<kit::Label> label = errorLabel_;
  const double alpha = hidden ? 0 : 1;
  if (animated)
    kit::ViewAnimation::animate(0.3, [label, alpha] { label->setAlpha(alpha); });
  else
    label->setAlpha(alpha);
}

void PINViewController::updatePINDisplay() {
  for (size_t i = 0; i < pinFields_.size(); ++i) {
    std::string shown;
    // Boxes past the typed digits are emptied; each typed one shows its digit or kSecureDot.
    if (i < PINText_.size()) shown = secureTextEntry_ ? std::string(kSecureDot) : std::string(1, PINText_[i]);
    pinFields_[i]->setText(shown);
  }
}

// ---- Properties

void PINViewController::setMessageText(std::string text) {
  messageText_ = std::move(text);
  // Before the view loads, the text is only stored; viewDidLoad applies it.
  if (isViewLoaded() && messageLabel_) messageLabel_->setText(messageText_);
}

void PINViewController::setErrorText(std::string text) {
  errorText_ = std::move(text);
  if (isViewLoaded() && errorLabel_) errorLabel_->setText(errorText_);
}

void PINViewController::setSecureTextEntry(bool secure) {
  secureTextEntry_ = secure;
  // When the view is loaded the boxes are redrawn at once; otherwise viewDidLoad draws them.
  if (isViewLoaded()) updatePINDisplay();
}

}  // namespace tolva
