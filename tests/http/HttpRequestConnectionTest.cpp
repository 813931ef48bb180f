// Redirects, persistent connections, the dead-connection retry, cookies, headers and TLS.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "http/HttpErrorType.h"
#include "http/HttpRequestTestSupport.h"
#include "kit/net/HTTPReadStream.h"
#include "kit/net/NetError.h"
#include "kit/net/RestrictedPorts.h"
#include "kit/net/URLConnection.h"
#include "kit/net/TLSIdentity.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestCodec.h"
#include "support/TestHTTPServer.h"
#include "support/TestProxyServer.h"

using namespace tolva;
using namespace tolvatest;
using kit::Ref;

namespace {

// Builds a POST that carries a body and two extra headers. X-Custom shows whether a non-standard
// header survives a redirect, and Accept is one the redirect tests expect to survive even when the
// method turns into GET.
Ref<HttpRequest> post(const std::string& url, const std::string& body) {
  Ref<HttpRequest> r = HttpRequest::requestWithURL(kit::URL::URLWithString(url));
  r->setRequestMethod("POST");
  r->appendPostData(kit::Data::dataWithString(body));
  r->addRequestHeader("X-Custom", "kept?");
  r->addRequestHeader("Accept", "text/plain");
  return r;
}

// A listening socket on 127.0.0.1 at the first free port of a few that requests refuse (ones
// above 1024, which need no privilege), to tell whether anything connected to it.
class RestrictedListener {
 public:
  // Tries each candidate port in turn and keeps the first one where both bind and listen succeed.
  // A failed try closes its socket before the next, so only one descriptor is ever held. If none
  // binds, fd_ stays -1, port() returns the default 6667 and connected() returns false.
  RestrictedListener() {
    for (int candidate : {6665, 6666, 6667, 6668, 6669, 10080}) {
      // Non-blocking, so accept in connected() returns at once when nothing is queued instead of
      // waiting. SOCK_CLOEXEC keeps the descriptor out of any child process.
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(candidate));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // With a backlog of 8, the kernel completes incoming connections into the queue, so an
      // attempt shows up later even though nobody calls accept while the request runs.
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0) {
        port_ = candidate;
        return;
      }
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RestrictedListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Whether a connection came in (the system completes it before anyone accepts).
  bool connected() const {
    // Polls rather than waits: on the non-blocking socket accept gives -1 when the queue is empty.
    // Each call takes at most one queued connection and closes it, so a later call reports only
    // connections that arrived after that.
    const int c = fd_ >= 0 ? ::accept(fd_, nullptr, nullptr) : -1;
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 6667;
};

}  // namespace

// A page cannot make the browser speak HTTP to a mail or chat server: requests to the ports of
// other protocols fail with a clear error, whether asked for or reached by a redirect, through a
// proxy or not, and nothing connects there.
TEST_F(HttpRequestTest, PortsOfOtherProtocolsAreRefusedBeforeAnyConnection) {
  // The range 6665 to 6669 is inclusive: 6665 and 6669 are listed, while the neighbours 6664 and
  // 6670 are not, nor are the usual web ports, 0 or 65535.
  for (long port : {1L, 25L, 6665L, 6669L, 10080L}) EXPECT_TRUE(kit::RestrictedPorts::contains(port)) << port;
  for (long port : {0L, 24L, 80L, 443L, 6664L, 6670L, 8080L, 65535L})
    EXPECT_FALSE(kit::RestrictedPorts::contains(port)) << port;
  // refuses looks at more than the port: an ftp URL to port 25 is not refused, even though 25 is
  // in the list.
  EXPECT_FALSE(kit::RestrictedPorts::refuses(*U("ftp://127.0.0.1:25/")));

  // The listener sits on one of the refused ports, so any connection attempt to it, direct or
  // through a redirect or proxy, becomes visible through connected().
  RestrictedListener listener;
  const std::string refused = "127.0.0.1:" + std::to_string(listener.port()) + "/";
  TestHTTPServer server;
  TestProxyServer proxy;
  // Redirects from the allowed test server to the refused port, once as a plain 302 and once as a
  // 307 to https, which would keep the method and body.
  server.redirect("/302", "http://" + refused, 302);
  server.redirect("/307", "https://" + refused + "x", 307);
  struct Case {
    std::string url;
    std::string method;
    bool viaProxy;
  };
  // Covers a direct http GET, a direct https GET, a direct GET through the proxy, a 302 redirect,
  // a 307 redirect of a POST, and a 302 redirect through the proxy.
  const Case cases[] = {{"http://" + refused, "GET", false},
                        {"https://" + refused, "GET", false},
                        {"http://" + refused, "GET", true},
                        {server.url("/302"), "GET", false},
                        {server.url("/307"), "POST", false},
                        {server.url("/302"), "GET", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.viaProxy ? " via proxy" : ""));
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(c.url));
    r->setRequestMethod(c.method);
    // The POST needs a body so that the 307 case has something it would resend to the refused
    // port.
    if (c.method == "POST") r->appendPostData(kit::Data::dataWithString("QUIT"));
    if (c.viaProxy) {
      r->setProxyHost("127.0.0.1");
      r->setProxyPort(proxy.port());
    }
    RecordingDelegate d;
    ASSERT_TRUE(runAsync(r, d));
    ASSERT_EQ(d.failed, 1);
    // The refusal is reported as a request-creation error with fixed text, not as a connection
    // failure. This shows the request stops before it tries to connect.
    EXPECT_EQ(r->error()->code(), kUnableToCreateRequestErrorType);
    EXPECT_EQ(r->error()->localizedDescription(), "Not allowed to use restricted network port");
    // Checked after every case, so a connection made by any single case fails that case and not a
    // later one.
    EXPECT_FALSE(listener.connected());
  }
  // A proxy that carried the first leg was never asked for the refused one.
  for (const auto& record : proxy.records()) EXPECT_EQ(record.target, server.url("/302"));

  // The URL loading system refuses them the same way.
  for (const std::string& url : {"http://" + refused, server.url("/302")}) {
    SCOPED_TRACE(url);
    Ref<kit::Error> error;
    Ref<kit::URLResponse> response;
    // The synchronous URLConnection path must refuse both the direct URL and the redirect, giving
    // the same text and making no connection.
    EXPECT_FALSE(kit::URLConnection::sendSynchronousRequest(kit::URLRequest(U(url)), &response, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Not allowed to use restricted network port");
    EXPECT_FALSE(listener.connected());
  }
}

// The same POST goes through each redirect status. Only 307 keeps the method, the body and the
// custom header. The others arrive as a GET with no body, no Content-Length and no X-Custom, but
// they keep Accept and User-Agent.
TEST_F(HttpRequestTest, RedirectsTurnIntoGetExceptA307) {
  TestHTTPServer server;
  server.route("*", "/target", TestResponse::ok("arrived"));
  for (int status : {301, 302, 303, 307}) {
    // Clearing the record makes requestsFor("/target").at(0) the request of this status, not one
    // left from an earlier pass of the loop.
    server.clearRequests();
    const std::string from = "/from" + std::to_string(status);
    server.redirect(from, "/target", status);
    Ref<HttpRequest> r = post(server.url(from), "payload");
    RecordingDelegate d;
    ASSERT_TRUE(runAsync(r, d));
    ASSERT_EQ(d.finished, 1) << status;
    EXPECT_EQ(d.count("redirected"), 1u);
    EXPECT_EQ(r->responseString(), "arrived");
    // url() follows the redirect to /target, while originalURL() keeps the first address, and one
    // hop is counted.
    EXPECT_EQ(r->url()->absoluteString(), server.url("/target"));
    EXPECT_EQ(r->originalURL()->absoluteString(), server.url(from));
    EXPECT_EQ(r->redirectCount(), 1);
    auto arrived = server.requestsFor("/target").at(0);
    if (status == 307) {
      EXPECT_EQ(arrived.method, "POST");
      EXPECT_EQ(arrived.body, "payload");
      EXPECT_EQ(arrived.headers.value("X-Custom"), "kept?");
    } else {
      EXPECT_EQ(arrived.method, "GET") << status;
      EXPECT_TRUE(arrived.body.empty());
      EXPECT_FALSE(arrived.headers.has("X-Custom"));
      EXPECT_FALSE(arrived.headers.has("Content-Length"));
      EXPECT_EQ(arrived.headers.value("Accept"), "text/plain");
      EXPECT_TRUE(arrived.headers.has("User-Agent"));
    }
  }
}

TEST_F(HttpRequestTest, FiveRedirectsSucceedAndTheSixthFails) {
  TestHTTPServer server;
  server.redirectChain({"/a0", "/a1", "/a2", "/a3", "/a4", "/a5"}, TestResponse::ok("end"));
  // The a chain of six paths gives five hops before "end"; the b chain of seven paths gives six
  // hops, and uses 301.
  server.redirectChain({"/b0", "/b1", "/b2", "/b3", "/b4", "/b5", "/b6"}, TestResponse::ok("end"), 301);
  Ref<HttpRequest> five = HttpRequest::requestWithURL(U(server.url("/a0")));
  RecordingDelegate d5;
  ASSERT_TRUE(runAsync(five, d5));
  EXPECT_EQ(d5.finished, 1);
  EXPECT_EQ(five->responseString(), "end");

  Ref<HttpRequest> six = HttpRequest::requestWithURL(U(server.url("/b0")));
  RecordingDelegate d6;
  ASSERT_TRUE(runAsync(six, d6));
  ASSERT_EQ(d6.failed, 1);
  EXPECT_EQ(six->error()->code(), kTooMuchRedirectionErrorType);
  EXPECT_EQ(six->error()->localizedDescription(), "The request failed because it redirected too many times");
  // /b6 was never requested, so the sixth redirect is refused before it is sent, not after it
  // answers.
  EXPECT_TRUE(server.requestsFor("/b6").empty());
}

TEST_F(HttpRequestTest, RedirectsToAnotherOriginCarryNoCredentialsOrCookiesOfTheOld) {
  TestHTTPServer server;
  server.route("GET", "/elsewhere",
               TestResponse::redirect(302, server.url("localhost", "/landing")).setCookie("session=secret"));
  server.route("GET", "/here", TestResponse::redirect(307, "/landing").setCookie("mine=1"));
  server.route("GET", "/landing", TestResponse::ok("landed"));

  Ref<HttpRequest> away = HttpRequest::requestWithURL(U(server.url("/elsewhere")));
  // An explicit credential header, which the test expects to be dropped when the request moves to
  // the other origin.
  away->addRequestHeader("Authorization", "Basic c2VjcmV0");
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(away, d));
  ASSERT_EQ(d.finished, 1) << (away->error() ? away->error()->description() : "");
  auto landed = server.requestsFor("/landing").back();
  EXPECT_FALSE(landed.headers.has("Authorization"));
  EXPECT_FALSE(landed.headers.has("Cookie"));

  // Same origin, method kept: credentials stay, and the cookie just set goes along.
  Ref<HttpRequest> near = HttpRequest::requestWithURL(U(server.url("/here")));
  near->addRequestHeader("Authorization", "Basic c2VjcmV0");
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(near, d2));
  landed = server.requestsFor("/landing").back();
  EXPECT_EQ(landed.headers.value("Authorization"), "Basic c2VjcmV0");
  EXPECT_EQ(landed.headers.value("Cookie"), "session=secret; mine=1");
}

