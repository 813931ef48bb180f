/*
 * Shows one login dialog at a time for HTTP requests that need server or proxy credentials, and
 * queues the rest. presentAuthenticationDialogForRequest either makes a new dialog current or puts
 * the request in the queue. The dialog builds its own navigation bar and a table with user and
 * password fields, plus a domain field for NTLM. It is presented from an invisible controller
 * placed in the application's first window. Login or Cancel applies to the dialog's own request
 * and to every queued request that wants the same credentials, and removes them from the queue.
 * When the dialog leaves, it stops being current and the next queued request that is still live
 * gets a dialog. The current dialog and the queue are main-thread statics.
 */
#include "http/HttpAuthenticationDialog.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "kit/foundation/RunLoop.h"
#include "kit/net/HTTPAuthentication.h"
#include "kit/ui/Application.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Device.h"
#include "kit/ui/GeometryValue.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/ViewAnimation.h"
#include "kit/ui/Window.h"

namespace tolva {

using kit::Ref;

namespace {

// Main thread only.
Ref<HttpAuthenticationDialog>& current() {
  // The dialog on screen or being shown, or null. This reference keeps the dialog alive until
  // left() clears it.
  static Ref<HttpAuthenticationDialog> dialog;
  return dialog;
}
std::vector<Ref<HttpRequest>>& queue() {
  // Requests that arrived while a dialog was current, in arrival order.
  static std::vector<Ref<HttpRequest>> waiting;
  return waiting;
}

bool isPhone() { return kit::Device::currentDevice().userInterfaceIdiom() == kit::UserInterfaceIdiom::Phone; }

// Removes only the first matching entry, which is enough because a request is taken off the queue
// as soon as a dialog answers for it.
void leaveQueue(HttpRequest* request) {
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->get() == request) {
      q.erase(it);
      return;
    }
  }
}

bool samePort(const kit::URL* a, const kit::URL* b) { return a->port() == b->port(); }

}  // namespace

HttpAuthenticationDialog::HttpAuthenticationDialog() {
  // The observers capture a weak reference, so the notification centre does not keep the dialog
  // alive.
  kit::WeakRef<HttpAuthenticationDialog> weak(this);
  keyboardObserver_ = kit::NotificationCenter::defaultCenter().addObserver(
      kit::Application::kKeyboardWillShowNotification, nullptr, [weak](const kit::Notification& note) {
        if (Ref<HttpAuthenticationDialog> d = weak.lock()) d->keyboardWillShow(note.userInfo());
      });
  // Only a phone follows status-bar rotation here; on other devices the dialog is a form sheet.
  if (isPhone()) {
    didEnableRotationNotifications_ = true;
    orientationObserver_ = kit::NotificationCenter::defaultCenter().addObserver(
        kit::Application::kDidChangeStatusBarOrientationNotification, nullptr, [weak](const kit::Notification&) {
          if (Ref<HttpAuthenticationDialog> d = weak.lock()) d->orientationChanged();
        });
  }
}

HttpAuthenticationDialog::~HttpAuthenticationDialog() {
  // Takes the invisible presenting controller's view out of the window along with the dialog.
  if (presentingController_ && presentingController_->isViewLoaded()) presentingController_->view()->removeFromSuperview();
}

HttpAuthenticationDialog* HttpAuthenticationDialog::currentDialog() { return current().get(); }

namespace {
// Kept in an atomic, unlike the main-thread state above, so it can be read and set from any
// thread.
std::atomic<bool> gCanBeAnswered{false};
}  // namespace

bool HttpAuthenticationDialog::canBeAnswered() { return gCanBeAnswered.load(); }

void HttpAuthenticationDialog::setCanBeAnswered(bool answerable) { gCanBeAnswered.store(answerable); }

// Answers a copy, so callers cannot change the queue.
std::vector<Ref<HttpRequest>> HttpAuthenticationDialog::waitingRequests() { return queue(); }

