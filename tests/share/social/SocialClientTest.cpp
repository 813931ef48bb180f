// The social network's client, its requests and its dialogs, against a
// loopback server and the headless web view.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/foundation/Array.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "kit/net/HTTPCookie.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/ui/HeadlessURLOpener.h"
#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/Screen.h"
#include "kit/ui/UiTest.h"
#include "share/core/Share.h"
#include "share/social/SocialClient.h"
#include "support/TestHTTPServer.h"

namespace {

using kit::Ref;
using tolva::SNDialog;
using tolva::SNRequest;
using tolva::SocialClient;

// Records each session callback, in order, as one word. A login that did not happen is logged as
// "cancelled" or "failed" from its flag.
struct Session : tolva::SNSessionDelegate {
  std::vector<std::string> events;
  void fbDidLogin() override { events.push_back("login"); }
  void fbDidNotLogin(bool cancelled) override { events.push_back(cancelled ? "cancelled" : "failed"); }
  void fbDidLogout() override { events.push_back("logout"); }
  void fbSessionInvalidated() override { events.push_back("invalidated"); }
};

// Records request callbacks and pulls out the parts of a failure the tests compare: the top
// error's code, its error_msg, and any kLaterDomain error in its chain.
struct Answers : tolva::SNRequestDelegate {
  std::vector<std::string> events;
  Ref<kit::Object> loaded;
  long errorCode = 0;
  std::string errorMessage;  // the error's "error_msg"
  long laterStatus = 0;       // of a "later" failure below it
  double retryAfter = -1;     // and its Retry-After's seconds
  void requestLoading(SNRequest&) override { events.push_back("loading"); }
  void requestDidFailWithError(SNRequest&, kit::Error* e) override {
    events.push_back("failed");
    errorCode = e ? e->code() : 0;
    auto* m = e ? dynamic_cast<kit::String*>(e->userInfo()->objectForKey("error_msg")) : nullptr;
    errorMessage = m ? m->str() : "";
    // Walks the chain through underlyingError, the top error included. The last kLaterDomain error
    // found supplies the status and wait.
    for (const kit::Error* below = e; below; below = below->underlyingError())
      if (below->domain() == tolva::Share::kLaterDomain) {
        laterStatus = below->code();
        auto* seconds = below->userInfo()->get<kit::Number>(tolva::Share::kRetryAfterKey);
        // -1 stands for an error with no Retry-After number.
        retryAfter = seconds ? seconds->doubleValue() : -1;
      }
  }
  void requestDidLoad(SNRequest&, kit::Object* o) override {
    events.push_back("loaded");
    loaded = Ref<kit::Object>(o);
  }
};

// Records dialog callbacks. openOutside is the answer given when a dialog asks whether a URL goes
// to the external browser; it defaults to yes.
struct DialogEvents : tolva::SNDialogDelegate {
  std::vector<std::string> events;
  long code = 0;
  std::string message;
  bool openOutside = true;
  void dialogDidComplete(SNDialog&) override { events.push_back("complete"); }
  void dialogCompleteWithUrl(kit::URL* u) override { events.push_back("url " + (u ? u->absoluteString() : "")); }
  void dialogDidNotCompleteWithUrl(kit::URL*) override { events.push_back("not-url"); }
  void dialogDidNotComplete(SNDialog&) override { events.push_back("not-complete"); }
  // The message is only set when userInfo holds error_msg as a string; otherwise it keeps its last
  // value.
  void dialogDidFailWithError(SNDialog&, kit::Error* e) override {
    events.push_back("failed");
    code = e ? e->code() : 0;
    if (e && e->userInfo())
      if (auto* m = dynamic_cast<kit::String*>(e->userInfo()->objectForKey("error_msg"))) message = m->str();
  }
  bool dialogShouldOpenURLInExternalBrowser(SNDialog&, kit::URL&) override { return openOutside; }
};

class SocialClientTest : public uitest::UiTest {
 protected:
  // Each test starts with a key window and the graph, REST and dialog endpoints pointed at paths
  // on the loopback server. The client builds every URL from these bases.
  void SetUp() override {
    UiTest::SetUp();
    window_ = makeKeyWindow();
    SocialClient::Endpoints e;
    e.graphBase = server_.url("/graph/");
    e.restBase = server_.url("/method/");
    e.dialogBase = server_.url("/dialog/");
    e.loginHost = "login.example.test";
    SocialClient::setEndpoints(e);
  }
  void TearDown() override {
    // Restores the default endpoints, turns outside login off and sets the virtual clock back to
    // 700000000.0.
    SocialClient::setEndpoints({});
    SocialClient::setOutsideLoginAllowed(false);
    kit::Clock::setVirtual(700000000.0);
    UiTest::TearDown();
  }
  // Runs the loop in real time until the request has ended (the virtual
  // clock stands still meanwhile, so no time-out fires early).
  void finish(const Ref<SNRequest>& r) {
    ASSERT_TRUE(r);
    // Any state from Complete on counts as ended. The wait gives up after 10 seconds and leaves
    // the checks to fail.
    loop().runUntil([&] { return r->state() >= SNRequest::Complete; }, 10);
  }
  // Only valid when the dialog's view is the headless web view, as in these UI tests.
  kit::HeadlessWebView& web(SNDialog* d) { return *static_cast<kit::HeadlessWebView*>(d->webView()); }