TEST_F(HttpRequestTest, OnlyHttpLocationsAreFollowed) {
  TestHTTPServer server;
  server.redirect("/ftp", "ftp://127.0.0.1/file", 302);
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/ftp")));
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  // The ftp Location is not followed. The 302 itself becomes the final response: there is no
  // "redirected" callback, and the server saw one request.
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseStatusCode(), 302);
  EXPECT_EQ(d.count("redirected"), 0u);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpRequestTest, DelegateThatAsksContinuesARedirectItself) {
  TestHTTPServer server;
  server.redirect("/ask", "/target", 302);
  server.route("GET", "/target", TestResponse::ok("t"));
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/ask")));
  RecordingDelegate d;
  // With this flag the delegate records the redirect target and the request stops. It goes on only
  // when redirectToURL is called, so the test first waits for the target, then checks that the
  // server still saw one request, then continues the request.
  d.followsRedirectsItself = true;
  r->setDelegate(&d);
  r->startAsynchronous();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return d.redirectTarget != nullptr; }, 10));
  EXPECT_EQ(server.requestCount(), 1u);
  r->redirectToURL(d.redirectTarget);
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return d.done(); }, 10));
  EXPECT_EQ(r->responseString(), "t");
}

TEST_F(HttpRequestTest, PersistentConnectionsAreReusedByHostPortAndScheme) {
  TestHTTPServer server;
  server.route("GET", "/k", TestResponse::ok("k"));
  server.route("GET", "/bye", TestResponse::ok("bye").close());
  // Each fetch runs to completion before the next one starts, so a later fetch can take the
  // connection that an earlier one left in the pool.
  auto fetch = [&](const std::string& url) {
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(url));
    RecordingDelegate d;
    EXPECT_TRUE(runAsync(r, d));
    EXPECT_EQ(d.finished, 1);
    return r;
  };
  Ref<HttpRequest> a = fetch(server.url("/k"));
  Ref<HttpRequest> b = fetch(server.url("/k"));
  EXPECT_TRUE(a->connectionCanBeReused());
  auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 2u);
  // On the server both requests share one connection, and the second is the request with index 1
  // on it. On the client the connection IDs match and the request IDs are consecutive.
  EXPECT_EQ(recorded[0].connectionId, recorded[1].connectionId);
  EXPECT_EQ(recorded[1].indexOnConnection, 1u);
  EXPECT_EQ(a->connectionID()->longLongValue(), b->connectionID()->longLongValue());
  EXPECT_EQ(a->requestID()->longLongValue() + 1, b->requestID()->longLongValue());

  // Another host name for the same server is another pooled connection.
  Ref<HttpRequest> c = fetch(server.url("localhost", "/k"));
  EXPECT_NE(c->connectionID()->longLongValue(), a->connectionID()->longLongValue());

  // After "Connection: close" the next request needs a new connection.
  Ref<HttpRequest> d = fetch(server.url("/bye"));
  EXPECT_FALSE(d->connectionCanBeReused());
  fetch(server.url("/k"));
  recorded = server.requests();
  // The recorded requests are a, b, c (localhost), d (/bye) and the last /k. /bye still used the
  // first pooled connection, and the /k after it opened a new one, where it is the first request.
  EXPECT_EQ(recorded[3].connectionId, recorded[0].connectionId);
  EXPECT_NE(recorded[4].connectionId, recorded[3].connectionId);
  EXPECT_EQ(recorded[4].indexOnConnection, 0u);
}