void HttpAuthenticationDialog::presentAuthenticationDialogForRequest(Ref<HttpRequest> request) {
  if (!request) return;
  // While a dialog is current, the request waits; presentNextDialog takes it up after that dialog
  // leaves.
  if (current()) {
    queue().push_back(std::move(request));
    return;
  }
  Ref<HttpAuthenticationDialog> dialog = kit::make<HttpAuthenticationDialog>();
  current() = dialog;
  // When authenticationNeeded answers 2, the dialog asks for a proxy login; any other value gives
  // a server login.
  dialog->setType(request->authenticationNeeded() == 2 ? ProxyAuthenticationType : UsernameAndPasswordAuthenticationType);
  dialog->setRequest(std::move(request));
  dialog->show();
}

void HttpAuthenticationDialog::keyboardWillShow(const kit::Dictionary* userInfo) {
  // On a phone, the table is inset by the keyboard's height so the lower fields stay reachable.
  // Without a keyboard frame in userInfo, nothing changes.
  if (!isPhone() || !tableView_ || !userInfo) return;
  auto* frame = dynamic_cast<kit::GeometryValue*>(userInfo->objectForKey(kit::Application::kKeyboardFrameEndUserInfoKey));
  if (!frame) return;
  const double h = frame->rectValue().size.height;
  tableView_->setContentInset({0, 0, h, 0});
  tableView_->setScrollIndicatorInsets({0, 0, h, 0});
}

void HttpAuthenticationDialog::orientationChanged() {
  showTitle();
  // The dialog turns with the status bar: laid out upright at the turned size, then rotated.
  const kit::InterfaceOrientation o = kit::Application::sharedApplication()->statusBarOrientation();
  // For example, LandscapeLeft gives 90 degrees, an angle of pi/2. Width and height are swapped,
  // so a 320x460 frame is laid out 460x320 and then turned.
  double degrees = 0;
  if (o == kit::InterfaceOrientation::PortraitUpsideDown) degrees = 180;
  else if (o == kit::InterfaceOrientation::LandscapeLeft) degrees = 90;
  else if (o == kit::InterfaceOrientation::LandscapeRight) degrees = -90;
  const double angle = degrees * M_PI / 180;
  const kit::Rect frame = kit::Screen::mainScreen().applicationFrame();
  double width = frame.size.width, height = frame.size.height;
  if (kit::isLandscape(o)) std::swap(width, height);
  kit::View* root = view();
  const kit::AffineTransform previous = root->transform();
  // The frame is set with the identity transform in place, because a frame is not defined under a
  // rotation. The old transform is then put back so the animation starts from the previous turn.
  root->setTransform(kit::AffineTransform::identity());
  root->setFrame({0, 0, width, height});
  root->setTransform(previous);
  Ref<kit::View> keep(root);
  kit::ViewAnimation::animate(0.3, [keep, angle, frame] {
    keep->setTransform(kit::AffineTransform::rotation(angle));
    // Turned, it covers the application frame: its origin goes to the frame's (moved by the
    // centre, since a frame is not defined under a rotation).
    keep->setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
  });
}

HttpAutorotatingViewController* HttpAuthenticationDialog::presentingController() {
  // Made on first use as a zero-size view that takes no touches, placed in the first window so it
  // has somewhere to present from. With no windows it is not placed anywhere.
  if (!presentingController_) {
    presentingController_ = kit::make<HttpAutorotatingViewController>();
    kit::Application* app = kit::Application::sharedApplication();
    std::vector<Ref<kit::Window>> windows = app ? app->windows() : std::vector<Ref<kit::Window>>();
    kit::View* v = presentingController_->view();
    v->setFrame({0, 0, 0, 0});
    v->setUserInteractionEnabled(false);
    if (!windows.empty()) windows.front()->addSubview(v);
  }
  return presentingController_.get();
}

// The field is the content view's first subview. Answers null when there is no table yet, the cell
// is not visible, or the content view has no subviews.
kit::TextField* HttpAuthenticationDialog::textFieldInRow(long row, long section) {
  if (!tableView_) return nullptr;
  kit::TableViewCell* cell = tableView_->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(row, section));
  if (!cell || cell->contentView()->subviews().empty()) return nullptr;
  return dynamic_cast<kit::TextField*>(cell->contentView()->subviews().front().get());
}

// Section 0 holds user (row 0) and password (row 1); section 1, which exists only for NTLM, holds
// the domain.
kit::TextField* HttpAuthenticationDialog::usernameField() { return textFieldInRow(0, 0); }
kit::TextField* HttpAuthenticationDialog::passwordField() { return textFieldInRow(1, 0); }
kit::TextField* HttpAuthenticationDialog::domainField() { return textFieldInRow(0, 1); }

