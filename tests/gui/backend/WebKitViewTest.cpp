// kit's web view on WebKitGTK against pages served on 127.0.0.1.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Dictionary.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/WebKitView.h"
#include "kit/ui/ScrollView.h"
#include "support/GuiFixture.h"
#include "support/TestHTTPServer.h"

namespace {

using kit::Rect;
using kit::Ref;
using tolvatest::GuiFixture;
using tolvatest::TestHTTPServer;
using tolvatest::TestResponse;

// Delegate that records every navigation question in asked and every load callback in events, in
// call order, and answers each question itself; tests read both vectors after driving the view.
struct Recorder : kit::WebViewDelegate {
  // One navigation question, with the request's absolute URL and the navigation type cast to int,
  // so tests compare the type against plain numbers.
  struct Ask {
    std::string url;
    int type;
  };
  std::vector<Ask> asked;
  std::vector<std::string> events;  // "start", "finish", "fail:<domain>:<code>"
  // Empty allows every navigation; otherwise any URL containing this text is refused, so
  // "/refused" blocks the page's third link.
  std::string refuseContaining;
  bool webViewShouldStartLoadWithRequest(kit::WebView&, kit::URLRequest& r, kit::WebViewNavigationType t) override {
    asked.push_back({r.url()->absoluteString(), static_cast<int>(t)});
    // True allows the load: the text is empty, or find returns npos because the URL does not
    // contain it.
    return refuseContaining.empty() || r.url()->absoluteString().find(refuseContaining) == std::string::npos;
  }
  void webViewDidStartLoad(kit::WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(kit::WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(kit::WebView&, kit::Error* e) override {
    // Domain and code are joined with colons, giving entries such as "fail:NSURLErrorDomain:-1004"
    // that tests match exactly.
    events.push_back("fail:" + e->domain() + ":" + std::to_string(e->code()));
  }
  // rfind(…, 0) is a prefix test for "fail". Empty events never count as ended, which is why
  // load() clears events: waitForEnd then waits for the new load, not an earlier one.
  bool ended() const {
    return !events.empty() && (events.back() == "finish" || events.back().rfind("fail", 0) == 0);
  }
};

class WebKitViewTest : public GuiFixture {
 protected:
  // Routes are registered before the view exists; /stall holds its response head for 30 seconds so
  // a load stays in progress, and /binary is served as octet-stream, not HTML. Window and view
  // share one 640×480 frame, which the snapshot test checks.
  void SetUp() override {
    GuiFixture::SetUp();
    server_.route("GET", "/page", TestResponse::html(
        "<html><head><title>Test Page</title></head>"
        "<body style='margin:0;background:#c03030'><h1>Hello</h1>"
        "<a id='next' href='/second'>next</a> <a id='blank' href='/second' target='_blank'>new</a>"
        "<a id='refused' href='/refused'>refused</a></body></html>"));
    server_.route("GET", "/second", TestResponse::html("<title>Second</title><p>two</p>"));
    server_.route("GET", "/refused", TestResponse::html("<title>No</title>"));
    server_.route("GET", "/long", TestResponse::html("<title>Long</title><div style='height:5000px'>tall</div>"));
    server_.route("GET", "/binary", TestResponse::ok(std::string(64, 'x'), "application/octet-stream"));
    server_.route("GET", "/stall", TestResponse::html("<title>Slow</title>").stallBeforeHead(std::chrono::seconds(30)));
    window_ = kit::Window::window(Rect(0, 0, 640, 480));
    web_ = kit::WebView::create(Rect(0, 0, 640, 480));
    // The delegate is a raw pointer to the fixture's own recorder_; TearDown detaches it before
    // anything else touches the view.
    web_->setDelegate(&recorder_);
    window_->addSubview(web_.get());
    window_->makeKeyAndVisible();
    screenshotWindow(window_.get());
    settle();
  }
  void TearDown() override {
    GuiFixture::TearDown();
    // Detached before stopLoading, so nothing the stopped load reports reaches the recorder during
    // teardown.
    web_->setDelegate(nullptr);
    web_->stopLoading();
    window_->setHidden(true);
    web_->removeFromSuperview();
    // Main-loop work queued by stopping and removing the view runs here, before the server it may
    // still be talking to is stopped.
    settle();
    server_.stop();
  }

  // Clears events but not asked: questions pile up across loads, so tests that inspect asked clear
  // it themselves first.
  void load(const std::string& url) {
    recorder_.events.clear();
    web_->loadRequest(kit::URLRequest::requestWithURL(kit::URL::URLWithString(url)).get());
  }
  // False when neither a finish nor a failure arrives within the time limit (15 seconds by
  // default).
  bool waitForEnd(double seconds = 15) { return waitUntil([&] { return recorder_.ended(); }, seconds); }

  TestHTTPServer server_;
  Ref<kit::Window> window_;
  Ref<kit::WebView> web_;
  Recorder recorder_;
};

TEST_F(WebKitViewTest, TheFactoryMakesWebKitViews) {
  EXPECT_NE(dynamic_cast<kit::gtk::WebKitView*>(web_.get()), nullptr);
}

// A first load is one question, then start, then finish. Script results are strings: "1 + 2" gives
// "3", while undefined, null, a thrown error and a syntax error all give "".
TEST_F(WebKitViewTest, ALoadAsksThenStartsThenFinishes) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"start", "finish"}));
  ASSERT_FALSE(recorder_.asked.empty());
  EXPECT_EQ(recorder_.asked.front().url, server_.url("/page"));
  EXPECT_EQ(recorder_.asked.front().type, 5);  // other: asked by the program
  EXPECT_FALSE(web_->isLoading());
  ASSERT_NE(web_->request(), nullptr);
  EXPECT_EQ(web_->request()->url()->absoluteString(), server_.url("/page"));
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "Test Page");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("undefined"), "");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("null"), "");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("throw new Error('x')"), "");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("this is not javascript"), "");
}

