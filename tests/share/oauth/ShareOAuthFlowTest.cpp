// The OAuth login: request token, the service's page in the authorization
// view (the headless web view plays the page), access token; against a fake
// service that recomputes every signature and refuses a wrong one.

#include <map>
#include <memory>

#include "../ShareTest.h"
#include "kit/net/HTTPReadStream.h"
#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/NavigationController.h"
#include "FakeOAuthService.h"
#include "share/oauth/ShareOAuthSharer.h"
#include "share/oauth/ShareOAuthView.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestHTTPServer.h"

using namespace tolva;
using tolvatest::RecordedRequest;
using tolvatest::TestHTTPServer;
using tolvatest::TestResponse;
using sharetest::FakeService;

namespace {

class TestOAuthSharer : public ShareOAuthSharer {
 public:
  std::string sharerTitle() const override { return "Test OAuth"; }
  bool canShareURL() const override { return true; }
  std::string className() const override { return "TestOAuthSharer"; }
};

class Recorder : public ShareSharerDelegate {
 public:
  std::vector<std::string> events;
  void sharerAuthDidFinish(ShareSharer*, bool ok) override { events.push_back(ok ? "auth:yes" : "auth:no"); }
  void sharer(ShareSharer*, const kit::Error*, bool) override { events.push_back("fail"); }
  void sharerCancelledSending(ShareSharer*) override { events.push_back("cancel"); }
};

class OAuthFlowTest : public sharetest::ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    ASSERT_TRUE(kit::HTTPReadStream::addTrustedCertificate(tolvatest::TestCertificateAuthority::shared().certificatePEM()));
    // The fake service takes the test server's origin before any route can call verify on a
    // request.
    service_.origin = server_.origin();
    // Both routes answer only when the fake service accepts the request's signature; otherwise
    // they return 401 with no token, so every test that reaches the authorization page has already
    // passed signature checking.
    server_.route("POST", "/oauth/request_token", [this](const RecordedRequest& r) {
      if (!service_.verify(r)) return TestResponse::withStatus(401, "signature_invalid");
      // The values are percent-escaped and the body ends with a bare "junk" pair without '='. The
      // flow test expects "rt+key" and "rt&secret", so the sharer decodes each value and ignores
      // the pair with no value.
      return TestResponse::ok("oauth_token=rt%2Bkey&oauth_token_secret=rt%26secret&oauth_callback_confirmed=true&junk");
    });
    server_.route("POST", "/oauth/access_token", [this](const RecordedRequest& r) {
      if (!service_.verify(r)) return TestResponse::withStatus(401, "signature_invalid");
      // The secret "ats=x" contains '='. The test expects it stored whole, so only the first '='
      // of a reply pair splits key from value.
      return TestResponse::ok("oauth_token=at&oauth_token_secret=ats=x&oauth_session_handle=h");
    });
    sharer_ = kit::make<TestOAuthSharer>();
    sharer_->setConsumerKey("c key");
    sharer_->setSecretKey("c secret");
    sharer_->setRequestURL(kit::URL::URLWithString(server_.url("/oauth/request_token")));
    sharer_->setAccessURL(kit::URL::URLWithString(server_.url("/oauth/access_token")));
    sharer_->setAuthorizeURL(kit::URL::URLWithString(server_.url("/oauth/authorize")));
    // The callback URL goes out as oauth_callback at the request step. The authorization view also
    // watches the page for a navigation to this URL to end the login.
    sharer_->setAuthorizeCallbackURL(kit::URL::URLWithString("http://callback.test/done"));
    // The fixture owns the recorder, so the sharer gets only its pointer; recorder_ outlives every
    // sharer made in a test.
    sharer_->setShareDelegate(recorder_.get());
    sharer_->setItem(ShareItem::URL(kit::URL::URLWithString("http://example.com/"), "Page").get());
  }

  // Starts the login and waits for the authorization screen.
  ShareOAuthView* startLogin() {
    // share() starts the request-token step asynchronously. The authorization screen is pushed
    // only after a usable request token arrives, so the loop runs until it appears or the limit of
    // 10 passes.
    sharer_->share();
    EXPECT_TRUE(loop().runUntil([] { return authorizationView() != nullptr; }, 10));
    ShareOAuthView* view = authorizationView();
    // Touching view() loads the controller's view before callers inspect its web view, spinner and
    // loaded requests.
    if (view) view->view();
    return view;
  }
  static ShareOAuthView* authorizationView() {
    // This returns null when no navigation controller is current or its top controller is not the
    // OAuth view. Tests use that null to prove no authorization screen was shown.
    auto* nav = dynamic_cast<kit::NavigationController*>(Share::currentHelper()->currentView());
    return nav ? dynamic_cast<ShareOAuthView*>(nav->topViewController()) : nullptr;
  }
  static kit::HeadlessWebView* web(ShareOAuthView* v) { return dynamic_cast<kit::HeadlessWebView*>(v->webView()); }
  // This waits for the first delegate event, then drains the loop so alerts and callbacks queued
  // behind that event have run before assertions.
  void waitForAuth() {
    EXPECT_TRUE(loop().runUntil([&] { return !recorder_->events.empty(); }, 10));
    loop().drain();
  }

  // It is declared before service_ and sharer_, and SetUp reads its origin and URLs from it.
  TestHTTPServer server_{tolvatest::TestHTTPServerOptions::https()};
  FakeService service_;
  kit::Ref<Recorder> recorder_ = kit::make<Recorder>();
  kit::Ref<TestOAuthSharer> sharer_;
};