void HttpAuthenticationDialog::dismiss() {
  // Acts only on the current dialog; with none, nothing happens.
  if (Ref<HttpAuthenticationDialog> d = current()) d->dismissDialog();
}

void HttpAuthenticationDialog::viewDidDisappear(bool animated) {
  HttpAutorotatingViewController::viewDidDisappear(animated);
  if (isHiddenOnlyWithItsWindow()) return;  // behind the lock: still the open login
  left();
}

void HttpAuthenticationDialog::left() {
  // self keeps the dialog alive, since clearing current() may drop its last reference. current()
  // is cleared before presentNextDialog runs because that function presents only while no dialog
  // is current.
  Ref<HttpAuthenticationDialog> self(this);
  if (current().get() == this) current() = nullptr;
  kit::RunLoop::performOnMainThread([] { presentNextDialog(); }, false);
}

void HttpAuthenticationDialog::dismissDialog() {
  Ref<HttpAuthenticationDialog> self(this);
  // Without a window on screen nothing tells the dialog it disappeared; it must not stay current.
  const bool willHear = isViewLoaded() && view()->isOnScreen();
  if (kit::ViewController* parent = presentingViewController()) parent->dismissViewControllerAnimated(true);
  // When no disappearance notice will come, the dialog leaves now; otherwise viewDidDisappear
  // calls left().
  if (!willHear && current().get() == this) left();
}

void HttpAuthenticationDialog::showTitle() {
  if (!navigationBar_) return;
  kit::NavigationItem* item = navigationBar_->topItem();
  kit::Application* app = kit::Application::sharedApplication();
  // With no application, the dialog counts as portrait. The prompt is shown only in portrait and
  // cleared in landscape, then the bar is resized and the table moved below it.
  const bool portrait = !app || kit::isPortrait(app->statusBarOrientation());
  if (item) {
    if (portrait) {
      item->setPrompt(type_ == ProxyAuthenticationType ? "Login to this secure proxy server."
                                                        : "Login to this secure server.");
    } else {
      item->setPrompt({});
    }
  }
  navigationBar_->sizeToFit();
  layoutTable();
}

void HttpAuthenticationDialog::layoutTable() {
  if (!tableView_ || !navigationBar_) return;
  // The table fills the root view below the bar, whatever height the bar now has.
  kit::Rect frame = view()->bounds();
  const double barHeight = navigationBar_->frame().size.height;
  frame.origin.y += barHeight;
  frame.size.height -= barHeight;
  tableView_->setFrame(frame);
}