TEST_F(HttpRequestTest, KeepAliveHeaderNeedsAMaxAboveFive) {
  TestHTTPServer server;
  // max=100 allows reuse, and the timeout of 15 is taken from the header. max=5 does not allow
  // reuse, nor does an HTTP/1.0 response without the header.
  server.route("GET", "/long", TestResponse::ok("x").header("Keep-Alive", "timeout=15, max=100"));
  server.route("GET", "/few", TestResponse::ok("x").header("Keep-Alive", "timeout=15, max=5"));
  server.route("GET", "/old", TestResponse::ok("x").http10());
  Ref<HttpRequest> a = HttpRequest::requestWithURL(U(server.url("/long")));
  Ref<HttpRequest> b = HttpRequest::requestWithURL(U(server.url("/few")));
  Ref<HttpRequest> c = HttpRequest::requestWithURL(U(server.url("/old")));
  RecordingDelegate da, db, dc;
  ASSERT_TRUE(runAsync(a, da));
  ASSERT_TRUE(runAsync(b, db));
  ASSERT_TRUE(runAsync(c, dc));
  EXPECT_TRUE(a->connectionCanBeReused());
  EXPECT_EQ(a->persistentConnectionTimeoutSeconds(), 15.0);
  EXPECT_FALSE(b->connectionCanBeReused());
  EXPECT_FALSE(c->connectionCanBeReused());
}