TEST_F(OAuthFlowTest, TheThreeStepsStoreTheAccessToken) {
  ShareOAuthView* view = startLogin();
  ASSERT_TRUE(view);
  // A single request-token POST means share() did not retry or send twice.
  auto requestStep = server_.requestsFor("/oauth/request_token");
  ASSERT_EQ(requestStep.size(), 1u);
  std::map<std::string, std::string> values;
  // verify also fills values with the signed OAuth parameters. The first step carries
  // oauth_callback but no oauth_token, since no token exists yet.
  EXPECT_TRUE(service_.verify(requestStep[0], &values));
  EXPECT_EQ(values["oauth_callback"], "http://callback.test/done");
  EXPECT_EQ(values.count("oauth_token"), 0u);
  EXPECT_EQ(sharer_->requestToken()->key(), "rt+key");
  EXPECT_EQ(sharer_->requestToken()->secret(), "rt&secret");

  kit::HeadlessWebView* page = web(view);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->loadedRequests().size(), 1u);
  // The decoded token "rt+key" is escaped again when it joins the authorize URL, so '+' becomes
  // %2B rather than a space.
  EXPECT_EQ(page->loadedRequests()[0]->url()->absoluteString(), server_.url("/oauth/authorize?oauth_token=rt%2Bkey"));
  // didStart starts the spinner and didFinish stops it.
  page->fireDidStart();
  ASSERT_TRUE(view->spinner());
  EXPECT_TRUE(view->spinner()->isAnimating());
  page->fireDidFinish();
  EXPECT_FALSE(view->spinner()->isAnimating());
  // An ignored load error keeps the screen up.
  page->fireDidFail(kit::WebView::kURLErrorDomain, kit::WebView::kURLErrorCancelled);
  EXPECT_TRUE(recorder_->events.empty());
  // Returning true lets any navigation that is not the callback load normally.
  EXPECT_TRUE(page->fireShouldStart("https://elsewhere.test/login?x=1", kit::WebViewNavigationType::LinkClicked));

  // The callback still matches with an upper-case scheme and host. Returning false keeps the web
  // view from loading it, and "v%201" decodes to the verifier "v 1".
  EXPECT_FALSE(page->fireShouldStart("HTTP://Callback.test/done?oauth_token=rt%2Bkey&oauth_verifier=v%201",
                                     kit::WebViewNavigationType::Other));
  // The view drops its delegate once the callback is caught, so later page events cannot report a
  // second result.
  EXPECT_EQ(view->delegate(), nullptr);
  waitForAuth();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:yes"}) << "reported once, after the access step";
  auto accessStep = server_.requestsFor("/oauth/access_token");
  ASSERT_EQ(accessStep.size(), 1u);
  // The access step is signed with the request token and carries the verifier from the callback.
  EXPECT_TRUE(service_.verify(accessStep[0], &values));
  EXPECT_EQ(values["oauth_verifier"], "v 1");
  EXPECT_EQ(values["oauth_token"], "rt+key");
  EXPECT_EQ(sharer_->authorizeResponseQueryVars().at("oauth_verifier"), "v 1");
  // Stored values are keyed by className(), not by sharerTitle().
  EXPECT_EQ(Share::getAuthValueForKey("accessKey", "TestOAuthSharer"), "at");
  EXPECT_EQ(Share::getAuthValueForKey("accessSecret", "TestOAuthSharer"), "ats=x");
  EXPECT_EQ(Share::getAuthValueForKey("sessionHandle", "TestOAuthSharer"), "h");

  // A later sharer restores it; the refresh signs with the access token.
  auto again = kit::make<TestOAuthSharer>();
  // The new sharer never logs in. isAuthorized succeeds only by loading the values stored under
  // "TestOAuthSharer".
  again->setAccessURL(sharer_->accessURL());
  again->setConsumerKey("c key");
  again->setSecretKey("c secret");
  EXPECT_TRUE(again->isAuthorized());
  EXPECT_EQ(again->accessToken()->sessionHandle(), "h");
  again->setShareDelegate(recorder_.get());
  // The refresh posts to the access URL again, this time signed with the access token "at", and
  // its success is the second recorded event.
  again->refreshToken();
  EXPECT_TRUE(loop().runUntil([&] { return recorder_->events.size() == 2; }, 10));
  EXPECT_EQ(recorder_->events.back(), "auth:yes");
  EXPECT_TRUE(service_.verify(server_.requestsFor("/oauth/access_token").back(), &values));
  EXPECT_EQ(values["oauth_token"], "at");

  // logout removes all three stored values, including the session handle.
  again->logout();
  for (const char* key : {"accessKey", "accessSecret", "sessionHandle"})
    EXPECT_FALSE(Share::getAuthValueForKey(key, "TestOAuthSharer")) << key;
}

