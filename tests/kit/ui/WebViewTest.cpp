/*
 * Exercises the web view through its headless form, which records loads and script calls and lets
 * a test fire the page events an engine would send. A delegate that logs every question and load
 * event shows the order they arrive in. It also shows that a refused navigation leaves the current
 * request alone and that a user gesture is taken at most once. Further tests cover script answers,
 * the embedded scroll view, the creation factory, and how URL requests keep settings and validate
 * headers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "UiTest.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/WebView.h"

using kit::HeadlessWebView;
using kit::Ref;
using kit::URL;
using kit::URLRequest;
using kit::WebView;
using kit::WebViewNavigationType;

namespace {

class WebViewTest : public uitest::UiTest {
 protected:
  // The factory is global, so clearing it after each test keeps a custom factory from reaching
  // later tests; this happens before the base fixture tears down.
  void TearDown() override {
    WebView::setFactory(nullptr);
    UiTest::TearDown();
  }
};

// A page-view-like delegate that refuses marker URLs and records the sequence.
struct PageLog : kit::WebViewDelegate {
  // Each entry names the call. "should" lines end with the navigation type cast to int, which
  // these tests show as 5 for Other, 0 for a link click and 3 for a reload.
  std::vector<std::string> calls;
  bool webViewShouldStartLoadWithRequest(WebView&, URLRequest& r, WebViewNavigationType type) override {
    calls.push_back("should " + r.url()->absoluteString() + " " + std::to_string(static_cast<int>(type)));
    // Any URL containing "newtab" is refused; every other URL is allowed.
    return r.url()->absoluteString().find("newtab") == std::string::npos;
  }
  void webViewDidStartLoad(WebView& w) override {
    calls.push_back(std::string("start loading=") + (w.isLoading() ? "1" : "0"));
  }
  void webViewDidFinishLoad(WebView& w) override {
    calls.push_back(std::string("finish loading=") + (w.isLoading() ? "1" : "0"));
  }
  void webViewDidFailLoadWithError(WebView&, kit::Error* e) override {
    // A null error logs "none", so a failure without details still shows in the sequence.
    calls.push_back("fail " + (e ? e->domain() + " " + std::to_string(e->code()) : std::string("none")));
  }
};

TEST_F(WebViewTest, TheDelegateSeesLoadsThenTheEventsTheTestFires) {
  Ref<WebView> web = WebView::create({0, 0, 320, 400});
  // With no factory installed, create yields a HeadlessWebView; if it does not, the cast is null
  // and the test stops.
  auto* headless = kit::cast<HeadlessWebView>(web);
  ASSERT_NE(headless, nullptr);
  PageLog page;
  web->setDelegate(&page);
  auto request = URLRequest::requestWithURL(URL::URLWithString("http://example.org/"),
                                            URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 60);
  // loadRequest asks the delegate first, as type Other, and then adopts the request.
  web->loadRequest(request.get());
  EXPECT_EQ(web->request()->url()->absoluteString(), "http://example.org/");
  EXPECT_EQ(web->request()->cachePolicy(), URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  headless->fireDidStart();
  // The refused question returns false and leaves request() pointing at the first load.
  EXPECT_FALSE(headless->fireShouldStart("http://x.org/newtab/", WebViewNavigationType::LinkClicked));
  EXPECT_EQ(web->request()->url()->absoluteString(), "http://example.org/");  // refused: unchanged
  // An allowed question from a fired event replaces request(). That is why the reload below asks
  // about the frame URL.
  EXPECT_TRUE(headless->fireShouldStart("http://example.org/frame", WebViewNavigationType::Other));
  headless->fireDidStart();
  // isLoading is true while the start callback runs and false by the time the finish callback
  // runs.
  headless->fireDidFinish();
  headless->fireDidFail(WebView::kURLErrorDomain, WebView::kURLErrorCancelled);
  headless->fireDidFail(nullptr);
  EXPECT_EQ(page.calls, (std::vector<std::string>{
                            "should http://example.org/ 5", "start loading=1", "should http://x.org/newtab/ 0",
                            "should http://example.org/frame 5", "start loading=1", "finish loading=0",
                            "fail NSURLErrorDomain -999", "fail none"}));
  // Only loadRequest is recorded; events fired by the test add nothing to loadedRequests.
  ASSERT_EQ(headless->loadedRequests().size(), 1u);

  // Reload asks again; back and forward follow the state the test sets.
  page.calls.clear();
  // Reload asks about the current request, the frame URL, with type 3.
  web->reload();
  EXPECT_EQ(page.calls, (std::vector<std::string>{"should http://example.org/frame 3"}));
  EXPECT_FALSE(web->canGoBack());
  // canGoBack reports whatever the headless view was told; goBack and stopLoading are only
  // counted.
  headless->setCanGoBack(true);
  EXPECT_TRUE(web->canGoBack());
  web->goBack();
  web->stopLoading();
  EXPECT_EQ(headless->goBackCount(), 1);
  EXPECT_EQ(headless->stopCount(), 1);
}

// Who asks for each load: the program's own loads come from the main frame with no gesture; a
// click's loads carry one, which only the first taker gets, and the next click brings another.
TEST_F(WebViewTest, ALoadsSourceIsHeardAndAClickIsTakenOnce) {
  Ref<WebView> web = WebView::create({0, 0, 320, 400});
  auto* headless = kit::cast<HeadlessWebView>(web);
  ASSERT_NE(headless, nullptr);
  struct Sources : kit::WebViewDelegate {
    std::vector<std::string> seen;
    bool webViewShouldStartLoadWithRequest(WebView& w, URLRequest& r, WebViewNavigationType) override {
      // navigationSource is read during the question. takeUserGesture is tried on every load and
      // succeeds only when the load's source carries a gesture that has not yet been taken.
      const WebView::NavigationSource& s = w.navigationSource();
      seen.push_back(r.url()->absoluteString() + (s.mainFrame ? " main" : " frame") + (s.userGesture ? " gesture" : "") +
                     (w.takeUserGesture() ? " taken" : ""));
      return true;
    }
  } log;
  web->setDelegate(&log);
  web->loadRequest(URLRequest::requestWithURL(URL::URLWithString("http://a.test/")).get());
  web->loadHTMLString("<p>x</p>", URL::URLWithString("http://b.test/").get());
  // Fired without an explicit source, this link click is heard from the main frame with a gesture,
  // and the delegate takes it.
  headless->fireShouldStart("http://c.test/", WebViewNavigationType::LinkClicked);
  // This load also carries a gesture, but the previous load already took it, so taking fails here.
  headless->fireShouldStart("http://d.test/", WebViewNavigationType::LinkClicked, {.mainFrame = false, .userGesture = true});
  // personInput supplies a fresh gesture for the next load that carries one.
  headless->personInput();
  // A load without a gesture cannot take the fresh one, which stays for the frame load after it.
  headless->fireShouldStart("http://e.test/", WebViewNavigationType::Other, {.mainFrame = true, .userGesture = false});
  headless->fireShouldStart("http://f.test/", WebViewNavigationType::LinkClicked, {.mainFrame = false, .userGesture = true});
  headless->personInput();
  // Even after new input, taking a gesture outside a should-start question fails.
  EXPECT_FALSE(web->takeUserGesture());  // asked outside a load's question
  EXPECT_EQ(log.seen, (std::vector<std::string>{"http://a.test/ main", "http://b.test/ main", "http://c.test/ main gesture taken",
                                                "http://d.test/ frame gesture", "http://e.test/ main",
                                                "http://f.test/ frame gesture taken"}));
}

TEST_F(WebViewTest, TheRecordedRequestIsACopy) {
  Ref<HeadlessWebView> web(new HeadlessWebView());
  auto request = URLRequest::requestWithURL(URL::URLWithString("https://a.example/"));
  web->loadRequest(request.get());
  // The view kept its own copy at load time, so a header added afterwards to the caller's request
  // is missing from the recorded one.
  request->setValue("changed", "X-After");
  EXPECT_FALSE(web->lastLoadedRequest()->valueForHTTPHeaderField("X-After"));
}

TEST_F(WebViewTest, ScriptsAreAnsweredByExactTextThenLongestPrefixThenDefault) {
  Ref<HeadlessWebView> web(new HeadlessWebView({0, 0, 100, 100}));
  // With no answers configured, a script evaluates to the empty string.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");
  web->setScriptAnswer("document.title", "Example");
  web->setScriptAnswerForPrefix("window.", "1");
  // Both prefixes match window.innerWidth and the longer one wins, giving 1024; window.pageYOffset
  // matches only "window." and gets 1.
  web->setScriptAnswerForPrefix("window.inner", "1024");
  web->setDefaultScriptAnswer("undefined-ish");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Example");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.innerWidth"), "1024");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageYOffset"), "1");
  // No exact text or prefix matches, so the default answer is used.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("isInjected().toString();"), "undefined-ish");
  // The handler may answer a script itself. Returning nullopt leaves the choice to the exact,
  // prefix and default answers, as the document.title call below shows.
  web->setScriptHandler([](const std::string& s) -> std::optional<std::string> {
    if (s.starts_with("setVeSkValue(")) return "done";
    return std::nullopt;
  });
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("setVeSkValue('a','b');"), "done");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Example");
  // All seven evaluations here are recorded, the handled one included. evaluatedCount finds the
  // two scripts starting with "window.".
  EXPECT_EQ(web->evaluatedScripts().size(), 7u);
  EXPECT_EQ(web->evaluatedCount("window."), 2u);
}

TEST_F(WebViewTest, ViewPropertiesScrollViewSnapshotAndFactory) {
  Ref<HeadlessWebView> web(new HeadlessWebView({0, 0, 300, 200}));
  ASSERT_NE(web->scrollView(), nullptr);
  // The scroll view is a subview of the web view and follows its frame, as the resize below shows.
  EXPECT_EQ(web->scrollView()->superview(), web.get());
  web->setFrame({0, 0, 600, 400});
  EXPECT_EQ(web->scrollView()->frame().size, kit::Size(600, 400));
  // The snapshot takes the web view's current size, here after the resize.
  EXPECT_EQ(web->snapshot()->size(), kit::Size(600, 400));
  web->setScalesPageToFit(true);
  web->setDataDetectorTypes(WebView::DataDetectorNone);
  web->setMultipleTouchEnabled(true);
  EXPECT_TRUE(web->scalesPageToFit());
  EXPECT_EQ(web->dataDetectorTypes(), 0u);
  // Passing false as the second constructor argument builds a web view without a scroll view.
  EXPECT_EQ(Ref<HeadlessWebView>(new HeadlessWebView({}, false))->scrollView(), nullptr);

  int made = 0;
  // Once a factory is set, create calls it with the requested frame, so the view returned here is
  // the factory's scroll-less one.
  WebView::setFactory([&](kit::Rect frame) -> Ref<WebView> {
    ++made;
    return Ref<WebView>(new HeadlessWebView(frame, false));
  });
  Ref<WebView> w = WebView::create({0, 0, 10, 10});
  EXPECT_EQ(made, 1);
  EXPECT_EQ(w->scrollView(), nullptr);
}

TEST_F(WebViewTest, RequestsKeepTheirSettingsAndRefuseHeaderInjection) {
  auto r = URLRequest::requestWithURL(URL::URLWithString("http://example.org/login"),
                                      URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 3);
  // The timeout given at creation is kept, and the method defaults to GET.
  EXPECT_EQ(r->timeoutInterval(), 3);
  EXPECT_EQ(r->HTTPMethod(), "GET");
  EXPECT_EQ(static_cast<int>(URLRequest::CachePolicy::ReturnCacheDataDontLoad), 3);
  // setValue returns true when the header is stored; lookups match header names regardless of
  // case.
  EXPECT_TRUE(r->setValue("Basic dXNlcjpwYXNz", "Authorization"));
  EXPECT_EQ(r->valueForHTTPHeaderField("authorization").value_or(""), "Basic dXNlcjpwYXNz");
  EXPECT_TRUE(r->setValue("Basic b3RoZXI6eA==", "AUTHORIZATION"));  // same header, any case
  // Setting the same name in another case replaces the value, leaving a single header.
  EXPECT_EQ(r->allHTTPHeaderFields().size(), 1u);
  // A value or a name containing a line break, or an empty name, is rejected with false, and
  // nothing is stored.
  EXPECT_FALSE(r->setValue("x\r\nX-Evil: 1", "X-Test"));
  EXPECT_FALSE(r->setValue("x", "X-Test\n"));
  EXPECT_FALSE(r->setValue("x", ""));
  EXPECT_FALSE(r->valueForHTTPHeaderField("X-Test"));
  // addValue appends to an existing header of any case, joining the values with a comma.
  r->addValue("a", "Accept");
  r->addValue("b", "accept");
  EXPECT_EQ(r->valueForHTTPHeaderField("Accept").value_or(""), "a,b");
  // A negative or NaN timeout is ignored, as is an empty method below.
  r->setTimeoutInterval(-1);
  r->setTimeoutInterval(std::nan(""));
  EXPECT_EQ(r->timeoutInterval(), 3);
  r->setHTTPMethod("");
  EXPECT_EQ(r->HTTPMethod(), "GET");

  r->setHTTPMethod("POST");
  r->setHTTPBody(kit::Data::dataWithString("a=1"));
  // copy() returns a generic object that is cast back. The copy starts out equal, and from then on
  // changes to either request do not reach the other.
  Ref<URLRequest> copy(kit::cast<URLRequest>(r->copy()));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->isEqual(r.get()));
  copy->setValue("1", "X-Other");
  EXPECT_FALSE(copy->isEqual(r.get()));
  EXPECT_FALSE(r->valueForHTTPHeaderField("X-Other"));
  r->removeHTTPHeaderField("authorization");
  EXPECT_TRUE(copy->valueForHTTPHeaderField("Authorization"));
  // The description shows the method and the absolute URL.
  EXPECT_EQ(r->description(), "<URLRequest POST http://example.org/login>");
}

}  // namespace