TEST_F(HttpRequestTest, ExpiredPoolRecordsAreDroppedAndUrlsWithoutHostNeverPool) {
  TestHTTPServer server;
  server.route("GET", "/k", TestResponse::ok("k"));
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/k")));
  // A timeout of 0 makes the pool record expire at once, so expirePersistentConnections must
  // remove it. Pool records are dictionaries keyed by "id".
  r->setPersistentConnectionTimeoutSeconds(0);
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  HttpRequest::expirePersistentConnections();
  for (const auto& record : HttpRequest::persistentConnections()) {
    EXPECT_NE(record->get<kit::Number>("id")->longLongValue(), r->connectionID()->longLongValue());
  }

  // A URL with no host gets no pool attempt and no connection ID, even when the request is run
  // synchronously.
  Ref<HttpRequest> noHost = HttpRequest::requestWithURL(U("http:/nohost"));
  RecordingDelegate dn;
  noHost->setDelegate(&dn);
  noHost->startSynchronous();
  EXPECT_FALSE(noHost->shouldAttemptPersistentConnection());
  EXPECT_FALSE(noHost->connectionID());
}

TEST_F(HttpRequestTest, DeadPooledConnectionIsRetriedOnceOnANewOne) {
  TestHTTPServer server;
  std::atomic<int> drops{0};
  server.route("GET", "/live", [&](const RecordedRequest& req) {
    // Because && stops early, only requests that arrive on a reused connection touch the counter,
    // and fetch_add returns 0 for the first of them alone. So exactly one reused-connection
    // request is dropped. The retry on a fresh connection has index 0 and is served.
    if (req.indexOnConnection > 0 && drops.fetch_add(1) == 0) return TestResponse::drop();
    return TestResponse::ok("alive");
  });
  Ref<HttpRequest> first = HttpRequest::requestWithURL(U(server.url("/live")));
  RecordingDelegate d1;
  ASSERT_TRUE(runAsync(first, d1));
  Ref<HttpRequest> second = HttpRequest::requestWithURL(U(server.url("/live")));
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(second, d2));
  ASSERT_EQ(d2.finished, 1) << (second->error() ? second->error()->description() : "");
  EXPECT_EQ(second->responseString(), "alive");
  // One retry, one drop, two server connections, and two "started" callbacks: the dead pooled
  // connection was not retried a second time.
  EXPECT_EQ(second->retryCount(), 1);
  EXPECT_EQ(drops.load(), 1);
  EXPECT_EQ(server.connectionCount(), 2u);
  EXPECT_EQ(d2.count("started"), 2u);
}