TEST_F(OAuthFlowTest, AWrongSignatureIsARequestError) {
  // With a different consumer secret the service rejects the sharer's signature with 401. The
  // first step fails with a Request Error, and no page is shown.
  service_.consumerSecret = "another";
  sharer_->share();
  waitForAuth();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->title(), "Request Error");
  EXPECT_EQ(topAlert()->message(), "There was a problem requesting authorization from Test OAuth");
  EXPECT_EQ(authorizationView(), nullptr);
}

TEST_F(OAuthFlowTest, ARefusedCallbackOrAFailedPageEndsTheLogin) {
  ShareOAuthView* view = startLogin();
  ASSERT_TRUE(view);
  // A callback carrying oauth_problem and no token ends the login with an Authorize Error without
  // ever posting to the access URL.
  EXPECT_FALSE(web(view)->fireShouldStart("http://callback.test/done?oauth_problem=user_refused",
                                          kit::WebViewNavigationType::Other));
  loop().drain();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->title(), "Authorize Error");
  EXPECT_EQ(topAlert()->message(), "There was an error while authorizing");
  EXPECT_TRUE(server_.requestsFor("/oauth/access_token").empty());
  // The alert is dismissed and the clock advanced so the next startLogin finds a clean screen.
  topAlert()->dismissWithClickedButtonIndex(0, false);
  loop().advance(1);

  recorder_->events.clear();
  view = startLogin();
  ASSERT_TRUE(view);
  // Any load error other than the cancelled code ends the login, and the error's description
  // becomes the alert message.
  web(view)->fireDidFail(kit::Error::errorWithDescription(kit::WebView::kURLErrorDomain, -1004, "No server").get());
  loop().drain();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  ASSERT_TRUE(topAlert());
  EXPECT_EQ(topAlert()->title(), "Authorize Error");
  EXPECT_EQ(topAlert()->message(), "No server");
  // The dropped delegate hears nothing more.
  web(view)->fireShouldStart("http://callback.test/done?oauth_token=x", kit::WebViewNavigationType::Other);
  view->cancel();
  loop().drain();
  EXPECT_EQ(recorder_->events.size(), 1u);
}

