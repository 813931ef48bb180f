/*
 * Runs one share through a sharer. The class-level entry points make a sharer from its registered
 * class name and an item, and start it. share() checks authorization and opens a login form when
 * no stored value exists; otherwise it auto-sends or shows a share form, and tryToSend then sends,
 * queues the item offline or alerts. pendingAction_ remembers what to resume after a login form is
 * saved or a relogin is asked. Each report (start, finish, failure, cancel, auth) is posted as a
 * notification and passed to shareDelegate_, and sending_ keeps the sharer alive from sendDidStart
 * until a closing report.
 */
#include "share/core/ShareSharer.h"

#include "kit/foundation/Format.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "settings/PrefAutorotation.h"
#include "share/core/Share.h"
#include "share/core/ShareConfiguration.h"
#include "share/core/ShareFunctions.h"
#include "share/ui/ShareCustomFormController.h"
#include "share/ui/ShareFormOptionController.h"

namespace tolva {
namespace {

// Each class function answers from a fresh instance of the called class made through the registry;
// the callers treat a null result as no answer.
kit::Ref<ShareSharer> instanceFor(const kit::ClassCall& call) {
  return kit::Ref<ShareSharer>(kit::cast<ShareSharer>(call.registry.create(call.className)));
}

// Every report is posted on the default center with the sharer as its object; info is null except
// for authDidFinish's success flag.
void post(const char* name, ShareSharer* sharer, kit::Ref<kit::Dictionary> info = nullptr) {
  kit::NotificationCenter::defaultCenter().postNotification(name, sharer, std::move(info));
}

}  // namespace

// A new sharer starts with the default delegate and an empty item, so both are set before any
// share; the modal styles come from Share.
ShareSharer::ShareSharer() : shareDelegate_(kit::make<ShareSharerDelegate>()), item_(kit::make<ShareItem>()) {
  setModalPresentationStyle(Share::modalPresentationStyle());
  setModalTransitionStyle(Share::modalTransitionStyle());
}

ShareSharer::~ShareSharer() = default;

// ---- Registry

void ShareSharer::registerBase(kit::ClassRegistry& registry) {
  // Returns early when the class is already registered, so a repeated call adds no duplicate
  // functions.
  if (registry.classExists("ShareSharer")) return;
  registry.registerClass("ShareSharer", {});
  using Call = const kit::ClassCall&;
  // String answers are null and boolean answers false when no instance could be made.
  registry.registerClassFunction("ShareSharer", "sharerTitle", [](Call c) -> kit::Ref<kit::Object> {
    auto s = instanceFor(c);
    return s ? kit::Ref<kit::Object>(kit::str(s->sharerTitle())) : nullptr;
  });
  registry.registerClassFunction("ShareSharer", "sharerId", [](Call c) -> kit::Ref<kit::Object> {
    auto s = instanceFor(c);
    return s ? kit::Ref<kit::Object>(kit::str(s->sharerId())) : nullptr;
  });
  registry.registerClassFunction("ShareSharer", "canShare", [](Call c) -> kit::Ref<kit::Object> {
    auto s = instanceFor(c);
    return kit::boolean(s && s->canShare());
  });
  // The type arrives as a Number argument; a missing or non-number argument answers false.
  registry.registerClassFunction("ShareSharer", "canShareType", [](Call c) -> kit::Ref<kit::Object> {
    auto s = instanceFor(c);
    auto* type = kit::cast<kit::Number>(c.arg(0));
    return kit::boolean(s && type && s->canShareType(type->intValue()));
  });
  registry.registerClassFunction("ShareSharer", "logout", [](Call c) -> kit::Ref<kit::Object> {
    if (auto s = instanceFor(c)) s->logout();
    return nullptr;
  });
  registry.registerClassFunction("ShareSharer", "isServiceAuthorized", [](Call c) -> kit::Ref<kit::Object> {
    auto s = instanceFor(c);
    return kit::boolean(s && s->isAuthorized());
  });
}

// Returns null for a name not registered under ShareSharer, so every entry point below returns
// null instead of starting anything.
kit::Ref<ShareSharer> ShareSharer::sharerWithClassName(std::string_view className) {
  kit::ClassRegistry& registry = kit::ClassRegistry::shared();
  if (!registry.isSubclassOf(className, "ShareSharer")) return nullptr;
  return kit::Ref<ShareSharer>(kit::cast<ShareSharer>(registry.create(className)));
}

// ---- Class answers

std::vector<kit::Ref<ShareFormFieldSettings>> ShareSharer::authorizationFormFields() const {
  // isAuthorized and logout both go through these field keys, so fields a subclass returns decide
  // what counts as logged in and what logout removes.
  return {ShareFormFieldSettings::label(ShareLocalizedFormat("Username"), "username", ShareFormFieldTypeTextNoCorrect, ""),
          ShareFormFieldSettings::label(ShareLocalizedFormat("Password"), "password", ShareFormFieldTypePassword, "")};
}

// Unknown type values answer false.
bool ShareSharer::canShareType(int type) const {
  switch (type) {
    case ShareShareTypeURL: return canShareURL();
    case ShareShareTypeText: return canShareText();
    case ShareShareTypeImage: return canShareImage();
    case ShareShareTypeFile: return canShareFile();
    case ShareShareTypeUserInfo: return canGetUserInfo();
    default: return false;
  }
}

// Returns the sharer even when share() only opened a login form, so the caller still has it while
// the form is up.
kit::Ref<ShareSharer> ShareSharer::startWith(std::string_view className, kit::Ref<ShareItem> item) {
  kit::Ref<ShareSharer> sharer = sharerWithClassName(className);
  if (!sharer) return nullptr;
  sharer->setItem(item.get());
  sharer->share();
  return sharer;
}

// Only this entry and loadItem record the service on favorites; a null item skips that and is
// passed on as null.
kit::Ref<ShareSharer> ShareSharer::shareItem(std::string_view className, ShareItem* item) {
  if (item) Share::pushOnFavorites(std::string(className), item->shareType());
  return startWith(className, kit::Ref<ShareItem>(item));
}

kit::Ref<ShareSharer> ShareSharer::shareURL(std::string_view className, kit::Ref<kit::URL> url, std::string title) {
  return startWith(className, ShareItem::URL(std::move(url), std::move(title)));
}

kit::Ref<ShareSharer> ShareSharer::shareImage(std::string_view className, kit::Ref<kit::Image> image,
                                              std::string title) {
  return startWith(className, ShareItem::image(std::move(image), std::move(title)));
}

kit::Ref<ShareSharer> ShareSharer::shareText(std::string_view className, std::string text) {
  return startWith(className, ShareItem::text(std::move(text)));
}

kit::Ref<ShareSharer> ShareSharer::shareFile(std::string_view className, kit::Ref<kit::Data> data,
                                             std::string filename, std::string mimeType, std::string title) {
  return startWith(className,
                   ShareItem::file(std::move(data), std::move(filename), std::move(mimeType), std::move(title)));
}

// A user-info request is an item with only its type set; validateItem then leaves the answer to
// canGetUserInfo.
kit::Ref<ShareSharer> ShareSharer::getUserInfo(std::string_view className) {
  auto item = kit::make<ShareItem>();
  item->setShareType(ShareShareTypeUserInfo);
  return startWith(className, item);
}

// Removes the stored value of every login field for this service, so a service that requires
// authentication asks for the login again on its next share.
void ShareSharer::logout() {
  for (const auto& field : authorizationFormFields()) Share::removeAuthValueForKey(field->key(), sharerId());
}

bool ShareSharer::isServiceAuthorized(std::string_view className) {
  kit::Ref<ShareSharer> sharer = sharerWithClassName(className);
  return sharer && sharer->isAuthorized();
}

// ---- The share

bool ShareSharer::shouldAutoShare() const {
  // The flag is stored per service, e.g. a sharerId of "Mail" reads the key
  // "Mail_shouldAutoShare".
  return kit::UserDefaults::standardUserDefaults().boolForKey(kit::format("%@_shouldAutoShare", sharerId()));
}

void ShareSharer::setShouldAutoShare(bool autoShare) {
  kit::UserDefaults::standardUserDefaults().setBool(autoShare, kit::format("%@_shouldAutoShare", sharerId()));
}

void ShareSharer::loadItem(ShareItem* item) {
  if (item) Share::pushOnFavorites(className(), item->shareType());
  setItem(item);
}

void ShareSharer::share() {
  // keep holds this sharer until the call returns, even if a report inside drops the other
  // references.
  kit::Ref<ShareSharer> keep(this);
  // Not authorized: the login form (or an offline alert) is up, and the share resumes from
  // tryPendingAction once the form is saved.
  if (!authorize()) {
    pendingAction_ = SharePendingActionShare;
    return;
  }
  // Auto share needs the configuration, the user's flag and a true answer from tryToSend; a false
  // answer (quiet and offline) falls through to the form.
  if (ShareConfiguration::boolValue("allowAutoShare") && shouldAutoShare() && tryToSend()) return;
  show();
}

// Any one stored field suffices: a stored username with no password counts as authorized.
bool ShareSharer::isAuthorized() {
  if (!requiresAuthentication()) return true;
  for (const auto& field : authorizationFormFields())
    if (getAuthValueForKey(field->key())) return true;
  return false;
}

bool ShareSharer::authorize() {
  if (isAuthorized()) return true;
  // Prompts and returns false; share() then records the pending action.
  promptAuthorization();
  return false;
}

void ShareSharer::promptAuthorization() {
  // Offline, a service that needs the network gets only an alert, which a quiet sharer skips, so
  // the share stays pending with no prompt.
  if (!shareRequiresInternetConnection() || Share::connected()) {
    authorizationFormShow();
    return;
  }
  alert(ShareLocalizedFormat("Offline"), ShareLocalizedFormat("You must be online to login to %@", {sharerTitle()}));
}

std::optional<std::string> ShareSharer::getAuthValueForKey(const std::string& key) const {
  return Share::getAuthValueForKey(key, sharerId());
}

void ShareSharer::authorizationFormShow() {
  auto form = kit::make<ShareCustomFormController>(kit::TableView::Style::Grouped, ShareLocalizedFormat("Login"),
                                                   ShareLocalizedFormat("Login"));
  form->addSection(authorizationFormFields(), "", authorizationFormCaption());
  // The form sits in this sharer's navigation stack, so its callbacks hold the sharer weakly and
  // do nothing once it is gone.
  kit::WeakRef<ShareSharer> weak(this);
  form->setDelegate(this);
  form->setValidateSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->authorizationFormValidate(f);
  });
  form->setSaveSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->authorizationFormSave(f);
  });
  form->setCancelSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->authorizationFormCancel(f);
  });
  form->setAutoSelect(true);
  pushViewController(form.get(), false);
  Share::currentHelper()->showViewController(this);
}