// A script-driven click() counts as a link click (type 0), and goBack as back/forward (type 2);
// history grows only after the second page finishes.
TEST_F(WebKitViewTest, LinksAreAskedAboutAsLinkClicksAndHistoryFollows) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_FALSE(web_->canGoBack());
  recorder_.asked.clear();
  recorder_.events.clear();
  web_->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click()");
  ASSERT_TRUE(waitForEnd());
  ASSERT_FALSE(recorder_.asked.empty());
  EXPECT_EQ(recorder_.asked.front().type, 0);
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "Second");
  EXPECT_TRUE(web_->canGoBack());
  EXPECT_FALSE(web_->canGoForward());
  recorder_.asked.clear();
  recorder_.events.clear();
  web_->goBack();
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(web_->canGoForward());
  ASSERT_FALSE(recorder_.asked.empty());
  EXPECT_EQ(recorder_.asked.front().type, 2);  // back/forward
  EXPECT_EQ(web_->request()->url()->absoluteString(), server_.url("/page"));
}

TEST_F(WebKitViewTest, ARefusedNavigationLoadsNothing) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  recorder_.refuseContaining = "/refused";
  recorder_.events.clear();
  recorder_.asked.clear();
  web_->stringByEvaluatingJavaScriptFromString("document.getElementById('refused').click()");
  // Waits only for the question; a refused navigation produces no start or failure to wait for.
  ASSERT_TRUE(waitUntil([&] { return !recorder_.asked.empty(); }, 10));
  // Leaves 0.3 seconds of main-loop time in which a wrongly allowed load would have sent its
  // request or started.
  kit::RunLoop::main().runUntil(nullptr, 0.3);
  EXPECT_TRUE(recorder_.events.empty());
  EXPECT_TRUE(server_.requestsFor("/refused").empty());
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "Test Page");
}

// A target=_blank link loads /second in this view rather than opening a new one.
TEST_F(WebKitViewTest, ANewWindowRequestIsANavigationOfThisView) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  recorder_.events.clear();
  recorder_.asked.clear();
  web_->stringByEvaluatingJavaScriptFromString("document.getElementById('blank').click()");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"start", "finish"}));
  // Exactly one question, for the click; the load that follows it is not asked about a second
  // time.
  ASSERT_EQ(recorder_.asked.size(), 1u) << "asked once, not again for its own load";
  EXPECT_EQ(recorder_.asked.front().type, 0);
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "Second");
}

TEST_F(WebKitViewTest, FailuresCarryThePlatformsDomainsAndCodes) {
  // Nothing listens on a port the test held and let go.
  std::string closed;
  {
    // The server is destroyed at the end of this block, so its URL names a port with nothing
    // listening.
    TestHTTPServer gone;
    closed = gone.url("/x");
  }
  load(closed);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events.back(), "fail:NSURLErrorDomain:-1004");

  load(server_.url("/binary"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events.back(), "fail:WebKitErrorDomain:102");

  load("tolva-unknown-scheme://x/");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events.back(), "fail:NSURLErrorDomain:-1002");
}