TEST_F(OAuthFlowTest, APinPageIsAConfigurationErrorAndCancelEndsTheLogin) {
  ShareOAuthView* view = startLogin();
  ASSERT_TRUE(view);
  // After a page finishes, the view runs kPinScript. A non-empty answer marks a page that shows a
  // code instead of redirecting, which is reported as a configuration error.
  web(view)->setScriptAnswer(ShareOAuthView::kPinScript, "1234567");
  web(view)->fireDidFinish();
  loop().drain();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  ASSERT_TRUE(topAlert());
  EXPECT_NE(topAlert()->message().find("You must set your application type to Browser"), std::string::npos);
  topAlert()->dismissWithClickedButtonIndex(0, false);
  loop().advance(1);

  recorder_->events.clear();
  view = startLogin();
  ASSERT_TRUE(view);
  // Cancelling reports auth:no but raises no alert.
  view->cancel();
  loop().drain();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  EXPECT_FALSE(topAlert());
}

TEST_F(OAuthFlowTest, AnEmptyCallbackIsAConfigurationErrorAndTheTokenJoinsAQuery) {
  // Without a callback URL the request step is still sent, lacking oauth_callback, and the login
  // fails before any page is shown.
  sharer_->setAuthorizeCallbackURL(nullptr);
  sharer_->share();
  waitForAuth();
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"});
  EXPECT_EQ(authorizationView(), nullptr);
  std::map<std::string, std::string> values;
  service_.verify(server_.requestsFor("/oauth/request_token").back(), &values);
  EXPECT_EQ(values.count("oauth_callback"), 0u);
  topAlert()->dismissWithClickedButtonIndex(0, false);
  loop().advance(1);

  sharer_->setAuthorizeCallbackURL(kit::URL::URLWithString("http://callback.test/done"));
  // When the authorize URL already has a query, the token is appended with '&' rather than a
  // second '?'.
  sharer_->setAuthorizeURL(kit::URL::URLWithString(server_.url("/oauth/authorize?force_login=1")));
  ShareOAuthView* view = startLogin();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->url()->absoluteString(), server_.url("/oauth/authorize?force_login=1&oauth_token=rt%2Bkey"));
}

