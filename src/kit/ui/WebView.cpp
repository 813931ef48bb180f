/*
 * Holds the factory that picks the backend, plus the backend-independent parts of WebView: taking
 * user gestures, snapshots, counting print requests, full-screen state and the content settings
 * that trigger a redraw notice.
 */
#include "kit/ui/WebView.h"

#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/ViewRenderer.h"

namespace kit {
namespace {

WebView::Factory& factory() {
  static auto* f = new WebView::Factory();
  return *f;
}

}  // namespace

Ref<WebView> WebView::create(Rect frame) {
  // An empty factory, or one that answers null, falls back to the headless web view.
  if (factory()) {
    if (Ref<WebView> w = factory()(frame)) return w;
  }
  return Ref<WebView>(new HeadlessWebView(frame));
}

void WebView::setFactory(Factory f) { factory() = std::move(f); }

WebView::WebView(Rect frame) : View(frame) {}

WebView::~WebView() = default;

bool WebView::takeUserGesture() {
  // Each noteUserInput bumps inputs_, and taking a gesture records that count. For example, with
  // inputs_ at 3 the first call answers true, and later calls answer false until a fourth input
  // arrives.
  if (!source_.userGesture || inputTaken_ == inputs_) return false;
  inputTaken_ = inputs_;
  return true;
}

Ref<Image> WebView::snapshot() { return ViewRenderer::renderView(*this); }

void WebView::print(PrintCompletion) { ++printRequests_; }

void WebView::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  KeepAlive keep(this);
  // The flag changes even with no delegate, so isFullScreen stays right for later callers.
  if (!delegate_) return;
  if (on)
    delegate_->webViewDidEnterFullScreen(*this);
  else
    delegate_->webViewDidExitFullScreen(*this);
}

void WebView::setScalesPageToFit(bool s) {
  if (s == scalesPageToFit_) return;
  scalesPageToFit_ = s;
  notify(ViewChange::Content);
}

void WebView::setDataDetectorTypes(unsigned d) {
  if (d == dataDetectors_) return;
  dataDetectors_ = d;
  notify(ViewChange::Content);
}

}  // namespace kit