  tolvatest::TestHTTPServer server_;
  Ref<kit::Window> window_;
};

TEST_F(SocialClientTest, RequestsGoToTheirEndpointsWithTheSessionAndParameters) {
  server_.route("GET", "/graph/me", tolvatest::TestResponse::ok("{\"id\":\"7\",\"username\":\"ann\"}"));
  server_.route("GET", "/method/status.get", tolvatest::TestResponse::ok("true"));
  Session session;
  Ref<SocialClient> client(new SocialClient("123", &session));
  // Logs in with the token "tok/en", never expiring.
  client->fbDialogLogin("tok/en", kit::RunLoop::kDistantFuture);
  Answers answers;
  Ref<SNRequest> me = client->requestWithGraphPath("me", &answers);
  EXPECT_EQ(client->requestsInFlight(), 1u);
  finish(me);
  auto recorded = server_.requests();
  ASSERT_EQ(recorded.size(), 1u);
  // The '/' in the token is sent as %2F. The session and SDK parameters are added to every request
  // and appear here in name order.
  EXPECT_EQ(recorded[0].target, "/graph/me?access_token=tok%2Fen&format=json&sdk=ios&sdk_version=2");
  EXPECT_EQ(recorded[0].headers.value("User-Agent"), "SocialConnect");
  EXPECT_EQ(answers.events, (std::vector<std::string>{"loading", "loaded"}));
  auto* dict = dynamic_cast<kit::Dictionary*>(answers.loaded.get());
  ASSERT_TRUE(dict);
  EXPECT_EQ(client->requestsInFlight(), 0u);

  Answers rest;
  // "method" picks the REST path /method/status.get and is left out of the query. The space in "a
  // b" is sent as %20.
  SNRequest::Params params = {{"method", kit::String::string("status.get")}, {"uid", kit::String::string("a b")}};
  finish(client->requestWithParams(params, &rest));
  EXPECT_EQ(server_.requests().back().target,
            "/method/status.get?access_token=tok%2Fen&format=json&sdk=ios&sdk_version=2&uid=a%20b");
  EXPECT_EQ(rest.events.back(), "loaded");
  // Without "method" no REST request can be built, so none is returned.
  EXPECT_FALSE(client->requestWithParams({{"uid", kit::String::string("1")}}, &rest)) << "no method given";
}

TEST_F(SocialClientTest, AFailedRequestEndsTheSessionOther2xxAnswersAreLoaded) {
  // A 200 answer whose body holds error_code still fails the request.
  server_.route("GET", "/graph/me", tolvatest::TestResponse::ok("{\"error_code\":190,\"error_msg\":\"expired\"}"));
  server_.route("GET", "/graph/page",
                tolvatest::TestResponse::withStatus(503, "<html>oops</html>").header("Retry-After", "30"));
  server_.route("GET", "/graph/list", tolvatest::TestResponse::ok("[1,2]"));
  server_.route("GET", "/graph/html", tolvatest::TestResponse::ok("<html>sign in</html>"));
  Session session;
  Ref<SocialClient> client(new SocialClient("123", &session));
  // Each round logs in again, since each failure invalidates the session.
  for (const char* path : {"me", "page"}) {
    client->fbDialogLogin("t", kit::RunLoop::kDistantFuture);
    Answers answers;
    finish(client->requestWithGraphPath(path, &answers));
    EXPECT_EQ(answers.events.back(), "failed") << path;
    EXPECT_FALSE(client->isSessionValid());
    EXPECT_EQ(session.events.back(), "invalidated");
    EXPECT_EQ(client->requestsInFlight(), 0u);
    // A status the body does not explain has a code of its own, no login problem.
    EXPECT_EQ(answers.errorCode, std::string(path) == "me" ? 190 : SNRequest::kClientErrorCode);
    EXPECT_EQ(answers.errorMessage, std::string(path) == "me" ? "expired" : "The service answered HTTP 503");
    // An outage says "later", with the wait it asked for.
    EXPECT_EQ(answers.laterStatus, std::string(path) == "me" ? 0 : 503);
    // The 30 is read from the Retry-After header of the 503 answer.
    EXPECT_EQ(answers.retryAfter, std::string(path) == "me" ? -1 : 30);
  }

  // An address that cannot be built fails at once, with the client's own code.
  Answers bad;
  // A newline makes the address unbuildable. "loading" and "failed" arrive during the call itself,
  // with no wait, and nothing stays in flight.
  Ref<SNRequest> unbuilt = client->requestWithGraphPath("no such\npath", &bad);
  EXPECT_EQ(bad.events, (std::vector<std::string>{"loading", "failed"}));
  EXPECT_EQ(bad.errorCode, SNRequest::kClientErrorCode);
  EXPECT_EQ(client->requestsInFlight(), 0u);

  // An array as it is, a body that is no JSON as its raw data; the session stays.
  session.events.clear();
  // Logs back in after "page" invalidated the session; the events cleared just before leave only
  // this login.
  client->fbDialogLogin("t", kit::RunLoop::kDistantFuture);
  Answers list;
  finish(client->requestWithGraphPath("list", &list));
  EXPECT_EQ(list.events.back(), "loaded");
  auto* array = dynamic_cast<kit::Array*>(list.loaded.get());
  ASSERT_TRUE(array);
  EXPECT_EQ(array->count(), 2u);
  Answers html;
  finish(client->requestWithGraphPath("html", &html));
  EXPECT_EQ(html.events.back(), "loaded");
  // A 200 body that is not JSON is handed over as raw kit::Data.
  auto* raw = dynamic_cast<kit::Data*>(html.loaded.get());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->toString(), "<html>sign in</html>");
  EXPECT_TRUE(client->isSessionValid());
  // Neither answer ended the session: "login" is its only event.
  EXPECT_EQ(session.events, (std::vector<std::string>{"login"}));
}