// Token replies that hold no usable token, at either step: the login fails
// with the service's error and nothing of the reply is kept or used.
TEST_F(OAuthFlowTest, RepliesWithoutAUsableTokenFailTheLoginAndKeepTheStoredOne) {
  // Each route captures the shared pointer, so each case swaps the body in one place. These routes
  // replace the signing ones and never check signatures.
  auto reply = std::make_shared<std::string>();
  for (const char* step : {"/oauth/request_token", "/oauth/access_token"})
    server_.route("POST", step, [reply](const RecordedRequest&) { return TestResponse::ok(*reply); });
  // One character past kMaximumLength gives the shortest key that must be refused.
  const std::string tooLong(OAToken::kMaximumLength + 1, 'k');
  const std::vector<std::pair<std::string, std::string>> replies = {
      {"JSON", "{\"oauth_token\":\"t\",\"oauth_token_secret\":\"s\"}"},
      {"empty", ""},
      {"no secret", "oauth_token=t"},
      {"no key", "oauth_token_secret=s"},
      {"too long", "oauth_token=" + tooLong + "&oauth_token_secret=s"},
      {"not UTF-8", "oauth_token=t%FF&oauth_token_secret=s"},
      {"NUL", "oauth_token=t&oauth_token_secret=s%00x"},
      {"session handle not UTF-8", "oauth_token=t&oauth_token_secret=s&oauth_session_handle=%C0%AF"},
  };
  for (const auto& [name, body] : replies) {
    *reply = body;
    // The first step: no authorization page follows.
    sharer_->logout();
    recorder_->events.clear();
    sharer_->share();
    waitForAuth();
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"}) << name;
    EXPECT_EQ(authorizationView(), nullptr) << name;
    EXPECT_FALSE(sharer_->requestToken()) << name;
    ASSERT_TRUE(topAlert()) << name;
    EXPECT_EQ(topAlert()->title(), "Request Error") << name;
    EXPECT_EQ(topAlert()->message(), "There was a problem requesting authorization from Test OAuth") << name;
    topAlert()->dismissWithClickedButtonIndex(0, false);
    loop().advance(1);

    // The access step (a refresh of the stored login): that login stays.
    Share::setAuthValue("at", "accessKey", "TestOAuthSharer");
    Share::setAuthValue("ats=x", "accessSecret", "TestOAuthSharer");
    auto stored = kit::make<TestOAuthSharer>();
    stored->setConsumerKey("c key");
    stored->setSecretKey("c secret");
    stored->setAccessURL(sharer_->accessURL());
    stored->setShareDelegate(recorder_.get());
    ASSERT_TRUE(stored->isAuthorized());
    recorder_->events.clear();
    stored->refreshToken();
    waitForAuth();
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"auth:no"}) << name;
    EXPECT_EQ(stored->accessToken()->key(), "at") << name;
    EXPECT_EQ(Share::getAuthValueForKey("accessKey", "TestOAuthSharer"), "at") << name;
    EXPECT_EQ(Share::getAuthValueForKey("accessSecret", "TestOAuthSharer"), "ats=x") << name;
    ASSERT_TRUE(topAlert()) << name;
    EXPECT_EQ(topAlert()->title(), "Access Error") << name;
    EXPECT_EQ(topAlert()->message(), "There was a problem requesting access from Test OAuth") << name;
    topAlert()->dismissWithClickedButtonIndex(0, false);
    loop().advance(1);
  }
}

TEST(ShareOAuthViewTest, TheCallbackQueryIsDecodedPairByPair) {
  // Pairs with no '=' ("c"), with more than one ("d=1=2") or empty ("&&") are dropped, while "e="
  // keeps an empty value.
  auto q = ShareOAuthView::queryParams(*kit::URL::URLWithString("http://cb/x?a=1&b=x%20y&c&d=1=2&&e="));
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (ShareOAuthSharer::QueryParams{{"a", "1"}, {"b", "x y"}, {"e", ""}}));
  // A URL with no query yields null rather than an empty map.
  EXPECT_FALSE(ShareOAuthView::queryParams(*kit::URL::URLWithString("http://cb/x")));
}

TEST_F(OAuthFlowTest, RestoringNeedsBothKeyAndSecret) {
  Share::setAuthValue("k", "accessKey", "TestOAuthSharer");
  // A key without a secret is not restored.
  EXPECT_FALSE(kit::make<TestOAuthSharer>()->restoreAccessToken());
  Share::setAuthValue("s", "accessSecret", "TestOAuthSharer");
  auto s = kit::make<TestOAuthSharer>();
  EXPECT_TRUE(s->restoreAccessToken());
  EXPECT_EQ(s->accessToken()->key(), "k");
  // With no stored handle, the restored token's session handle is empty.
  EXPECT_EQ(s->accessToken()->sessionHandle(), "");
}

}  // namespace