void ShareSharer::authorizationFormValidate(ShareFormController*) {}

// Stores only first-section fields that have a value, then resumes whatever share() or a relogin
// left pending; a null or empty form stores nothing but still resumes.
void ShareSharer::authorizationFormSave(ShareFormController* form) {
  kit::Ref<ShareSharer> keep(this);
  if (form && !form->sections().empty()) {
    const ShareFormController::Values values = form->formValues();
    for (const auto& field : form->sections().front().rows) {
      auto it = values.find(field->key());
      if (it != values.end()) Share::setAuthValue(it->second, field->key(), sharerId());
    }
  }
  tryPendingAction();
}

void ShareSharer::authorizationFormCancel(ShareFormController*) { sendDidCancel(); }

void ShareSharer::show() {
  // Types with no form fields (every type but URL, by default) skip the form and go straight to
  // tryToSend.
  std::optional<std::vector<kit::Ref<ShareFormFieldSettings>>> fields = shareFormFieldsForType(item_->shareType());
  if (!fields) {
    tryToSend();
    return;
  }
  auto form = kit::make<ShareCustomFormController>(kit::TableView::Style::Grouped, "",
                                                   ShareLocalizedFormat("Send to %@", {sharerTitle()}));
  // The item's URL, when there is one, is shown as the section's footer.
  form->addSection(std::move(*fields), "", item_->URL() ? item_->URL()->absoluteString() : std::string());
  // The auto-share switch becomes section 1 only under the same condition shareFormSave checks
  // before reading it.
  if (ShareConfiguration::boolValue("allowAutoShare") && canAutoShare())
    form->addSection({ShareFormFieldSettings::label(ShareLocalizedFormat("Auto Share"), "autoShare",
                                                    ShareFormFieldTypeSwitch, shouldAutoShare() ? "1" : "0")},
                     "", ShareLocalizedFormat("Enable auto share to skip this step in the future."));
  kit::WeakRef<ShareSharer> weak(this);
  form->setDelegate(this);
  form->setValidateSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->shareFormValidate(f);
  });
  form->setSaveSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->shareFormSave(f);
  });
  form->setCancelSelector([weak](ShareFormController* f) {
    if (auto s = weak.lock()) s->shareFormCancel(f);
  });
  pushViewController(form.get(), false);
  Share::currentHelper()->showViewController(this);
}