void HttpAuthenticationDialog::show() {
  kit::View* root = view();
  // Laid out at the size it is shown at, so that the table has its rows from the start.
  if (root->bounds().size.width <= 0 || root->bounds().size.height <= 0) {
    const kit::Rect screen = kit::Screen::mainScreen().applicationFrame();
    root->setFrame(isPhone() ? kit::Rect{0, 0, screen.size.width, screen.size.height}
                             : kit::Rect{0, 0, kFormSheetWidth, kFormSheetHeight});
  }
  while (!root->subviews().empty()) root->subviews().back()->removeFromSuperview();

  // Old subviews were removed just above, so a bar and a table built afresh here are not stacked
  // on earlier ones.
  navigationBar_ = kit::make<kit::NavigationBar>(kit::Rect{0, 0, root->bounds().size.width, kit::NavigationBar::kHeight});
  navigationBar_->setAutoresizingMask(kit::View::FlexibleWidth);
  root->addSubview(navigationBar_);
  auto item = kit::make<kit::NavigationItem>();
  Ref<kit::URL> target = request_->url();
  // The title is the proxy host for a proxy login, otherwise the request URL's host, or empty when
  // there is no URL.
  item->setTitle(type_ == ProxyAuthenticationType ? request_->proxyHost() : (target ? target->host() : std::string()));
  kit::WeakRef<HttpAuthenticationDialog> weak(this);
  item->setLeftBarButtonItem(kit::BarButtonItem::withSystemItem(
      kit::BarButtonItem::SystemItem::Cancel, "cancelAuthenticationFromDialog:", [weak](kit::BarButtonItem&) {
        if (Ref<HttpAuthenticationDialog> d = weak.lock()) d->cancelAuthenticationFromDialog();
      }));
  item->setRightBarButtonItem(kit::BarButtonItem::withTitle(
      "Login", kit::BarButtonItem::Style::Done, "loginWithCredentialsFromDialog:", [weak](kit::BarButtonItem&) {
        if (Ref<HttpAuthenticationDialog> d = weak.lock()) d->loginWithCredentialsFromDialog();
      }));
  navigationBar_->setItems({item});
  showTitle();
  navigationBar_->sizeToFit();

  kit::Rect frame = root->bounds();
  frame.origin.y += navigationBar_->frame().size.height;
  frame.size.height -= navigationBar_->frame().size.height;
  tableView_ = kit::make<kit::TableView>(frame, kit::TableView::Style::Grouped);
  tableView_->setAutoresizingMask(kit::View::FlexibleWidth | kit::View::FlexibleHeight);
  tableView_->setDelegate(this);
  tableView_->setDataSource(this);
  root->addSubview(tableView_);
  // The data is reloaded before the username field is looked up, so its cell exists and can take
  // focus.
  tableView_->reloadData();
  if (kit::TextField* user = usernameField()) user->becomeFirstResponder();

  // On a phone the dialog is presented full screen; elsewhere it is a form sheet of
  // kFormSheetWidth by kFormSheetHeight.
  if (!isPhone()) setModalPresentationStyle(ModalPresentationStyle::FormSheet);
  presentingController()->presentViewController(this, true);
}

void HttpAuthenticationDialog::cancelAuthenticationFromDialog() {
  // Cancels the dialog's own request and every matching waiting request, and removes each of them
  // from the queue.
  for (const Ref<HttpRequest>& r : requestsRequiringTheseCredentials()) {
    r->cancelAuthentication();
    leaveQueue(r.get());
  }
  dismissDialog();
}

std::vector<Ref<HttpRequest>> HttpAuthenticationDialog::requestsRequiringTheseCredentials() {
  std::vector<Ref<HttpRequest>> matching;
  Ref<kit::URL> mine = request_->url();
  for (const Ref<HttpRequest>& w : queue()) {
    // A waiting request matches only if it needs the same kind of login.
    if (w->authenticationNeeded() != request_->authenticationNeeded()) continue;
    if (type_ == ProxyAuthenticationType) {
      // A proxy login belongs to the proxy, whatever the requests fetch through it.
      if (w->proxyHost() != request_->proxyHost() || w->proxyPort() != request_->proxyPort()) continue;
      if (w->proxyAuthenticationRealm() != request_->proxyAuthenticationRealm()) continue;
    } else {
      Ref<kit::URL> theirs = w->url();
      // A server login matches on host, port, scheme and realm, so an http request and an https
      // request to the same host get separate dialogs.
      if (!mine || !theirs || theirs->host() != mine->host() || !samePort(theirs, mine) ||
          theirs->scheme() != mine->scheme()) {
        continue;
      }
      if (w->authenticationRealm() != request_->authenticationRealm()) continue;
    }
    matching.push_back(w);
  }
  // The dialog's own request is not in the queue, so it is added last, after the queued matches.
  matching.push_back(request_);
  return matching;
}

void HttpAuthenticationDialog::presentNextDialog() {
  auto& q = queue();
  // Requests that have ended are skipped until one is presented, which makes it current and stops
  // the loop, or until the queue runs out.
  while (!q.empty() && !current()) {
    Ref<HttpRequest> next = q.front();
    q.erase(q.begin());
    // A request that ended while it waited needs no login any more.
    if (next->error() || next->isCancelled() || next->isFinished()) continue;
    presentAuthenticationDialogForRequest(next);
  }
}

