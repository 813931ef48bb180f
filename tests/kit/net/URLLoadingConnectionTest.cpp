#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "URLLoadingSupport.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/HostResolver.h"
#include "kit/net/HTTPReadStream.h"
#include "kit/security/Base64.h"
#include "support/TestCodec.h"
#include "support/TestHTTPServer.h"

using namespace kit;
using namespace tolvatest;
using urltest::Recorder;
using urltest::request;
using urltest::URLLoadingTest;

namespace {

using std::chrono::milliseconds;

class ResolverHook {
 public:
  // Answers 127.0.0.1 for `host`; every other name fails to resolve. Nothing leaves the machine.
  explicit ResolverHook(std::string host) {
    HostResolver::setLookupHook([host](const std::string& name, int port) -> std::optional<std::vector<HostResolver::Address>> {
      if (name == host) return std::vector<HostResolver::Address>{*HostResolver::literalAddress("127.0.0.1", port)};
      return std::vector<HostResolver::Address>{};
    });
  }
  ~ResolverHook() { HostResolver::setLookupHook(nullptr); }
};

std::string basic(const std::string& user, const std::string& password) {
  return "Basic " + Base64::encode(user + ":" + password);
}

// 200 "secret" with the right Basic credentials, else a 401 challenge.
TestResponse guarded(const RecordedRequest& r) {
  if (r.headers.value("Authorization") == basic("user", "pa ss")) return TestResponse::ok("secret");
  return TestResponse::withStatus(401, "denied").header("WWW-Authenticate", "Basic realm=\"Private Area\"");
}

}  // namespace

// ---- The delegate's view of a load

TEST_F(URLLoadingTest, AsynchronousLoadReportsInOrderOnTheStartingLoop) {
  TestHTTPServer server;
  std::string big(300 * 1024, 'x');
  server.route("GET", "/page", TestResponse::ok(big, "text/html; charset=UTF-8").header("X-Extra", "1").chunked({7000}));
  Recorder r;
  bool onLoop = true;
  r.onData = [&](URLConnection&) { onLoop = onLoop && RunLoop::isMainThread(); };
  auto c = URLConnection::connectionWithRequest(*request(server.url("/page")), &r);
  EXPECT_TRUE(r.events.empty()) << "nothing is called inside start()";
  ASSERT_TRUE(r.wait());
  EXPECT_EQ(r.events, (std::vector<std::string>{"send", "response", "data", "willCache", "finish"}));
  EXPECT_TRUE(onLoop);
  EXPECT_EQ(r.body, big);
  auto* http = cast<HTTPURLResponse>(r.response);
  ASSERT_TRUE(http);
  EXPECT_EQ(http->statusCode(), 200);
  EXPECT_EQ(http->MIMEType(), "text/html");
  EXPECT_EQ(http->textEncodingName(), "UTF-8");
  EXPECT_EQ(http->suggestedFilename(), "page");
  EXPECT_EQ(http->valueForHTTPHeaderField("x-extra"), "1");
  EXPECT_EQ(r.response->expectedContentLength(), URLResponse::kUnknownLength);  // chunked
  auto sent = server.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->headers.value("Accept-Encoding"), "gzip, deflate");
}

TEST_F(URLLoadingTest, ErrorStatusIsAResponseNotAFailure) {
  TestHTTPServer server;
  server.route("GET", "/gone", TestResponse::withStatus(404, "no such page"));
  Recorder r;
  urltest::load(r, *request(server.url("/gone")));
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.body, "no such page");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.response->expectedContentLength(), 12);
}

TEST_F(URLLoadingTest, StartLaterOnAnotherModeAndDelegateMayReplaceTheFirstRequest) {
  TestHTTPServer server;
  server.route("GET", "/a", TestResponse::ok("A"));
  server.route("GET", "/b", TestResponse::ok("B"));
  Recorder r;
  r.onWillSend = [&](Ref<URLRequest> req, URLResponse* redirect) -> Ref<URLRequest> {
    if (redirect) return req;
    return request(server.url("/b"));
  };
  Ref<URLConnection> c(new URLConnection(*request(server.url("/a")), &r, false));
  c->scheduleInRunLoop(RunLoop::current(), "URLLoadingTestMode");
  RunLoop::current().runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(r.events.empty()) << "not started yet";
  c->start();
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return r.done; }, 10, "URLLoadingTestMode"));
  EXPECT_EQ(r.body, "B");
  EXPECT_EQ(c->currentRequest()->url()->absoluteString(), server.url("/b"));
  EXPECT_EQ(c->originalRequest()->url()->absoluteString(), server.url("/a"));
}