std::optional<std::vector<kit::Ref<ShareFormFieldSettings>>> ShareSharer::shareFormFieldsForType(int type) {
  // A null answer means no form; a URL item gets a title field prefilled from the item.
  if (type != ShareShareTypeURL) return std::nullopt;
  return std::vector<kit::Ref<ShareFormFieldSettings>>{
      ShareFormFieldSettings::label(ShareLocalizedFormat("Title"), "title", ShareFormFieldTypeText, item_->title())};
}

void ShareSharer::shareFormValidate(ShareFormController* form) {
  // Validation saves every form as it stands.
  if (form) form->saveForm();
}

// The item takes the form's values first, then the switch's "1" turns auto share on and any other
// value off, before the send.
void ShareSharer::shareFormSave(ShareFormController* form) {
  kit::Ref<ShareSharer> keep(this);
  updateItemWithForm(form);
  if (form && ShareConfiguration::boolValue("allowAutoShare") && canAutoShare()) {
    const ShareFormController::Values second = form->formValuesForSection(1);
    auto it = second.find("autoShare");
    if (it != second.end()) setShouldAutoShare(it->second == "1");
  }
  tryToSend();
}

void ShareSharer::shareFormCancel(ShareFormController*) { sendDidCancel(); }

void ShareSharer::updateItemWithForm(ShareFormController* form) {
  if (!form) return;
  // Known keys fill the item's own fields; any other key is kept as a custom value.
  for (const auto& [key, value] : form->formValues()) {
    if (key == "title")
      item_->setTitle(value);
    else if (key == "text")
      item_->setText(value);
    else if (key == "tags")
      item_->setTags(value);
    else
      item_->setCustomValue(value, key);
  }
}