void HttpAuthenticationDialog::loginWithCredentialsFromDialog() {
  kit::TextField* user = usernameField();
  kit::TextField* pass = passwordField();
  kit::TextField* dom = domainField();
  const std::string u = user ? user->text() : std::string();
  const std::string p = pass ? pass->text() : std::string();
  const std::string d = dom ? dom->text() : std::string();
  // The domain is set only for an NTLM login, the only case where its field exists.
  const bool ntlm = loginScheme() == kit::HTTPAuthentication::kSchemeNTLM;
  for (const Ref<HttpRequest>& r : requestsRequiringTheseCredentials()) {
    leaveQueue(r.get());
    // A request that has already ended is still removed from the queue but gets no credentials and
    // no retry.
    if (r->error() || r->isCancelled() || r->isFinished()) continue;
    if (type_ == ProxyAuthenticationType) {
      r->setProxyUsername(u);
      r->setProxyPassword(p);
      if (ntlm) r->setProxyDomain(d);
    } else {
      r->setUsername(u);
      r->setPassword(p);
      if (ntlm) r->setDomain(d);
    }
    r->retryUsingSuppliedCredentials();
  }
  dismissDialog();
}

std::string HttpAuthenticationDialog::loginScheme() const {
  if (!request_) return {};
  return type_ == ProxyAuthenticationType ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
}

long HttpAuthenticationDialog::numberOfSectionsInTableView(kit::TableView&) {
  // NTLM adds a second section, which holds the domain field.
  return loginScheme() == kit::HTTPAuthentication::kSchemeNTLM ? 2 : 1;
}

long HttpAuthenticationDialog::tableViewNumberOfRowsInSection(kit::TableView&, long section) {
  return section == 0 ? 2 : 1;
}

std::string HttpAuthenticationDialog::tableViewTitleForHeaderInSection(kit::TableView&, long section) {
  if (section != 0 || !request_) return {};
  return type_ == ProxyAuthenticationType ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
}

double HttpAuthenticationDialog::tableViewHeightForHeaderInSection(kit::TableView&, long section) {
  if (section != 0) return 0;
  return isPhone() ? 30 : 54;
}

std::string HttpAuthenticationDialog::tableViewTitleForFooterInSection(kit::TableView& tableView, long section) {
  // The footer appears only under the last section.
  if (section != numberOfSectionsInTableView(tableView) - 1 || !request_) return {};
  // The password travels over the connection the login is for: to the proxy itself (always
  // plain HTTP here) for a proxy login, to the server for a server login.
  std::string connectionScheme = "http";
  if (type_ != ProxyAuthenticationType) {
    if (Ref<kit::URL> u = request_->url()) connectionScheme = u->lowercaseScheme();
  }
  // Only a Basic login over a connection that is not https is called clear. Example: a Basic proxy
  // login is always over "http", so its footer says clear; Basic to an https server, or any other
  // scheme over http, says securely.
  if (loginScheme() == kit::HTTPAuthentication::kSchemeBasic && connectionScheme != "https") {
    return "Password will be sent in the clear.";
  }
  return "Password will be sent securely.";
}

double HttpAuthenticationDialog::tableViewHeightForFooterInSection(kit::TableView& tableView, long section) {
  return section == numberOfSectionsInTableView(tableView) - 1 ? 30 : 0;
}

Ref<kit::TableViewCell> HttpAuthenticationDialog::tableViewCellForRowAtIndexPath(kit::TableView&,
                                                                                 const kit::IndexPath& indexPath) {
  // A new cell and field are made on every call, with nothing reused. The dialog reads the text
  // from whatever cell the table currently shows.
  auto cell = kit::make<kit::TableViewCell>();
  cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
  auto field = kit::make<kit::TextField>(cell->bounds().insetBy(10, 10));
  field->setAutoresizingMask(kit::View::FlexibleWidth | kit::View::FlexibleHeight);
  field->setAutocapitalizationType(kit::TextAutocapitalizationType::None);
  field->setAutocorrectionType(kit::TextAutocorrectionType::No);
  // Any row other than the first two of section 0 is the domain row.
  if (indexPath.section == 0 && indexPath.row == 0) {
    field->setPlaceholder("User");
  } else if (indexPath.section == 0 && indexPath.row == 1) {
    field->setPlaceholder("Password");
    field->setSecureTextEntry(true);
  } else {
    field->setPlaceholder("Domain");
  }
  // The field comes first among the content view's subviews, where the dialog looks for it.
  cell->contentView()->insertSubview(field, 0);
  return cell;
}

}  // namespace tolva