// /stall leaves a load running; a second request issued meanwhile must cancel it and report that
// as a failure.
TEST_F(WebKitViewTest, ALoadInterruptedByAnotherFailsAsCancelled) {
  load(server_.url("/stall"));
  ASSERT_TRUE(waitUntil([&] { return !recorder_.events.empty(); }, 10));
  EXPECT_TRUE(web_->isLoading());
  // Called directly instead of through load(), which would clear the stalled load's start event
  // and any failure it has already reported.
  web_->loadRequest(kit::URLRequest::requestWithURL(kit::URL::URLWithString(server_.url("/second"))).get());
  ASSERT_TRUE(waitUntil([&] { return !recorder_.events.empty() && recorder_.events.back() == "finish"; }, 15));
  EXPECT_NE(std::find(recorder_.events.begin(), recorder_.events.end(), "fail:NSURLErrorDomain:-999"),
            recorder_.events.end());
}

// The HTTPS test server's certificate is rejected, so the load fails and the page's title never
// appears.
TEST_F(WebKitViewTest, CertificatesAreNeverIgnored) {
  TestHTTPServer tls(tolvatest::TestHTTPServerOptions::https());
  tls.route("GET", "/", TestResponse::html("<title>Secret</title>"));
  load(tls.url("/"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(recorder_.events.back(), "fail:NSURLErrorDomain:-1202");
  EXPECT_NE(web_->stringByEvaluatingJavaScriptFromString("document.title"), "Secret");
}

TEST_F(WebKitViewTest, KitWorkWaitsUntilASynchronousEvaluationReturns) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  bool ran = false;
  // A zero-delay call queued before the synchronous evaluation must wait until the evaluation has
  // returned.
  kit::RunLoop::main().performAfterDelay(this, "due", nullptr, 0, [&] { ran = true; });
  const std::string answer = web_->stringByEvaluatingJavaScriptFromString(
      "new Promise(r => setTimeout(() => r('late'), 100)); 'now'");
  EXPECT_EQ(answer, "now");
  EXPECT_FALSE(ran) << "a delayed call ran inside the evaluation";
  EXPECT_TRUE(waitUntil([&] { return ran; }, 5));
}

// A GLib callback run while kit waits (as WebKit's own signals and the
// program's idle work are) evaluates a script while kit's wakeup is pending:
// the answer must still come, not starve behind kit's ready wait.
TEST_F(WebKitViewTest, AnEvaluationFromAGLibCallbackDuringAKitWaitIsAnswered) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  // tookUs stays -1 until the idle callback has run, which is what the wait below polls for.
  struct Probe {
    kit::WebView* web;
    std::string answer;
    gint64 tookUs = -1;
  } probe{web_.get(), {}, -1};
  g_idle_add([](gpointer p) -> gboolean {
    auto* probe = static_cast<Probe*>(p);
    // The wakeup is requested before the evaluation, so the evaluation runs while kit's wakeup is
    // pending.
    kit::RunLoop::main().wakeUp();
    const gint64 start = g_get_monotonic_time();
    probe->answer = probe->web->stringByEvaluatingJavaScriptFromString("document.title");
    probe->tookUs = g_get_monotonic_time() - start;
    return G_SOURCE_REMOVE;
  }, &probe);
  ASSERT_TRUE(waitUntil([&] { return probe.tookUs >= 0; }, 10));
  EXPECT_EQ(probe.answer, "Test Page");
  // 2,000,000 microseconds is 2 seconds.
  EXPECT_LT(probe.tookUs, 2'000'000);
}

// A frame of another site navigates on its own (also where it was refused
// or cannot be reached): the page's request stays the page's.
TEST_F(WebKitViewTest, AFramesNavigationsNeverBecomeThePagesRequest) {
  // Three frames: /second served under the host name localhost, an unreachable port 1, and a blank
  // frame that a script points at /refused after 50 ms. Each navigates inside its frame only.
  server_.route("GET", "/framing", TestResponse::html(
      "<title>Framing</title><iframe src='" + server_.url("localhost", "/second") + "'></iframe>"
      "<iframe src='http://localhost:1/closed'></iframe>"
      "<iframe id='moved' src='about:blank'></iframe>"
      "<script>setTimeout(function(){document.getElementById('moved').src='" +
      server_.url("localhost", "/refused") + "'}, 50)</script>"));
  load(server_.url("/framing"));
  ASSERT_TRUE(waitForEnd());
  // The moved frame's request reaching the server is the last frame navigation; settle() then lets
  // its callbacks run before the page's request is checked.
  ASSERT_TRUE(waitUntil([&] { return server_.requestsFor("/refused").size() == 1; }, 10));
  settle();
  ASSERT_TRUE(web_->request());
  EXPECT_EQ(web_->request()->url()->absoluteString(), server_.url("/framing"));
}