// Valid when the field its type needs is present (URL, non-empty text, image, data); for user info
// the service decides; an unknown type is invalid.
bool ShareSharer::validateItem() {
  switch (item_->shareType()) {
    case ShareShareTypeURL: return item_->URL() != nullptr;
    case ShareShareTypeText: return !item_->text().empty();
    case ShareShareTypeImage: return item_->image() != nullptr;
    case ShareShareTypeFile: return item_->data() != nullptr;
    case ShareShareTypeUserInfo: return canGetUserInfo();
    default: return false;
  }
}

bool ShareSharer::tryToSend() {
  kit::Ref<ShareSharer> keep(this);
  // A service that works without the network sends regardless of the connection.
  if (!shareRequiresInternetConnection() || Share::connected()) return send();
  // Offline, the item is queued only when both the configuration and the service allow it, and the
  // queue's answer is returned.
  if (ShareConfiguration::boolValue("allowOffline") && canShareOffline())
    return Share::addToOfflineQueue(item_.get(), sharerId());
  // A quiet sharer returns false; a loud one alerts and returns true, so share() treats the alert
  // as handled and does not show the form.
  if (quiet_) return false;
  alert(ShareLocalizedFormat("Offline"),
        ShareLocalizedFormat("You must be online in order to share with %@", {sharerTitle()}));
  return true;
}

void ShareSharer::tryPendingAction() {
  // The action is cleared before acting, so a share that needs authorizing again records it anew
  // instead of repeating the old one; a refresh-token action resumes as a send.
  switch (pendingAction_) {
    case SharePendingActionShare:
      pendingAction_ = SharePendingActionNone;
      share();
      break;
    case SharePendingActionRefreshToken:
    case SharePendingActionSend:
      pendingAction_ = SharePendingActionNone;
      tryToSend();
      break;
    default: break;
  }
}

