/*
 * Implements a web view that loads nothing: it records loads, HTML strings, scripts and navigation
 * calls, and answers scripts from its tables. Every should-start question goes through ask(),
 * which consults the delegate and makes an allowed request the current one. The fire* methods
 * deliver the page's delegate calls and set the loading flag.
 */
#include "kit/ui/HeadlessWebView.h"

#include "kit/ui/ScrollView.h"

namespace kit {

HeadlessWebView::HeadlessWebView(Rect frame, bool withScrollView) : WebView(frame) {
  if (withScrollView) {
    scrollView_ = Ref<ScrollView>(new ScrollView(bounds()));
    scrollView_->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    addSubview(scrollView_.get());
  }
}

HeadlessWebView::~HeadlessWebView() = default;

void HeadlessWebView::loadRequest(URLRequest* request) {
  if (!request) return;
  // Holds the view alive while the delegate, which may release it, is called.
  Ref<HeadlessWebView> keep(this);
  // The request recorded and made current is the one copy() answers, not the caller's object.
  Ref<URLRequest> copy = cast<URLRequest>(request->copy());
  loads_.push_back(copy);
  if (askOnLoad_) {
    ask(copy.get(), WebViewNavigationType::Other, {});
  } else {
    current_ = copy;
  }
}

void HeadlessWebView::loadHTMLString(const std::string& html, URL* baseURL) {
  html_.push_back(html);
  // Without a base URL the request asked about is for about:blank; the HTML goes to html_ and not
  // to loads_.
  Ref<URL> base = baseURL ? Ref<URL>(baseURL) : URL::URLWithString("about:blank");
  Ref<URLRequest> r = URLRequest::requestWithURL(base);
  if (askOnLoad_) {
    ask(r.get(), WebViewNavigationType::Other, {});
  } else {
    current_ = r;
  }
}

void HeadlessWebView::stopLoading() {
  ++stops_;
  // Only counts and clears the flag; the delegate hears nothing.
  loading_ = false;
}

void HeadlessWebView::reload() {
  ++reloads_;
  // Without a current request, or with asking turned off, a reload is only counted.
  if (current_ && askOnLoad_) {
    Ref<URLRequest> r = current_;
    ask(r.get(), WebViewNavigationType::Reload, {});
  }
}

void HeadlessWebView::goBack() { ++backs_; }

void HeadlessWebView::goForward() { ++forwards_; }

std::string HeadlessWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  scripts_.push_back(script);
  if (handler_) {
    if (auto answer = handler_(script)) return *answer;
  }
  if (auto it = exact_.find(script); it != exact_.end()) return it->second;
  const std::string* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, answer] : prefixes_) {
    // The longest prefix wins: with answers for "doc" and "document." the script "document.title"
    // gets the second.
    if (script.starts_with(prefix) && (!best || prefix.size() > bestLength)) {
      best = &answer;
      bestLength = prefix.size();
    }
  }
  return best ? *best : defaultAnswer_;
}

void HeadlessWebView::setScriptAnswer(const std::string& script, std::string answer) {
  exact_[script] = std::move(answer);
}

void HeadlessWebView::setScriptAnswerForPrefix(const std::string& prefix, std::string answer) {
  prefixes_[prefix] = std::move(answer);
}

size_t HeadlessWebView::evaluatedCount(const std::string& prefix) const {
  size_t n = 0;
  for (const auto& s : scripts_) n += s.starts_with(prefix) ? 1 : 0;
  return n;
}

bool HeadlessWebView::ask(URLRequest* request, WebViewNavigationType type, NavigationSource source) {
  if (!request) return false;
  Ref<HeadlessWebView> keep(this);
  Ref<URLRequest> r(request);
  // The source is set only while the delegate decides, then reset to an empty one.
  setNavigationSource(source);
  bool ok = delegate() ? delegate()->webViewShouldStartLoadWithRequest(*this, *r, type) : true;
  setNavigationSource({});
  // A refused request leaves the current request as it was.
  if (ok) current_ = r;
  return ok;
}

bool HeadlessWebView::fireShouldStart(URLRequest* request, WebViewNavigationType type) {
  // Input is noted before asking, so the delegate sees this load as answering a gesture.
  noteUserInput();
  return ask(request, type, {.mainFrame = true, .userGesture = true});
}

bool HeadlessWebView::fireShouldStart(const std::string& url, WebViewNavigationType type) {
  noteUserInput();
  return fireShouldStart(url, type, {.mainFrame = true, .userGesture = true});
}

bool HeadlessWebView::fireShouldStart(const std::string& url, WebViewNavigationType type, NavigationSource source) {
  Ref<URL> u = URL::URLWithString(url);
  // Text the strict parser rejects gets a lenient parse; if both fail the delegate is not asked
  // and the answer is false.
  if (!u) u = URL::lenientURLWithString(url);
  if (!u) return false;
  Ref<URLRequest> r = URLRequest::requestWithURL(u);
  return ask(r.get(), type, source);
}

void HeadlessWebView::fireDidStart() {
  Ref<HeadlessWebView> keep(this);
  loading_ = true;
  if (delegate()) delegate()->webViewDidStartLoad(*this);
}

void HeadlessWebView::fireDidFinish() {
  Ref<HeadlessWebView> keep(this);
  loading_ = false;
  if (delegate()) delegate()->webViewDidFinishLoad(*this);
}

void HeadlessWebView::fireDidFail(Error* error) {
  Ref<HeadlessWebView> keep(this);
  Ref<Error> held(error);
  loading_ = false;
  // held keeps the error alive for the length of the delegate call.
  if (delegate()) delegate()->webViewDidFailLoadWithError(*this, held.get());
}

void HeadlessWebView::fireDidFail(const std::string& domain, long code) {
  Ref<Error> e = Error::errorWithDomain(domain, code);
  fireDidFail(e.get());
}

void HeadlessWebView::completeLoad() {
  fireDidStart();
  fireDidFinish();
}

void HeadlessWebView::print(PrintCompletion completion) {
  // A second print before finishPrint() replaces the first completion, which then never runs.
  WebView::print(nullptr);
  printCompletion_ = std::move(completion);
}

void HeadlessWebView::finishPrint(bool completed, Error* error) {
  // Taken out and cleared before it runs, so a completion that prints again keeps its new
  // completion; with nothing pending nothing happens.
  PrintCompletion done = std::move(printCompletion_);
  printCompletion_ = nullptr;
  if (done) done(completed, error);
}

}  // namespace kit