TEST_F(SocialClientTest, AnswersAreReadByTheTable) {
  auto parse = [](const std::string& body, long* code) {
    Ref<kit::Error> error;
    Ref<kit::Object> out = SNRequest::parseJsonResponse(*kit::Data::dataWithString(body), &error);
    *code = error ? error->code() : 0;
    return out;
  };
  long code = 0;
  // A bare "true" comes back wrapped as a dictionary whose "result" is the string "true".
  Ref<kit::Object> t = parse("true", &code);
  ASSERT_TRUE(dynamic_cast<kit::Dictionary*>(t.get()));
  EXPECT_EQ(static_cast<kit::String*>(static_cast<kit::Dictionary*>(t.get())->objectForKey("result"))->str(), "true");
  EXPECT_EQ(code, 0);
  // A bare "false" gives no object, and sets the error code.
  EXPECT_FALSE(parse("false", &code));
  EXPECT_EQ(code, 10000);
  EXPECT_TRUE(dynamic_cast<kit::Array*>(parse("[1,2]", &code).get()));
  // An "error" object is a failure with the same code as "false".
  EXPECT_FALSE(parse("{\"error\":{\"type\":\"OAuthException\"}}", &code));
  EXPECT_EQ(code, 10000);
  // A numeric error_code given as a string becomes the error's code.
  EXPECT_FALSE(parse("{\"error_code\":\"341\"}", &code));
  EXPECT_EQ(code, 341);
  // An error_msg on its own leaves the object returned and still fills in the error.
  EXPECT_TRUE(parse("{\"error_msg\":\"soft\"}", &code));
  EXPECT_EQ(code, 10000);
  // A body that is no JSON gives neither an object nor an error.
  EXPECT_FALSE(parse("<html>", &code));
  EXPECT_EQ(code, 0);
}