TEST_F(HttpRequestTest, CookiesMakeTheRoundTrip) {
  TestHTTPServer server;
  server.route("GET", "/set", TestResponse::ok("set").setCookie("a=1; Path=/").setCookie("b=2"));
  server.route("GET", "/echo", TestResponse::ok("echo"));
  Ref<HttpRequest> set = HttpRequest::requestWithURL(U(server.url("/set")));
  RecordingDelegate d1;
  ASSERT_TRUE(runAsync(set, d1));
  EXPECT_EQ(set->responseCookies()->count(), 2u);
  // Both cookies from the response also went into the session store, and the next request to the
  // same host sends them back in the order they were set.
  EXPECT_EQ(HttpRequest::sessionCookies()->count(), 2u);
  Ref<HttpRequest> echo = HttpRequest::requestWithURL(U(server.url("/echo")));
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(echo, d2));
  EXPECT_EQ(server.lastRequest()->headers.value("Cookie"), "a=1; b=2");

  // Without cookie persistence only the request's own cookies go, in their order.
  Ref<HttpRequest> own = HttpRequest::requestWithURL(U(server.url("/echo")));
  // Persistence is off, so cookies a and b from the session store are not sent. Only the two
  // cookies added to requestCookies go, in the order they were added.
  own->setUseCookiePersistence(false);
  for (auto [name, value] : {std::pair{"x", "9"}, std::pair{"y", "8"}}) {
    kit::HTTPCookie::Properties p;
    p.name = name;
    p.value = value;
    p.domain = "127.0.0.1";
    own->requestCookies()->addObject(kit::HTTPCookie::cookieWithProperties(p));
  }
  RecordingDelegate d3;
  ASSERT_TRUE(runAsync(own, d3));
  EXPECT_EQ(server.lastRequest()->headers.value("Cookie"), "x=9; y=8");

  HttpRequest::setSessionCookies(nullptr);
  // Clearing session cookies also empties the shared cookie storage, so no cookie from this test
  // reaches the next one.
  EXPECT_TRUE(kit::HTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
}

TEST_F(HttpRequestTest, AServerCannotStoreHugeCookiesOrTooMany) {
  TestHTTPServer server;
  // One cookie of 60 KiB followed by sixty small ones, c0 to c59, all on one response for one
  // domain.
  TestResponse flood = TestResponse::ok("set").setCookie("huge=" + std::string(60 * 1024, 'x'));
  for (int i = 0; i < 60; ++i) flood.setCookie("c" + std::to_string(i) + "=1");
  server.route("GET", "/set", flood);
  server.route("GET", "/echo", TestResponse::ok("echo"));
  RecordingDelegate d1, d2;
  ASSERT_TRUE(runAsync(HttpRequest::requestWithURL(U(server.url("/set"))), d1));
  ASSERT_TRUE(runAsync(HttpRequest::requestWithURL(U(server.url("/echo"))), d2));
  // One domain keeps its newest 50; the huge one was never kept.
  std::string expected;
  // Builds "c10=1; c11=1; … ; c59=1": the 50 newest, with the separator only between entries.
  for (int i = 10; i < 60; ++i) expected += (expected.empty() ? "" : "; ") + ("c" + std::to_string(i) + "=1");
  EXPECT_EQ(server.lastRequest()->headers.value("Cookie"), expected);
}