// ---- Redirects

TEST_F(URLLoadingTest, RedirectChainIsFollowedAndReported) {
  TestHTTPServer server;
  server.redirectChain({"/r1", "/r2", "/r3"}, TestResponse::ok("arrived"), 302);
  Recorder r;
  urltest::load(r, *request(server.url("/r1")));
  EXPECT_EQ(r.body, "arrived");
  EXPECT_EQ(r.redirectedTo, (std::vector<std::string>{server.url("/r2"), server.url("/r3")}));
  EXPECT_EQ(r.response->url()->absoluteString(), server.url("/r3"));
}

TEST_F(URLLoadingTest, RedirectMethodRules) {
  TestHTTPServer server;
  server.redirect("/see-other", "/target", 303);
  server.redirect("/found", "/target", 302);
  server.redirect("/temporary", "/target", 307);
  server.route("*", "/target", [](const RecordedRequest& q) {
    return TestResponse::ok(q.method + " " + q.body + " " + q.headers.value("Content-Type"));
  });
  for (auto [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/see-other", "GET  "}, {"/found", "GET  "}, {"/temporary", "POST a=1 application/x-www-form-urlencoded"}}) {
    auto q = request(server.url(path));
    q->setHTTPMethod("POST");
    q->setHTTPBody(Data::dataWithString("a=1"));
    Recorder r;
    urltest::load(r, *q);
    EXPECT_EQ(r.body, expected) << path;
  }
}

TEST_F(URLLoadingTest, AuthorizationStaysOnTheHostAndLeavesOnAnotherOne) {
  TestHTTPServer server;
  ResolverHook hook("other.test");
  server.redirect("/same", "/check", 302);
  server.redirect("/away", server.url("other.test", "/check"), 302);
  server.route("GET", "/check", [](const RecordedRequest& q) {
    return TestResponse::ok(q.headers.has("Authorization") ? "with" : "without");
  });
  for (auto [path, expected] : std::vector<std::pair<std::string, std::string>>{{"/same", "with"}, {"/away", "without"}}) {
    auto q = request(server.url(path));
    q->setValue("Bearer token", "Authorization");
    Recorder r;
    urltest::load(r, *q);
    EXPECT_EQ(r.body, expected) << path;
  }
}

TEST_F(URLLoadingTest, EndlessRedirectsFail) {
  TestHTTPServer server;
  server.redirect("/loop", "/loop", 302);
  Recorder r;
  urltest::load(r, *request(server.url("/loop")));
  EXPECT_EQ(r.errorCode(), URLError::kHTTPTooManyRedirects);
  EXPECT_EQ(server.requestCount(), size_t(URLConnection::kMaximumRedirects + 1));
}

TEST_F(URLLoadingTest, DeclinedRedirectDeliversTheRedirectResponse) {
  TestHTTPServer server;
  server.route("GET", "/moved", TestResponse::redirect(301, "/elsewhere").header("X-Why", "moved"));
  Recorder r;
  r.onWillSend = [](Ref<URLRequest> req, URLResponse* redirect) { return redirect ? nullptr : req; };
  urltest::load(r, *request(server.url("/moved")));
  EXPECT_EQ(r.status(), 301);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLLoadingTest, RedirectToAnotherSchemeFails) {
  TestHTTPServer server;
  server.redirect("/file", "file:///etc/passwd", 302);
  Recorder r;
  urltest::load(r, *request(server.url("/file")));
  EXPECT_EQ(r.errorCode(), URLError::kUnsupportedURL);
  EXPECT_EQ(r.body, "");
}

// ---- Authentication

TEST_F(URLLoadingTest, UserInfoAnswersA401WithoutAskingTheDelegate) {
  TestHTTPServer server;
  server.route("GET", "/private", guarded);
  Recorder r;
  urltest::load(r, *request("http://user:pa%20ss@127.0.0.1:" + std::to_string(server.port()) + "/private"));
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body, "secret");
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "challenge"), 0);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].headers.has("Authorization")) << "credentials go out only when asked for";
}