// Each part opens with "--" and the boundary. A Data value also gets a filename equal to its name
// and the type content/unknown. The quotes in the text value go out unescaped, and the body ends
// with "--" boundary "--".
TEST_F(SocialClientTest, UploadsAreMultipartWithNamedFilePartsAndAClosingBoundary) {
  SNRequest::Params params = {{"message", kit::String::string("hi \"there\"")},
                              {"source", kit::Data::dataWithString(std::string("\x00\x01", 2))}};
  Ref<SNRequest> r = SNRequest::getRequestWithParams(params, "POST", nullptr, "http://x.test/me/photos");
  const std::string b = SNRequest::kBoundary;
  EXPECT_EQ(std::string(r->generatePostBody()->view()),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nhi \"there\"\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"source\"\r\n"
                "Content-Type: content/unknown\r\n\r\n" +
                std::string("\x00\x01", 2) + "\r\n--" + b + "--\r\n");
  // The query already in the URL is extended with '&'. The string value is encoded (space %20,
  // quote %22) and the Data value is skipped.
  EXPECT_EQ(SNRequest::serializeURL("http://x.test/a?b=1", params, "GET"), "http://x.test/a?b=1&message=hi%20%22there%22")
      << "binary values never go into a URL";
  // With no params the URL still gets a trailing '?'.
  EXPECT_EQ(SNRequest::serializeURL("http://x.test/a", {}, "GET"), "http://x.test/a?");
}

TEST_F(SocialClientTest, TheCallbackURLCompletesOrCancelsTheLogin) {
  kit::Clock::setVirtual(700000000.0);
  Session session;
  Ref<SocialClient> client(new SocialClient("123", std::string(""), &session));
  // The callback base is "fb" plus the app id, then "://authorize".
  EXPECT_EQ(client->getOwnBaseUrl(), "fb123://authorize");
  // A callback for another app id is not handled.
  EXPECT_FALSE(client->handleOpenURL(*kit::URL::URLWithString("fb999://authorize#access_token=x")));

  // The query and the fragment both carry token and expiry; the fragment's values are used.
  // expires_in=0 means no expiry, and the pair "junk", without '=', does not stop the parse.
  EXPECT_TRUE(client->handleOpenURL(
      *kit::URL::URLWithString("fb123://authorize?access_token=query&expires_in=60#access_token=frag&expires_in=0&junk")));
  EXPECT_EQ(client->accessToken(), "frag") << "the fragment wins";
  EXPECT_EQ(client->expirationDate(), kit::RunLoop::kDistantFuture);
  // %3D decodes to '=', and only the first '=' separates the name, so the token keeps the later
  // ones: "a=b=c".
  client->handleOpenURL(*kit::URL::URLWithString("fb123://authorize#access_token=a%3Db=c&expires_in=60"));
  EXPECT_EQ(client->accessToken(), "a=b=c") << "split at the first \"=\"";
  // Expiry is the virtual now plus expires_in: 700000000 + 60.
  EXPECT_EQ(client->expirationDate(), 700000060.0);
  EXPECT_TRUE(client->isSessionValid());
  // 61 seconds later the expiry has passed and the session is no longer valid.
  kit::Clock::advance(61);
  EXPECT_FALSE(client->isSessionValid());

  session.events.clear();
  client->handleOpenURL(*kit::URL::URLWithString("fb123://authorize?error=access_denied"));
  client->handleOpenURL(*kit::URL::URLWithString("fb123://authorize?error=access_denied&error_code=200"));
  client->handleOpenURL(*kit::URL::URLWithString("fb123://authorize?error=other"));
  // access_denied alone counts as a cancel. With an error_code added, or with any other error, it
  // is a failure.
  EXPECT_EQ(session.events, (std::vector<std::string>{"cancelled", "failed", "failed"}));

  // The service asking for the inline login shows the login dialog.
  client->handleOpenURL(*kit::URL::URLWithString("fb123://authorize?error=service_disabled"));
  ASSERT_TRUE(client->loginDialog());
  // The login dialog is shown in the test's key window.
  EXPECT_EQ(client->loginDialog()->superview(), window_.get());
}