TEST_F(HttpRequestTest, RequestHeadersAndBody) {
  TestHTTPServer server;
  server.route("*", "/h", TestResponse::ok("h"));
  // A 1000-byte partial file at the temporary download path makes the request resume, so it asks
  // for Range bytes=1000-.
  ASSERT_TRUE(kit::FileManager::writeFile(tmp("h.part"), std::string(1000, 'x')));
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/h")));
  r->appendPostData(kit::Data::dataWithString("body!"));
  r->setDownloadDestinationPath(tmp("h"));
  r->setTemporaryFileDownloadPath(tmp("h.part"));
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  auto req = *server.lastRequest();
  // No method was set, yet the appended body turns the request into a POST with a Content-Length
  // of 5 for "body!".
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, "body!");
  EXPECT_EQ(req.headers.value("Content-Length"), "5");
  EXPECT_EQ(req.headers.value("Range"), "bytes=1000-");
  EXPECT_EQ(req.headers.value("Accept-Encoding"), "gzip");
  EXPECT_EQ(req.headers.value("User-Agent"), HttpRequest::defaultUserAgentString());
  // rfind with position 0 can only match at the start, so this checks the prefix of the default
  // user agent.
  EXPECT_EQ(HttpRequest::defaultUserAgentString().rfind("Tolva 1.0 rv:1 (", 0), 0u);
}

TEST_F(HttpRequestTest, CompressedBodyFromDisk) {
  TestHTTPServer server;
  server.route("POST", "/up", TestResponse::ok("up"));
  ASSERT_TRUE(kit::FileManager::writeFile(tmp("src.txt"), std::string(300000, 'q')));
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/up")));
  r->setRequestMethod("POST");
  r->setShouldStreamPostDataFromDisk(true);
  r->setShouldCompressRequestBody(true);
  r->appendPostDataFromFile(tmp("src.txt"));
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  ASSERT_EQ(d.finished, 1);
  auto req = *server.lastRequest();
  EXPECT_EQ(req.headers.value("Content-Encoding"), "gzip");
  // value_or("?") turns a failed gunzip into a mismatch, not an exception or empty string.
  EXPECT_EQ(tolvatest::TestCodec::gunzip(req.body).value_or("?"), std::string(300000, 'q'));
  // The request's own temporary body files are gone; the caller's source is not.
  EXPECT_TRUE(r->postBodyFilePath().empty());
  EXPECT_TRUE(kit::FileManager::fileExists(tmp("src.txt")));

  // Redirected as a GET, it carries no body and no label of one.
  server.redirect("/moved", "/arrived", 303);
  server.route("GET", "/arrived", TestResponse::ok("here"));
  for (bool compress : {false, true}) {
    Ref<HttpRequest> moved = HttpRequest::requestWithURL(U(server.url("/moved")));
    moved->setRequestMethod("POST");
    moved->setShouldStreamPostDataFromDisk(true);
    moved->setShouldCompressRequestBody(compress);
    // The caller's own file, which the request never removes.
    moved->setPostBodyFilePath(tmp("src.txt"));
    RecordingDelegate d2;
    ASSERT_TRUE(runAsync(moved, d2));
    ASSERT_EQ(d2.finished, 1);
    auto arrived = *server.lastRequest();
    EXPECT_EQ(arrived.method, "GET");
    // After the 303, neither the compressed nor the plain body is sent, and no header labels one.
    EXPECT_TRUE(arrived.body.empty()) << compress;
    EXPECT_FALSE(arrived.headers.has("Content-Encoding"));
    EXPECT_FALSE(arrived.headers.has("Transfer-Encoding"));
    EXPECT_TRUE(kit::FileManager::fileExists(tmp("src.txt")));
  }

  // Redirected with a 307, it sends the same body again: from the caller's file compressed, and
  // from a file the request made itself, which goes once the redirect has been followed.
  server.redirect("/kept", "/again", 307);
  server.route("POST", "/again", TestResponse::ok("again"));
  for (bool ownFile : {false, true}) {
    for (bool compress : {false, true}) {
      Ref<HttpRequest> kept = HttpRequest::requestWithURL(U(server.url("/kept")));
      kept->setRequestMethod("POST");
      kept->setShouldStreamPostDataFromDisk(true);
      kept->setShouldCompressRequestBody(compress);
      kept->setTimeOutSeconds(5);
      // With streaming from disk on, appended data is written to a file the request makes itself.
      // The other branch uses the caller's file.
      if (ownFile) kept->appendPostData(kit::Data::dataWithString(std::string(300000, 'q')));
      else kept->setPostBodyFilePath(tmp("src.txt"));
      RecordingDelegate d3;
      ASSERT_TRUE(runAsync(kept, d3));
      ASSERT_EQ(d3.finished, 1) << ownFile << compress;
      auto again = *server.lastRequest();
      EXPECT_EQ(again.path, "/again");
      std::string body = again.body;
      if (compress) {
        EXPECT_EQ(again.headers.value("Content-Encoding"), "gzip");
        body = tolvatest::TestCodec::gunzip(body).value_or("?");
      }
      // Compared with EXPECT_TRUE so that a failure prints only the size, not 300000 characters.
      EXPECT_TRUE(body == std::string(300000, 'q')) << ownFile << compress << " " << body.size();
      // The path is cleared only for the request's own file, which is removed once the redirect is
      // followed. The caller's path is kept.
      EXPECT_EQ(kept->postBodyFilePath().empty(), ownFile);
      EXPECT_TRUE(kit::FileManager::fileExists(tmp("src.txt")));
    }
  }
}