TEST_F(URLLoadingTest, FailedUserInfoReachesTheDelegateWithACount) {
  TestHTTPServer server;
  server.route("GET", "/private", guarded);
  Recorder r;
  long failures = -1;
  std::string proposedUser, realm, method;
  r.onChallenge = [&](URLConnection&, URLAuthenticationChallenge& ch) {
    failures = ch.previousFailureCount();
    proposedUser = ch.proposedCredential() ? ch.proposedCredential()->user() : "";
    realm = ch.protectionSpace().realm().value_or("");
    method = ch.protectionSpace().authenticationMethod();
    EXPECT_EQ(ch.failureResponse()->statusCode(), 401);
    ch.sender()->continueWithoutCredentialForAuthenticationChallenge(ch);
  };
  urltest::load(r, *request("http://user:wrong@127.0.0.1:" + std::to_string(server.port()) + "/private"));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(proposedUser, "user");
  EXPECT_EQ(realm, "Private Area");
  EXPECT_EQ(method, URLProtectionSpace::kAuthenticationMethodHTTPBasic);
  // Going on without credentials delivers the 401 and its body.
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.body, "denied");
}

TEST_F(URLLoadingTest, DelegateAnswersChallengesNowOrLater) {
  TestHTTPServer server;
  server.route("GET", "/private", guarded);
  // A wrong credential first, then (answered later, from the loop) the right one.
  Recorder r;
  std::vector<long> counts;
  r.onChallenge = [&](URLConnection&, URLAuthenticationChallenge& ch) {
    counts.push_back(ch.previousFailureCount());
    Ref<URLAuthenticationChallenge> held(&ch);
    if (counts.size() == 1) {
      ch.sender()->useCredential(*URLCredential::credentialWithUser("user", "nope"), ch);
    } else {
      RunLoop::current().performAfterDelay(&r, "answer", nullptr, 0.05, [held] {
        held->sender()->useCredential(*URLCredential::credentialWithUser("user", "pa ss"), *held);
      });
    }
  };
  urltest::load(r, *request(server.url("/private")));
  EXPECT_EQ(counts, (std::vector<long>{0, 1}));
  EXPECT_EQ(r.body, "secret");

  Recorder cancelled;
  cancelled.onChallenge = [](URLConnection&, URLAuthenticationChallenge& ch) {
    ch.sender()->cancelAuthenticationChallenge(ch);
    ch.sender()->useCredential(*URLCredential::credentialWithUser("user", "pa ss"), ch);  // too late: ignored
  };
  urltest::load(cancelled, *request(server.url("/private")));
  EXPECT_EQ(cancelled.errorCode(), URLError::kUserCancelledAuthentication);
  EXPECT_EQ(std::count(cancelled.events.begin(), cancelled.events.end(), "response"), 0);
}

TEST_F(URLLoadingTest, ProbeCancellingOnChallengeHearsNothingMore) {
  TestHTTPServer server;
  server.route("GET", "/private", guarded);
  Recorder r;
  r.onChallenge = [](URLConnection& c, URLAuthenticationChallenge& ch) {
    c.cancel();
    ch.sender()->cancelAuthenticationChallenge(ch);
  };
  auto c = URLConnection::connectionWithRequest(*request(server.url("/private")), &r);
  RunLoop::current().runUntil([&] { return !r.events.empty() && r.events.back() == "challenge"; }, 10);
  RunLoop::current().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(r.events, (std::vector<std::string>{"send", "challenge"}));
}

// ---- Bodies and headers

TEST_F(URLLoadingTest, CompressedBodiesArriveInflated) {
  TestHTTPServer server;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  server.route("GET", "/gzip", TestResponse::ok(text).gzip().chunked({100}));
  server.route("GET", "/deflate", TestResponse::ok(text).deflate());
  server.route("GET", "/broken", TestResponse::ok("definitely not gzip").header("Content-Encoding", "gzip"));
  for (const char* path : {"/gzip", "/deflate"}) {
    Recorder r;
    urltest::load(r, *request(server.url(path)));
    EXPECT_EQ(r.body, text) << path;
    EXPECT_FALSE(r.error) << path;
  }
  Recorder broken;
  urltest::load(broken, *request(server.url("/broken")));
  EXPECT_EQ(broken.errorCode(), URLError::kCannotDecodeContentData);
}

TEST_F(URLLoadingTest, PostBodiesGetTheirTypeAndEmptyPostsALength) {
  TestHTTPServer server;
  server.route("POST", "/form", TestResponse::ok("ok"));
  auto form = request(server.url("/form"));
  form->setHTTPMethod("POST");
  form->setHTTPBody(Data::dataWithString("q=tolva&x=1"));
  form->setValue("999", "Content-Length");  // a wrong length from the caller is not sent
  Recorder r1;
  urltest::load(r1, *form);
  auto empty = request(server.url("/form"));
  empty->setHTTPMethod("POST");
  auto json = request(server.url("/form"));
  json->setHTTPMethod("POST");
  json->setValue("application/json", "Content-Type");
  json->setHTTPBody(Data::dataWithString("{}"));
  Recorder r2, r3;
  urltest::load(r2, *empty);
  urltest::load(r3, *json);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "q=tolva&x=1");
  EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].headers.value("Content-Length"), "11");
  EXPECT_EQ(requests[1].headers.value("Content-Length"), "0");
  EXPECT_EQ(requests[2].headers.value("Content-Type"), "application/json");
}