TEST_F(SocialClientTest, LogoutForgetsTheSessionAndEveryLoginCookie) {
  kit::HTTPCookieStorage& jar = kit::HTTPCookieStorage::sharedHTTPCookieStorage();
  auto set = [&](const char* header, const char* url) {
    Ref<kit::HTTPCookie> c = kit::HTTPCookie::cookieWithSetCookieHeader(header, *kit::URL::URLWithString(url));
    ASSERT_TRUE(c) << header;
    jar.setCookie(c);
  };
  set("a=1; Domain=.example.test; Secure", "https://login.example.test/");
  set("b=2", "http://login.example.test/");
  set("c=3", "http://other.test/");
  Session session;
  Ref<SocialClient> client(new SocialClient("123", &session));
  client->fbDialogLogin("t", kit::Clock::now() + 60);
  client->logout();
  EXPECT_FALSE(client->isSessionValid());
  EXPECT_EQ(session.events.back(), "logout");
  // Logout removes both the domain cookie and the host cookie for the login host, and leaves c on
  // other.test.
  EXPECT_TRUE(jar.cookiesForURL(*kit::URL::URLWithString("https://login.example.test/")).empty());
  EXPECT_EQ(jar.cookiesForURL(*kit::URL::URLWithString("http://other.test/")).size(), 1u);
  // Empties the shared jar so no cookie carries over into other tests.
  for (auto& c : jar.cookies()) jar.deleteCookie(*c);
}

TEST_F(SocialClientTest, DialogsEndOnceOnTheirRedirects) {
  Ref<SocialClient> client(new SocialClient("123", nullptr));
  DialogEvents events;
  client->dialog("feed", {{"link", "http://a.test/?x=1&y=2"}}, &events);
  SNDialog* d = client->currentDialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->loadingURL()->absoluteString(),
            server_.url("/dialog/feed") +
                "?app_id=123&display=touch&link=http%3A%2F%2Fa.test%2F%3Fx%3D1%26y%3D2&redirect_uri=fbconnect%3A%2F%2Fsuccess&sdk=2");
  // The dialog's own URL loads in the view even when reached by a click.
  EXPECT_TRUE(web(d).fireShouldStart(d->loadingURL()->absoluteString(), kit::WebViewNavigationType::LinkClicked));
  // A navigation that was not a click loads in the view, wherever it goes.
  EXPECT_TRUE(web(d).fireShouldStart("http://elsewhere.test/", kit::WebViewNavigationType::Other));
  // A clicked link goes to the desktop's browser (http(s) only); the dialog stays.
  EXPECT_FALSE(web(d).fireShouldStart("http://elsewhere.test/", kit::WebViewNavigationType::LinkClicked));
  // The file URL is refused as well, and the opener's list shows it was not opened.
  EXPECT_FALSE(web(d).fireShouldStart("file:///etc/passwd", kit::WebViewNavigationType::LinkClicked));
  auto& opener = kit::Application::sharedApplication()->headlessURLOpener();
  EXPECT_EQ(opener.openedURLs(), (std::vector<std::string>{"http://elsewhere.test/"}));

  // A cancel redirect carrying error_code ends the dialog as a failure, with the code and the
  // decoded error_msg.
  EXPECT_FALSE(web(d).fireShouldStart("fbconnect://cancel?error_code=190&error_msg=Session%20expired",
                                      kit::WebViewNavigationType::Other));
  EXPECT_EQ(events.events, (std::vector<std::string>{"failed"}));
  EXPECT_EQ(events.code, 190);
  EXPECT_EQ(events.message, "Session expired");
  web(d).fireShouldStart("fbconnect://success", kit::WebViewNavigationType::Other);
  EXPECT_EQ(events.events.size(), 1u) << "one outcome per dialog";
  // A link clicked once the dialog has ended asks nobody and opens nothing.
  EXPECT_FALSE(web(d).fireShouldStart("http://late.test/", kit::WebViewNavigationType::LinkClicked));
  EXPECT_EQ(opener.openedURLs().size(), 1u);
  // The dialog leaves its superview only after the loop has run, not inside the redirect callback.
  loop().advance(1);
  EXPECT_FALSE(d->superview());

  DialogEvents done;
  client->dialog("feed", &done);
  d = client->currentDialog();
  web(d).fireShouldStart("fbconnect://success?post_id=1", kit::WebViewNavigationType::Other);
  // A success redirect with a query reports its full URL first, then "complete".
  EXPECT_EQ(done.events, (std::vector<std::string>{"url fbconnect://success?post_id=1", "complete"}));

  DialogEvents shortCancel;
  client->dialog("feed", &shortCancel);
  web(client->currentDialog()).fireShouldStart("fbconnect:", kit::WebViewNavigationType::Other);
  // "fbconnect:" has nothing after the scheme, and still ends as "complete".
  EXPECT_EQ(shortCancel.events.back(), "complete") << "a short URL is read safely";

  DialogEvents erred;
  client->dialog("feed", &erred);
  // An error_code on the success redirect turns it into a failure with that code.
  web(client->currentDialog()).fireShouldStart("fbconnect://success?error_code=4201", kit::WebViewNavigationType::Other);
  EXPECT_EQ(erred.events, (std::vector<std::string>{"failed"}));
  EXPECT_EQ(erred.code, 4201);
}