TEST_F(HttpRequestTest, AFIFOAsTheBodyFileIsRefusedWithoutHoldingUpAnyThread) {
  TestHTTPServer server;
  server.route("POST", "/up", TestResponse::ok("up"));
  server.route("GET", "/other", TestResponse::ok("other"));
  const std::string fifo = tmp("body.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing blocked on the FIFO outlives the test, whatever happened.
  auto release = [&] {
    if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
  };
  std::atomic<bool> stop{false};
  // Repeats the release every half second until stop is set, so a reader that blocks at any point
  // during the test is freed.
  std::thread releaser([&] {
    while (!stop.load()) {
      release();
      ::usleep(500000);
    }
  });
  Ref<HttpRequest> streamed = HttpRequest::requestWithURL(U(server.url("/up")));
  streamed->setRequestMethod("POST");
  streamed->setShouldStreamPostDataFromDisk(true);
  streamed->setPostBodyFilePath(fifo);
  streamed->setTimeOutSeconds(5);
  RecordingDelegate sd;
  streamed->setDelegate(&sd);
  streamed->startAsynchronous();
  Ref<HttpRequest> copied = HttpRequest::requestWithURL(U(server.url("/up")));
  copied->setRequestMethod("POST");
  // Appending copies the FIFO into the body at once. Its refusal is checked with the streamed one
  // below.
  copied->appendPostDataFromFile(fifo);
  Ref<HttpRequest> other = HttpRequest::requestWithURL(U(server.url("/other")));
  RecordingDelegate od;
  // This request has to finish while the streamed one is still pending, which shows that no shared
  // thread is stuck on the FIFO.
  ASSERT_TRUE(runAsync(other, od));
  EXPECT_EQ(od.finished, 1);
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return sd.done(); }, 20));
  // The releaser is stopped and joined before the checks, so it never outlives the test.
  stop = true;
  releaser.join();
  // Both are refused with the reason, and no body of a FIFO reached the server.
  for (HttpRequest* r : {streamed.get(), copied.get()}) {
    ASSERT_TRUE(r->error());
    std::string why;
    // The reason may sit at any depth of the error chain, so every level's description is joined
    // before the search.
    for (kit::Error* e = r->error().get(); e; e = e->underlyingError()) why += e->localizedDescription() + "; ";
    EXPECT_NE(why.find(fifo + " is not a regular file"), std::string::npos) << why;
  }
  EXPECT_EQ(sd.failed, 1);
  EXPECT_TRUE(server.requestsFor("/up").empty());
}