TEST_F(URLLoadingTest, CookiesRoundTripThroughTheSharedStorage) {
  TestHTTPServer server;
  server.route("GET", "/set", TestResponse::redirect(302, "/next").setCookie("first=1; Path=/"));
  server.route("GET", "/next", TestResponse::ok("set").setCookie("second=2; Path=/"));
  server.route("GET", "/echo", [](const RecordedRequest& q) { return TestResponse::ok(q.headers.value("Cookie")); });
  Recorder set;
  urltest::load(set, *request(server.url("/set")));
  EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*URL::URLWithString(server.url("/"))).size(), 2u);
  EXPECT_EQ(server.requestsFor("/next").at(0).headers.value("Cookie"), "first=1") << "a redirect's cookie goes along";
  Recorder echo;
  urltest::load(echo, *request(server.url("/echo")));
  EXPECT_EQ(echo.body, "first=1; second=2");
  auto without = request(server.url("/echo"));
  without->setHTTPShouldHandleCookies(false);
  Recorder none;
  urltest::load(none, *without);
  EXPECT_EQ(none.body, "");
}

// ---- Cancelling and failing

TEST_F(URLLoadingTest, CancelStopsEveryCallback) {
  TestHTTPServer server;
  server.route("GET", "/slow", TestResponse::ok(std::string(200000, 'z')).trickleBy(1000, milliseconds(5)));
  Recorder r;
  r.onData = [](URLConnection& c) { c.cancel(); };
  auto c = URLConnection::connectionWithRequest(*request(server.url("/slow")), &r);
  RunLoop::current().runUntil([&] { return r.body.size() > 0; }, 10);
  RunLoop::current().runUntil([] { return false; }, 0.3);
  EXPECT_EQ(r.events, (std::vector<std::string>{"send", "response", "data"}));
  EXPECT_FALSE(r.done);

  // Cancelled before its first call: nothing at all.
  Recorder early;
  auto c2 = URLConnection::connectionWithRequest(*request(server.url("/slow")), &early);
  c2->cancel();
  RunLoop::current().runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(early.events.empty());
}

TEST_F(URLLoadingTest, SilenceLongerThanTheTimeOutFails) {
  TestHTTPServer server;
  server.route("GET", "/stall", TestResponse::ok("late").stallBeforeHead(TestResponse::untilStop));
  // A slow but steady body is not a time-out.
  server.route("GET", "/steady", TestResponse::ok(std::string(40, 's')).trickleBy(1, milliseconds(20)));
  Recorder stalled;
  urltest::load(stalled, *request(server.url("/stall"), URLRequest::CachePolicy::UseProtocolCachePolicy, 0.3));
  EXPECT_EQ(stalled.errorCode(), URLError::kTimedOut);
  EXPECT_EQ(stalled.error->domain(), URLError::kDomain);
  Recorder steady;
  urltest::load(steady, *request(server.url("/steady"), URLRequest::CachePolicy::UseProtocolCachePolicy, 0.3));
  EXPECT_FALSE(steady.error);
  EXPECT_EQ(steady.body.size(), 40u);
}

TEST_F(URLLoadingTest, NetworkFailuresUseThePlatformCodes) {
  ResolverHook hook("known.test");
  Recorder noHost;
  urltest::load(noHost, *request("http://unknown.test/"));
  EXPECT_EQ(noHost.errorCode(), URLError::kCannotFindHost);
  std::string closedURL;
  {
    TestHTTPServer server;
    closedURL = server.url("/");
  }
  Recorder refused;
  urltest::load(refused, *request(closedURL));
  EXPECT_EQ(refused.errorCode(), URLError::kCannotConnectToHost);
  auto* info = refused.error->userInfo();
  EXPECT_TRUE(info->objectForKey(URLError::kFailingURLStringKey));
  EXPECT_TRUE(refused.error->underlyingError());
  for (const char* url : {"ftp://127.0.0.1/file", "mailto:someone@example.com", "javascript:alert(1)"}) {
    Recorder unsupported;
    urltest::load(unsupported, *request(url));
    EXPECT_EQ(unsupported.errorCode(), URLError::kUnsupportedURL) << url;
    EXPECT_EQ(unsupported.errorCode(), -1002);
  }
}

// ---- TLS