TEST_F(SocialClientTest, TheLoginDialogHandsOverTheTokenOrCancels) {
  kit::Clock::setVirtual(700000000.0);
  Session session;
  Ref<SocialClient> client(new SocialClient("123", &session));
  client->authorize({"publish_stream", "offline_access"});
  SNDialog* d = client->loginDialog();
  ASSERT_TRUE(d);
  // The permissions are joined with ',', sent as %2C in scope.
  EXPECT_NE(d->loadingURL()->absoluteString().find("scope=publish_stream%2Coffline_access"), std::string::npos);
  kit::Rect app = kit::Screen::mainScreen().applicationFrame();
  // The panel is 0.6 of the application frame's width, rounded down.
  EXPECT_EQ(d->bounds().size.width, std::floor(app.size.width * 0.6)) << "a tablet panel covers 0.6";

  // expires_in=0 here too means a token that never expires.
  web(d).fireShouldStart("fbconnect://success#access_token=T1&expires_in=0", kit::WebViewNavigationType::Other);
  EXPECT_EQ(client->accessToken(), "T1");
  EXPECT_EQ(client->expirationDate(), kit::RunLoop::kDistantFuture);
  EXPECT_EQ(session.events, (std::vector<std::string>{"login"}));

  client->authorize({});
  // A success redirect with no access_token is reported as a cancel.
  web(client->loginDialog()).fireShouldStart("fbconnect://success#expires_in=60", kit::WebViewNavigationType::Other);
  EXPECT_EQ(session.events.back(), "cancelled");

  client->authorize({});
  // A load failure in the cancelled domain with the cancelled code is ignored, and the dialog
  // stays up.
  web(client->loginDialog()).fireDidFail(kit::WebView::kURLErrorDomain, kit::WebView::kURLErrorCancelled);
  EXPECT_EQ(session.events.size(), 2u) << "a cancelled load is no failure";
  web(client->loginDialog()).fireDidFail("NSURLErrorDomain", -1004);
  EXPECT_EQ(session.events.back(), "failed");
  // The first failure dismissed the dialog, so the repeated one reports nothing.
  web(client->loginDialog()).fireDidFail("NSURLErrorDomain", -1004);
  EXPECT_EQ(session.events.size(), 3u) << "dismissed exactly once";

  // A client gone while its login dialog is up is not called by it.
  Ref<SNDialog> orphan;
  {
    // The inner Ref is the only one on this client, so the client goes at the end of the block
    // while orphan keeps its dialog.
    Ref<SocialClient> gone(new SocialClient("123", &session));
    gone->authorize({});
    orphan = Ref<SNDialog>(gone->loginDialog());
  }
  // The redirect goes to a dialog whose client is gone; the session hears nothing.
  web(orphan.get()).fireShouldStart("fbconnect://cancel", kit::WebViewNavigationType::Other);
  EXPECT_EQ(session.events.size(), 3u);
}

}  // namespace