TEST_F(HttpRequestTest, AClientIdentityIsSentWithTheRequestsExtraCertificatesAfterIt) {
  // The test CA is trusted for this test, and it is removed again at the end. The server is set to
  // ask for a client certificate.
  ASSERT_TRUE(kit::HTTPReadStream::addTrustedCertificate(TestCertificateAuthority::shared().certificatePEM()));
  TestHTTPServerOptions options = TestHTTPServerOptions::https();
  options.requestClientCertificate = true;
  TestHTTPServer server(options);
  server.route("GET", "/s", TestResponse::ok("secure"));
  TestCertificateRequest mine, intermediate;
  mine.commonName = "Tolva Client";
  intermediate.commonName = "Tolva Intermediate";
  const TestCertificate own = TestCertificateAuthority::shared().issue(mine);
  Ref<kit::TLSIdentity> identity = kit::TLSIdentity::identityWithPEM(own.certificatePEM, own.privateKeyPEM);
  ASSERT_TRUE(identity);

  auto fetch = [&](Ref<kit::Array> extra) {
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/s")));
    r->setClientCertificateIdentity(identity);
    r->setClientCertificates(extra);
    RecordingDelegate d;
    EXPECT_TRUE(runAsync(r, d));
    EXPECT_EQ(d.finished, 1) << (r->error() ? r->error()->description() : "");
    // The names of the certificates the server received on its last request, or an empty list if
    // nothing was recorded.
    return server.lastRequest().value_or(RecordedRequest{}).clientCertificateNames;
  };
  const std::string pem = TestCertificateAuthority::shared().issue(intermediate).certificatePEM;
  // The identity's certificate comes first and the extra certificate after it, in that order.
  EXPECT_EQ(fetch(kit::Array::arrayWithObjects({kit::Data::dataWithString(pem)})),
            (std::vector<std::string>{"Tolva Client", "Tolva Intermediate"}));
  // Another chain is another connection, not the kept-alive one that sent the first.
  const std::vector<std::string> alone = fetch(nullptr);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone.front(), "Tolva Client");
  EXPECT_EQ(std::count(alone.begin(), alone.end(), "Tolva Intermediate"), 0);
  // An extra certificate that holds none fails the request instead of being left out unsaid.
  Ref<HttpRequest> broken = HttpRequest::requestWithURL(U(server.url("/s")));
  broken->setClientCertificateIdentity(identity);
  // A PEM block whose content holds no certificate. The request must fail rather than send the
  // identity without it.
  broken->setClientCertificates(kit::Array::arrayWithObjects(
      {kit::Data::dataWithString("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")}));
  RecordingDelegate db;
  EXPECT_TRUE(runAsync(broken, db));
  EXPECT_EQ(db.failed, 1);
  kit::HTTPReadStream::removeTrustedCertificates();
}

TEST_F(HttpRequestTest, HttpsToTheTestCASucceedsAndBadCertificatesFailWithTheSSLText) {
  ASSERT_TRUE(kit::HTTPReadStream::addTrustedCertificate(TestCertificateAuthority::shared().certificatePEM()));
  TestHTTPServer good(TestHTTPServerOptions::https());
  good.route("GET", "/s", TestResponse::ok("secure"));
  Ref<HttpRequest> ok = HttpRequest::requestWithURL(U(good.url("/s")));
  // Certificate checks are on by default, and the server's certificate chains to the CA trusted
  // above.
  EXPECT_TRUE(ok->validatesSecureCertificate());
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(ok, d));
  ASSERT_EQ(d.finished, 1) << (ok->error() ? ok->error()->description() : "");
  EXPECT_EQ(ok->responseString(), "secure");

  for (const TestCertificate* cert :
       {&TestCertificateAuthority::untrustedCertificate(), &TestCertificateAuthority::wrongHostCertificate()}) {
    TestHTTPServer bad(TestHTTPServerOptions::https(*cert));
    bad.route("GET", "/s", TestResponse::ok("unchecked"));
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(bad.url("/s")));
    RecordingDelegate db;
    ASSERT_TRUE(runAsync(r, db));
    ASSERT_EQ(db.failed, 1);
    EXPECT_EQ(r->error()->code(), kConnectionFailureErrorType);
    EXPECT_EQ(r->error()->localizedDescription(),
              "A connection failure occurred: SSL problem (possibly a bad/expired/self-signed certificate)");
    ASSERT_TRUE(r->error()->underlyingError()) << r->error()->localizedDescription();
    // The outer error gives the fixed connection-failure text, and the underlying error is
    // classified as a TLS failure.
    EXPECT_TRUE(kit::NetError::isTLSFailure(r->error()->underlyingError()));
    // The failed connection's pool record is gone, and the request holds none either.
    EXPECT_FALSE(r->connectionInfo());

    // The per-request switch skips the checks for that request alone...
    Ref<HttpRequest> unchecked = HttpRequest::requestWithURL(U(bad.url("/s")));
    // Turning the checks off affects only this request, so it reaches the server with the bad
    // certificate.
    unchecked->setValidatesSecureCertificate(false);
    RecordingDelegate du;
    ASSERT_TRUE(runAsync(unchecked, du));
    ASSERT_EQ(du.finished, 1) << (unchecked->error() ? unchecked->error()->description() : "");
    EXPECT_EQ(unchecked->responseString(), "unchecked");
    // ...and its kept-alive connection is not lent to a request that checks.
    Ref<HttpRequest> after = HttpRequest::requestWithURL(U(bad.url("/s")));
    RecordingDelegate da;
    ASSERT_TRUE(runAsync(after, da));
    // A default request to the same server fails. This shows the pool did not lend it the
    // unchecked connection.
    EXPECT_EQ(da.failed, 1);
  }
  // Undoes the trust added at the start so later tests do not trust the test CA.
  kit::HTTPReadStream::removeTrustedCertificates();
}