TEST_F(URLLoadingTest, HTTPSWithTheTestAuthorityAndAWrongHostCertificate) {
  ASSERT_TRUE(HTTPReadStream::addTrustedCertificate(TestCertificateAuthority::shared().certificatePEM()));
  TestHTTPServer good(TestHTTPServerOptions::https());
  good.route("GET", "/", TestResponse::ok("secure"));
  Recorder ok;
  urltest::load(ok, *request(good.url("/")));
  EXPECT_EQ(ok.body, "secure");
  EXPECT_FALSE(ok.error);

  TestHTTPServer wrong(TestHTTPServerOptions::https(TestCertificateAuthority::wrongHostCertificate()));
  wrong.route("GET", "/", TestResponse::ok("must not be read"));
  Recorder bad;
  urltest::load(bad, *request(wrong.url("/")));
  EXPECT_EQ(bad.errorCode(), URLError::kServerCertificateUntrusted);
  EXPECT_EQ(bad.body, "");

  TestHTTPServer expired(TestHTTPServerOptions::https(TestCertificateAuthority::expiredCertificate()));
  Recorder old;
  urltest::load(old, *request(expired.url("/")));
  EXPECT_EQ(old.errorCode(), URLError::kServerCertificateHasBadDate);
}

// ---- Synchronous loading

// At the end of the program the work on other threads is stopped: the fetch
// under way is cancelled at once (not left to its time-out), and nothing new
// starts.
TEST_F(URLLoadingTest, StoppingBackgroundWorkCancelsAFetchUnderWayAndStartsNoMore) {
  TestHTTPServer server;
  server.route("GET", "/slow", TestResponse::ok("late").stallBeforeHead(milliseconds(60000)));
  Ref<Data> data;
  Ref<Error> error;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    BackgroundWork::Job job;
    data = BackgroundWork::sendSynchronousRequest(*request(server.url("/slow")), nullptr, &error);
    ended = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount() > 0; }, 30));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(BackgroundWork::stop(30));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(ended);
  worker.join();
  EXPECT_FALSE(data);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), URLError::kCancelled);
  EXPECT_FALSE(BackgroundWork::Job());
  data = BackgroundWork::sendSynchronousRequest(*request(server.url("/slow")), nullptr, &error);
  EXPECT_FALSE(data);
  EXPECT_EQ(server.requestCount(), 1u);
  BackgroundWork::resetForTesting();
  server.stop();
}

TEST_F(URLLoadingTest, SynchronousFetchOnAWorkerThreadAndOnTheMainThread) {
  TestHTTPServer server;
  server.route("GET", "/image", TestResponse::ok("PNGDATA", "image/png").gzip());
  server.route("GET", "/missing", TestResponse::withStatus(404, "none"));
  Ref<Data> data;
  Ref<URLResponse> response;
  Ref<Error> error;
  std::thread worker([&] {
    data = URLConnection::sendSynchronousRequest(*request(server.url("/image")), &response, &error);
  });
  worker.join();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->toString(), "PNGDATA");
  EXPECT_EQ(response->MIMEType(), "image/png");
  EXPECT_FALSE(error);

  // On the main thread, other work of the loop waits until the fetch is done.
  bool otherRan = false;
  RunLoop::main().perform([&] { otherRan = true; });
  data = URLConnection::sendSynchronousRequest(*request(server.url("/missing")), &response, &error);
  EXPECT_FALSE(otherRan);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->toString(), "none");
  EXPECT_EQ(cast<HTTPURLResponse>(response)->statusCode(), 404);
  RunLoop::main().drain();
  EXPECT_TRUE(otherRan);

  data = URLConnection::sendSynchronousRequest(*request("gopher://127.0.0.1/"), &response, &error);
  EXPECT_FALSE(data);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), URLError::kUnsupportedURL);

  // A body larger than the bound, plain or a gzip bomb, fails with a clear error.
  server.route("GET", "/bomb", TestResponse::ok(std::string(8 << 20, '\0')).gzip());
  server.route("GET", "/plain", TestResponse::ok(std::string(3 << 20, 'x')));
  URLConnection::setMaximumSynchronousDataLength(2 << 20);
  for (const char* path : {"/bomb", "/plain"}) {
    data = URLConnection::sendSynchronousRequest(*request(server.url(path)), &response, &error);
    EXPECT_FALSE(data) << path;
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->code(), URLError::kDataLengthExceedsMaximum);
    EXPECT_EQ(error->localizedDescription(),
              "The response body is too large to be held in memory (more than 2097152 bytes)");
  }
  URLConnection::setMaximumSynchronousDataLength(URLConnection::kDefaultMaximumSynchronousDataLength);
}