bool ShareSharer::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  return PrefAutorotation::shouldAutorotate(this, o);
}

void ShareSharer::viewDidDisappear(bool animated) {
  kit::NavigationController::viewDidDisappear(animated);
  // A disappearance caused only by its window hiding is ignored; otherwise Share hears of the
  // dismissal if it still shows this sharer.
  if (isHiddenOnlyWithItsWindow()) return;
  Share* share = Share::currentHelper();
  if (share->currentView() == this) share->viewWasDismissed();
}

void ShareSharer::setPendingForm(ShareFormController* f) { pendingForm_ = f; }

void ShareSharer::setCurOptionController(ShareFormOptionController* c) { curOptionController_ = c; }

// ---- Reports

void ShareSharer::sendDidStart() {
  // sending_ is a strong reference to itself, kept until a finish, failure or cancel report, so a
  // sharer nobody else holds survives its send.
  sending_ = this;
  post(kSendDidStartNotification, this);
  if (shareDelegate_) shareDelegate_->sharerStartedSending(this);
}

void ShareSharer::endOfSend() {
  // Let go only after the report, which may still use this sharer.
  kit::Ref<ShareSharer> last = std::move(sending_);
  (void)last;
}

void ShareSharer::sendDidFinish() {
  kit::Ref<ShareSharer> keep(this);
  post(kSendDidFinishNotification, this);
  // The delegate is copied first so it stays alive through its report even if replaced during it.
  kit::Ref<ShareSharerDelegate> delegate = shareDelegate_;
  if (delegate) delegate->sharerFinishedSending(this);
  endOfSend();
}

void ShareSharer::shouldReloginWithPendingAction(ShareSharerPendingAction action) {
  kit::Ref<ShareSharer> keep(this);
  // When an option list is open, it is popped and the form under it is read back into the item, so
  // those values survive the relogin.
  if (action == SharePendingActionShare && curOptionController_) {
    popViewControllerAnimated(false);
    curOptionController_ = nullptr;
    auto* form = dynamic_cast<ShareFormController*>(topViewController());
    if (form)
      updateItemWithForm(form);
    else
      std::fprintf(stderr, "topViewController must be ShareCustomFormController now!\n");
  }
  // Stored before the failure report so the delegate sees it: the default delegate skips its alert
  // for a pending share or send and then prompts the login.
  pendingAction_ = action;
  sendDidFailWithError(Share::error(ShareLocalizedFormat("Could not authenticate you. Please relogin.")).get(), true);
}

void ShareSharer::sendDidFailWithError(const kit::Error* error, bool shouldRelogin) {
  kit::Ref<ShareSharer> keep(this);
  // Kept so the delegate, and later readers, can reach the error through lastError().
  lastError_ = const_cast<kit::Error*>(error);
  post(kSendDidFailWithErrorNotification, this);
  kit::Ref<ShareSharerDelegate> delegate = shareDelegate_;
  if (delegate) delegate->sharer(this, error, shouldRelogin);
  endOfSend();
}

void ShareSharer::sendDidCancel() {
  kit::Ref<ShareSharer> keep(this);
  post(kSendDidCancelNotification, this);
  kit::Ref<ShareSharerDelegate> delegate = shareDelegate_;
  if (delegate) delegate->sharerCancelledSending(this);
  endOfSend();
}

// Unlike the send reports, this does not release sending_.
void ShareSharer::authDidFinish(bool success) {
  kit::Ref<ShareSharer> keep(this);
  post(kAuthDidFinishNotification, this,
       kit::Ref<kit::Dictionary>(new kit::Dictionary({{"success", kit::boolean(success)}})));
  if (shareDelegate_) shareDelegate_->sharerAuthDidFinish(this, success);
}

void ShareSharer::alert(const std::string& title, const std::string& message) const {
  // Every alert of the sharer passes through here, so quiet_ silences them all.
  if (quiet_) return;
  auto a = kit::make<kit::AlertView>();
  a->setTitle(title);
  a->setMessage(message);
  a->setCancelButtonIndex(a->addButtonWithTitle(ShareLocalizedFormat("Close")));
  a->show();
}

}  // namespace tolva