// The browser's world shares the page's document, not its globals.
TEST_F(WebKitViewTest, TheBrowsersScriptsRunInAWorldThePageCannotReach) {
  // The page plants a global and replaces document.getElementById with one that returns a forged
  // value.
  server_.route("GET", "/hostile", TestResponse::html(
      "<title>Hostile</title><script>window.planted = 'page';"
      "document.getElementById = function(){ return {value: 'forged'}; };</script><input id='x' value='real'>"));
  load(server_.url("/hostile"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("typeof planted"), "string");
  // The page's global is visible in the page world and absent in the browser world, while the DOM
  // itself is shared, so the real input value is read.
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptInBrowserWorld("typeof planted"), "undefined");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptInBrowserWorld("document.getElementById('x').value"), "real");
  EXPECT_TRUE(web_->lastEvaluationAnswered());
}

// The user agent is registered as a default before the load, checked in both the request header
// and navigator.userAgent, then cleared with an empty dictionary.
TEST_F(WebKitViewTest, TheUserAgentComesFromTheSettings) {
  auto defaults = kit::MutableDictionary::dictionary();
  defaults->setObject(kit::String::string("TolvaTest/1.0 (GUI)"), "UserAgent");
  kit::UserDefaults::standardUserDefaults().registerDefaults(defaults.get());
  load(server_.url("/second"));
  ASSERT_TRUE(waitForEnd());
  auto requests = server_.requestsFor("/second");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().headers.value("User-Agent"), "TolvaTest/1.0 (GUI)");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "TolvaTest/1.0 (GUI)");
  kit::UserDefaults::standardUserDefaults().registerDefaults(kit::Dictionary::dictionary().get());
}

// Polls until the pixel at (600, 400) is no longer opaque white, meaning the page has painted,
// then checks size and colour.
TEST_F(WebKitViewTest, SnapshotsShowThePage) {
  load(server_.url("/page"));
  ASSERT_TRUE(waitForEnd());
  settle();
  ASSERT_TRUE(waitUntil([&] {
    Ref<kit::Image> shot = web_->snapshot();
    return shot->hasPixels() && shot->pixelAt(600, 400) != 0xFFFFFFFFu;
  }, 5));
  Ref<kit::Image> shot = web_->snapshot();
  EXPECT_EQ(shot->pixelWidth(), 640u);
  EXPECT_EQ(shot->pixelHeight(), 480u);
  const uint32_t px = shot->pixelAt(600, 400);  // the page's red background
  // Red is the top byte: for the page's #c03030 background this gives r = 0xC0 = 192, g = 48 and b
  // = 48, inside the thresholds below.
  const uint8_t r = px >> 24, g = (px >> 16) & 0xff, b = (px >> 8) & 0xff;
  EXPECT_GT(r, 150);
  EXPECT_LT(g, 100);
  EXPECT_LT(b, 100);
}

// Scrolling is checked both ways: the scroll view's offset moves the page, and the page's own
// scrolling is read back into the scroll view.
TEST_F(WebKitViewTest, TheScrollViewFollowsThePageBothWays) {
  load(server_.url("/long"));
  ASSERT_TRUE(waitForEnd());
  kit::ScrollView* sv = web_->scrollView();
  ASSERT_NE(sv, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sv->contentSize().height > 4000; }, 5)) << kit::toString(sv->contentSize());
  // Offset 700 is within the page's 5000 px height, so window.scrollY must report exactly "700".
  sv->setContentOffset({0, 700});
  EXPECT_TRUE(waitUntil([&] { return web_->stringByEvaluatingJavaScriptFromString("String(window.scrollY)") == "700"; }, 5));
  web_->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 1200)");
  static_cast<kit::gtk::WebKitView*>(web_.get())->evaluateAsync("0", nullptr);
  // A wheel turn over the page makes the view re-read the page's position.
  GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
  // The event frees its window when it is released, so a reference of its own is taken for it
  // here.
  wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(static_cast<kit::gtk::WebKitView*>(web_.get())->webWidget())));
  wheel->scroll.direction = GDK_SCROLL_DOWN;
  gdk_event_set_device(wheel, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(static_cast<kit::gtk::WebKitView*>(web_.get())->webWidget(), wheel);
  gdk_event_free(wheel);
  // The offset must reach the 1200 that the script scrolled to, read back after the wheel event.
  EXPECT_TRUE(waitUntil([&] { return sv->contentOffset().y >= 1200; }, 5)) << kit::toString(sv->contentOffset());
}

}  // namespace
