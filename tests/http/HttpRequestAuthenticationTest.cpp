// Logins against loopback servers: Basic, Digest and NTLM answered from each source in turn
// (session store, URL, main request, request, keychain, delegate, dialog), refusals, retries,
// cancelling, a proxy login, and credentials that must not follow a redirect to another origin.

#include <cmath>
#include <map>
#include <atomic>
#include <mutex>
#include <thread>

#include "http/HttpAuthenticationDialog.h"
#include "http/HttpRequestTestSupport.h"
#include "kit/foundation/String.h"
#include "kit/net/HTTPAuthentication.h"
#include "kit/net/NTLM.h"
#include "kit/security/Base64.h"
#include "kit/security/Digest.h"
#include "kit/security/Keychain.h"
#include "kit/security/MemoryKeychainStore.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/GeometryValue.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TextField.h"
#include "support/TestHTTPServer.h"
#include "support/TestProxyServer.h"

using namespace tolva;
using namespace tolvatest;
using kit::HTTPAuthentication;
using kit::Ref;

namespace {

// Builds a Basic Authorization value from base64 of "user:password". For example, basic("u", "p")
// encodes "u:p".
std::string basic(const std::string& u, const std::string& p) { return "Basic " + kit::Base64::encode(u + ":" + p); }

// A 401 response with body "login" whose WWW-Authenticate header carries the given challenge.
TestResponse challenge(const std::string& value) {
  return TestResponse::withStatus(401, "login").header("WWW-Authenticate", value);
}

// Answers 200 only to the right Basic login.
void basicRoute(TestHTTPServer& server, const std::string& path, const std::string& user, const std::string& pass,
                const std::string& realm = "site") {
  // The lambda captures by value so it stays valid after basicRoute returns. Any Authorization
  // value other than the exact Basic one, including none at all, gets the challenge again, so a
  // wrong login just gets another 401.
  server.route("GET", path, [=](const RecordedRequest& r) {
    if (r.headers.value("Authorization") == basic(user, pass)) return TestResponse::ok("secret");
    return challenge("Basic realm=\"" + realm + "\"");
  });
}

// A Digest (MD5, qop auth) server; `staleOnce` answers the first right login with a stale nonce.
struct DigestServer {
  // The mutex m guards nonce and staleOnce because answer can be called from the server's threads.
  // The current nonce is always "nonce" followed by the counter.
  std::string user, pass, realm = "digest-realm";
  bool staleOnce = false;
  bool alwaysStale = false;
  std::mutex m;
  int nonce = 0;

  // The expected digest is rebuilt from the client's own nonce, nc, cnonce and uri: HA1 =
  // md5(user:realm:pass), HA2 = md5("GET:" + uri), and response =
  // md5(HA1:nonce:nc:cnonce:auth:HA2). parseChallenges is reused to read the Authorization
  // parameters because they use the same name="value" form.
  TestResponse answer(const RecordedRequest& r) {
    std::lock_guard<std::mutex> g(m);
    const std::string current = "nonce" + std::to_string(nonce);
    const std::string auth = r.headers.value("Authorization");
    if (auth.rfind("Digest ", 0) == 0) {
      auto parsed = HTTPAuthentication::parseChallenges(auth);
      auto p = [&](const char* n) { return parsed.empty() ? std::string() : parsed[0].param(n).value_or(""); };
      const std::string ha1 = kit::Digest::md5Hex(user + ":" + realm + ":" + pass);
      const std::string ha2 = kit::Digest::md5Hex("GET:" + p("uri"));
      const std::string expected =
          kit::Digest::md5Hex(ha1 + ":" + p("nonce") + ":" + p("nc") + ":" + p("cnonce") + ":auth:" + ha2);
      // A login is accepted only if the digest matches, the nonce is the current one and the uri
      // equals the request target. A client still using a nonce from before a stale reply falls
      // through to a fresh challenge.
      if (p("response") == expected && p("nonce") == current && p("uri") == r.target) {
        // Bumping nonce makes the old nonce invalid, and stale=true asks the client to retry with
        // the new one. staleOnce clears itself after one use; alwaysStale answers this way every
        // time.
        if (alwaysStale || staleOnce) {
          staleOnce = false;
          ++nonce;
          return challenge("Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"nonce" + std::to_string(nonce) +
                           "\", stale=true");
        }
        return TestResponse::ok("digest ok");
      }
    }
    // The default challenge offers the realm, qop auth, the current nonce and an opaque value.
    return challenge("Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + current + "\", opaque=\"op\"");
  }
};

// An NTLMv2 server: negotiate, challenge and authenticate on one connection.
struct NTLMServer {
  std::string user = "alice", pass = "wonder", domain = "CORP";
  std::mutex m;
  // Keyed by connection, so a type 3 message is only checked on the connection that received the
  // matching type 2.
  std::map<uint64_t, std::string> challenges;  // connection -> server challenge
  int authenticates = 0;

  // Drops the five-character "NTLM " prefix and decodes the rest. Bad base64 gives an empty
  // string, which fails the size checks in answer.
  static std::string message(const std::string& header) {
    auto raw = kit::Base64::decode(header.substr(5));
    return raw ? std::string(raw->begin(), raw->end()) : std::string();
  }
  // Reads an NTLM security buffer at offset at: a two-byte little-endian length, then an offset
  // stored four bytes further on. For example, length bytes 0x18 0x00 and offset bytes 0x40 0x00
  // give 24 bytes starting at 64. A buffer that runs past the message gives an empty string.
  static std::string field(const std::string& m, size_t at) {
    const size_t len = uint8_t(m[at]) | (uint8_t(m[at + 1]) << 8);
    const size_t off = uint8_t(m[at + 4]) | (uint8_t(m[at + 5]) << 8);
    return off + len <= m.size() ? m.substr(off, len) : std::string();
  }

  // Byte 8 holds the message type. Type 1 gets a type 2 challenge in return. Type 3 on a
  // connection that was challenged has its NTLMv2 proof checked. Anything else, including no
  // header at all, gets a bare "NTLM" challenge.
  TestResponse answer(const RecordedRequest& r) {
    std::lock_guard<std::mutex> g(m);
    const std::string auth = r.headers.value("Authorization");
    if (auth.rfind("NTLM ", 0) == 0) {
      const std::string msg = message(auth);
      if (msg.size() >= 12 && msg[8] == 1) {
        // The type 2 message is the signature and type, padded with zeros to 48 bytes. Its server
        // challenge at offset 24 is a fixed prefix plus the last digit of the connection id, and
        // it is remembered for that connection.
        std::string type2("NTLMSSP\0\2\0\0\0", 12);
        type2.resize(48, '\0');
        const std::string server = "\x11\x22\x33\x44\x55\x66\x77" + std::to_string(r.connectionId % 10);
        type2.replace(24, 8, server);
        challenges[r.connectionId] = server;
        return challenge("NTLM " + kit::Base64::encode(type2));
      }
      if (msg.size() >= 64 && msg[8] == 3 && challenges.count(r.connectionId)) {
        ++authenticates;
        // The NT response starts with a 16-byte proof; the client blob follows it. The proof must
        // equal HMAC-MD5 under NTOWFv2(user, pass, domain) over the server challenge plus that
        // blob. The user at 36 and the domain at 28 must also match in UTF-16LE.
        const std::string nt = field(msg, 20);
        const auto key = kit::NTLM::ntowfv2(user, pass, domain);
        const std::string keyText(reinterpret_cast<const char*>(key.data()), key.size());
        const auto proof = kit::NTLM::hmacMd5(keyText, challenges[r.connectionId] + nt.substr(16));
        if (nt.size() > 16 && std::equal(proof.begin(), proof.end(), nt.begin(),
                                         [](uint8_t a, char b) { return a == uint8_t(b); }) &&
            field(msg, 36) == kit::NTLM::utf16le(user) && field(msg, 28) == kit::NTLM::utf16le(domain)) {
          return TestResponse::ok("ntlm ok");
        }
      }
    }
    return challenge("NTLM");
  }
};

// Answers a login question the way a test tells it to.
class LoginDelegate : public RecordingDelegate {
 public:
  // Setting answersAuthentication makes requests bring their login questions to this delegate.
  LoginDelegate() { answersAuthentication = true; }
  // Always settles the question: it either cancels, or retries after optionally filling in user
  // and pass. The request stays waiting until one of those two calls is made.
  void authenticationNeededForRequest(HttpRequest* request) override {
    ++asked;
    if (cancel) {
      request->cancelAuthentication();
      return;
    }
    if (!leavesCredentialsAlone) {
      request->setUsername(user);
      request->setPassword(pass);
    }
    request->retryUsingSuppliedCredentials();
  }
  // Proxy questions are always answered with user and pass, and asked is not counted, so the tests
  // can tell proxy questions from origin ones.
  void proxyAuthenticationNeededForRequest(HttpRequest* request) override {
    ++proxyAsked;
    request->setProxyUsername(user);
    request->setProxyPassword(pass);
    request->retryUsingSuppliedCredentials();
  }
  std::string user, pass;
  bool cancel = false;
  // Retries with whatever the request holds.
  bool leavesCredentialsAlone = false;
  int asked = 0;
  int proxyAsked = 0;
};

class HttpRequestAuthenticationTest : public HttpRequestTest {
 protected:
  // The session and proxy stores are emptied and an in-memory keychain store is installed, so no
  // login carries over between tests and saved credentials stay in memory.
  void SetUp() override {
    HttpRequestTest::SetUp();
    HttpRequest::clearSession();
    HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
    kit::Keychain::installSharedStore(std::make_shared<kit::MemoryKeychainStore>());
  }
  // The proxy store is cleared on its own because clearSession keeps proxy logins, as the proxy
  // test shows.
  void TearDown() override {
    HttpRequest::clearSession();
    HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
    HttpRequestTest::TearDown();
  }
  static Ref<HttpRequest> request(const std::string& url) { return HttpRequest::requestWithURL(U(url)); }
  static std::string withUser(const TestHTTPServer& s, const std::string& userinfo, const std::string& path) {
    return "http://" + userinfo + "@127.0.0.1:" + std::to_string(s.port()) + path;
  }
};

TEST_F(HttpRequestAuthenticationTest, BasicFromTheURLIsAnsweredStoredAndSentBeforeTheNextChallenge) {
  TestHTTPServer server;
  basicRoute(server, "/private", "user", "pass");
  Ref<HttpRequest> r = request(withUser(server, "user:pass", "/private"));
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseString(), "secret");
  EXPECT_EQ(r->authenticationScheme(), "Basic");
  EXPECT_EQ(r->authenticationRealm(), "site");
  // Two requests: the first goes without Authorization and gets the 401, then the retry uses the
  // URL's login.
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_FALSE(server.requests()[0].headers.has("Authorization"));
  // The successful login is stored once in the session store with its scheme, its realm and the
  // credentials.
  ASSERT_EQ(HttpRequest::sessionCredentialsStore()->count(), 1u);
  auto* entry = HttpRequest::sessionCredentialsStore()->get<kit::Dictionary>(0);
  EXPECT_EQ(entry->objectForKey("AuthenticationScheme")->description(), "Basic");
  EXPECT_EQ(entry->objectForKey("AuthenticationRealm")->description(), "site");
  EXPECT_TRUE(entry->objectForKey("Authentication"));

  // The session store answers the next request before any challenge.
  server.clearRequests();
  // This URL carries no login. The session store supplies the header on the first attempt, so the
  // server sees a single request.
  Ref<HttpRequest> again = request(server.url("/private"));
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(again, d2));
  EXPECT_EQ(d2.finished, 1);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].headers.value("Authorization"), basic("user", "pass"));
}

TEST_F(HttpRequestAuthenticationTest, EachSourceAnswersInItsTurn) {
  TestHTTPServer server;
  basicRoute(server, "/private", "user", "right");

  // The URL comes before the request's own fields.
  {
    Ref<HttpRequest> r = request(withUser(server, "user:right", "/private"));
    r->setUsername("user");
    r->setPassword("wrong");
    // Session persistence is off in each block, so a login learnt in one block cannot answer the
    // next and hide which source was used.
    r->setUseSessionPersistence(false);
    RecordingDelegate d;
    ASSERT_TRUE(runAsync(r, d));
    EXPECT_EQ(d.finished, 1);
  }
  // The main request's fields, then the request's own.
  {
    Ref<HttpRequest> main = request(server.url("/private"));
    main->setUsername("user");
    main->setPassword("right");
    Ref<HttpRequest> r = request(server.url("/private"));
    // The main request holds the right password and this request the wrong one; success shows that
    // the main request's fields are used first.
    r->setMainRequest(main.get());
    r->setUsername("user");
    r->setPassword("wrong");
    r->setUseSessionPersistence(false);
    r->startSynchronous();
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->responseStatusCode(), 200);
  }
  // The keychain, only when asked to use it; a successful login is saved there.
  {
    auto c = kit::MutableDictionary::dictionary();
    c->setObject(kit::str("user"), HTTPAuthentication::kUsername);
    c->setObject(kit::str("right"), HTTPAuthentication::kPassword);
    // Saved under host, port, scheme and realm in the in-memory keychain installed by SetUp.
    HttpRequest::saveCredentials(c, "127.0.0.1", server.port(), "http", "site");
    Ref<HttpRequest> without = request(server.url("/private"));
    without->setUseSessionPersistence(false);
    without->startSynchronous();
    // Without keychain persistence, the saved login is not used and nothing else answers, so the
    // request fails with an authentication error. The ternary avoids dereferencing a null error.
    EXPECT_EQ(without->error() ? without->error()->code() : 0, kAuthenticationErrorType);
    Ref<HttpRequest> with = request(server.url("/private"));
    with->setUseSessionPersistence(false);
    with->setUseKeychainPersistence(true);
    with->startSynchronous();
    EXPECT_FALSE(with->error());
    HttpRequest::removeCredentialsForHost("127.0.0.1", server.port(), "http", "site");
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", "site"));

    // A login taken from the URL succeeds with keychain persistence on, so it is saved under realm
    // "site".
    Ref<HttpRequest> saving = request(withUser(server, "user:right", "/private"));
    saving->setUseKeychainPersistence(true);
    saving->setUseSessionPersistence(false);
    saving->startSynchronous();
    Ref<kit::Dictionary> saved = HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", "site");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->objectForKey(HTTPAuthentication::kPassword)->description(), "right");
  }
  // The delegate, when nothing else answers.
  {
    // With no URL login, no fields, an empty session store and no keychain, only the delegate is
    // left, and it is asked once.
    Ref<HttpRequest> r = request(server.url("/private"));
    LoginDelegate d;
    d.user = "user";
    d.pass = "right";
    ASSERT_TRUE(runAsync(r, d));
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(d.asked, 1);
  }
}

TEST_F(HttpRequestAuthenticationTest, DigestWithQopAuthAndOneStaleNonce) {
  TestHTTPServer server;
  auto digest = std::make_shared<DigestServer>();
  digest->user = "Mufasa";
  digest->pass = "Circle of Life";
  // Three requests: the first gets a challenge, the right login gets a stale reply, and the retry
  // with the new nonce succeeds.
  digest->staleOnce = true;
  server.route("GET", "/dir/index.html", [digest](const RecordedRequest& r) { return digest->answer(r); });
  Ref<HttpRequest> r = request(server.url("/dir/index.html"));
  r->setUsername("Mufasa");
  r->setPassword("Circle of Life");
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
  EXPECT_EQ(r->responseString(), "digest ok");
  EXPECT_EQ(r->authenticationScheme(), "Digest");
  EXPECT_EQ(server.requestCount(), 3u);

  // A server that calls every nonce stale gets one retry, not a loop.
  digest->alwaysStale = true;
  server.clearRequests();
  HttpRequest::clearSession();
  // With every nonce stale, there are again three requests: the first challenge, one stale reply,
  // and a second stale reply that ends the request with an authentication error.
  Ref<HttpRequest> looping = request(server.url("/dir/index.html"));
  looping->setUsername("Mufasa");
  looping->setPassword("Circle of Life");
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(looping, d2));
  EXPECT_EQ(d2.failed, 1);
  EXPECT_EQ(looping->error()->code(), kAuthenticationErrorType);
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpRequestAuthenticationTest, NTLMWithADomainInTheUserNameAndAtMostTwoTries) {
  TestHTTPServer server;
  auto ntlm = std::make_shared<NTLMServer>();
  server.route("GET", "/ntlm", [ntlm](const RecordedRequest& r) { return ntlm->answer(r); });
  Ref<HttpRequest> r = request(server.url("/ntlm"));
  r->setUsername("CORP\\alice");
  r->setPassword("wonder");
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
  EXPECT_EQ(r->responseString(), "ntlm ok");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // Request 0 is the first try without a login. The negotiate and authenticate messages must share
  // one connection, since the server's challenge is remembered per connection.
  EXPECT_EQ(seen[1].connectionId, seen[2].connectionId);
  EXPECT_EQ(r->authenticationRetryCount(), 2);

  // (The session store would answer with the right login learnt above.)
  HttpRequest::clearSession();
  server.clearRequests();
  // The domain is given through setDomain this time. A wrong password still takes three requests
  // (plain, negotiate, authenticate) and then fails without starting another handshake.
  Ref<HttpRequest> wrong = request(server.url("/ntlm"));
  wrong->setUsername("alice");
  wrong->setDomain("CORP");
  wrong->setPassword("nope");
  RecordingDelegate d2;
  ASSERT_TRUE(runAsync(wrong, d2));
  EXPECT_EQ(d2.failed, 1);
  EXPECT_EQ(wrong->error()->code(), kAuthenticationErrorType);
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpRequestAuthenticationTest, WrongStoredCredentialsAreDroppedThenTheDelegateDecides) {
  TestHTTPServer server;
  basicRoute(server, "/private", "user", "right");
  // A wrong login learnt earlier in the session.
  Ref<HttpRequest> first = request(withUser(server, "user:wrong", "/private"));
  // The wrong URL login is refused and is not left in the session store, so the count is zero.
  first->startSynchronous();
  EXPECT_EQ(first->error()->code(), kAuthenticationErrorType);
  EXPECT_EQ(HttpRequest::sessionCredentialsStore()->count(), 0u);

  // Cancel: code 3.
  Ref<HttpRequest> cancelled = request(server.url("/private"));
  // cancelAuthentication from the callback ends the request with an authentication error whose
  // description is "Authentication needed".
  LoginDelegate d;
  d.cancel = true;
  ASSERT_TRUE(runAsync(cancelled, d));
  EXPECT_EQ(d.asked, 1);
  EXPECT_EQ(d.failed, 1);
  EXPECT_EQ(cancelled->error()->code(), kAuthenticationErrorType);
  EXPECT_EQ(cancelled->error()->localizedDescription(), "Authentication needed");

  // A delegate that keeps typing the wrong password is stopped after a few tries.
  server.clearRequests();
  // The delegate supplies the same wrong password each time. The bounds (at least 2 questions, at
  // most 8 requests) check that the request gives up, not an exact number of tries.
  Ref<HttpRequest> stubborn = request(server.url("/private"));
  LoginDelegate d2;
  d2.user = "user";
  d2.pass = "wrong";
  ASSERT_TRUE(runAsync(stubborn, d2));
  EXPECT_EQ(d2.failed, 1);
  EXPECT_EQ(stubborn->error()->code(), kAuthenticationErrorType);
  EXPECT_GE(d2.asked, 2);
  EXPECT_LE(server.requestCount(), 8u);
}

TEST_F(HttpRequestAuthenticationTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
  TestHTTPServer a, b;
  basicRoute(b, "/private", "user", "pass");
  a.redirect("/start", b.url("/private"));
  Ref<HttpRequest> r = request(a.url("/start"));
  r->setUsername("user");
  r->setPassword("pass");
  // With the scheme set in advance, the login goes out to a before any challenge, as the last
  // check below shows. After the redirect, b never receives it, and with no delegate to ask, b's
  // 401 fails the request.
  r->setAuthenticationScheme("Basic");
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  EXPECT_EQ(d.failed, 1);
  EXPECT_EQ(r->error()->code(), kAuthenticationErrorType);
  for (const auto& seen : b.requests()) EXPECT_FALSE(seen.headers.has("Authorization"));
  // Sent before any challenge to the origin they were given for.
  ASSERT_GE(a.requestCount(), 1u);
  EXPECT_EQ(a.requests()[0].headers.value("Authorization"), basic("user", "pass"));
}

TEST_F(HttpRequestAuthenticationTest, CredentialsAskedForAfterARedirectAreUsedThere) {
  TestHTTPServer a, b;
  basicRoute(b, "/private", "buser", "bpass");
  a.redirect("/start", b.url("/private"));
  Ref<HttpRequest> r = request(a.url("/start"));
  r->setUsername("caller");
  r->setPassword("secret");
  // The delegate answers with b's own login after the redirect; the caller's credentials must
  // never reach b.
  LoginDelegate d;
  d.user = "buser";
  d.pass = "bpass";
  ASSERT_TRUE(runAsync(r, d));
  ASSERT_EQ(d.finished, 1) << r->error()->localizedDescription();
  EXPECT_EQ(d.asked, 1);
  EXPECT_EQ(r->responseString(), "secret");
  for (const auto& seen : b.requests()) EXPECT_NE(seen.headers.value("Authorization"), basic("caller", "secret"));

  // Answers that never settle it end with code 3 after a few questions.
  for (const std::string& user : {std::string("buser"), std::string()}) {
    HttpRequest::clearSession();
    b.clearRequests();
    Ref<HttpRequest> again = request(a.url("/start"));
    LoginDelegate wrong;
    wrong.user = user;
    wrong.pass = user.empty() ? "" : "wrong";
    ASSERT_TRUE(runAsync(again, wrong));
    EXPECT_EQ(wrong.failed, 1);
    ASSERT_TRUE(again->error());
    EXPECT_EQ(again->error()->code(), kAuthenticationErrorType);
    EXPECT_LE(wrong.asked, 8);
    EXPECT_LE(b.requestCount(), 8u);
  }

  // A delegate that answers without giving any: the caller's own still stay at home.
  HttpRequest::clearSession();
  b.clearRequests();
  Ref<HttpRequest> silent = request(a.url("/start"));
  silent->setUsername("caller");
  silent->setPassword("secret");
  LoginDelegate quiet;
  quiet.leavesCredentialsAlone = true;
  // The quiet delegate retries with whatever the request holds, yet caller/secret is still never
  // sent to b, so the request fails.
  ASSERT_TRUE(runAsync(silent, quiet));
  EXPECT_EQ(quiet.failed, 1);
  for (const auto& seen : b.requests()) EXPECT_NE(seen.headers.value("Authorization"), basic("caller", "secret"));
}

TEST_F(HttpRequestAuthenticationTest, ProxyLoginFromTheRequestAndFromTheDelegate) {
  TestHTTPServer server;
  server.route("GET", "/via", TestResponse::ok("through"));
  TestProxyServer proxy;
  // The proxy accepts only Basic pu/pp.
  proxy.requireBasicAuth("pu", "pp");

  Ref<HttpRequest> r = request(server.url("/via"));
  r->setProxyHost("127.0.0.1");
  r->setProxyPort(proxy.port());
  r->setProxyUsername("pu");
  r->setProxyPassword("pp");
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
  EXPECT_EQ(r->responseString(), "through");
  EXPECT_EQ(r->proxyAuthenticationScheme(), "Basic");
  // A proxy login is stored by host and port with no URL.
  ASSERT_EQ(HttpRequest::sessionProxyCredentialsStore()->count(), 1u);
  auto* entry = HttpRequest::sessionProxyCredentialsStore()->get<kit::Dictionary>(0);
  EXPECT_EQ(entry->objectForKey("AuthenticationScheme")->description(), "Basic");
  EXPECT_EQ(entry->objectForKey("Host")->description(), "127.0.0.1");
  EXPECT_EQ(entry->get<kit::Number>("Port")->intValue(), proxy.port());
  EXPECT_FALSE(entry->objectForKey("URL"));

  // Ending the session keeps the proxy's login.
  HttpRequest::clearSession();
  EXPECT_EQ(HttpRequest::sessionProxyCredentialsStore()->count(), 1u);
  HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
  Ref<HttpRequest> asking = request(server.url("/via"));
  asking->setProxyHost("127.0.0.1");
  asking->setProxyPort(proxy.port());
  LoginDelegate ld;
  ld.user = "pu";
  ld.pass = "pp";
  ASSERT_TRUE(runAsync(asking, ld));
  EXPECT_EQ(ld.finished, 1);
  EXPECT_EQ(ld.proxyAsked, 1);
  // Only the delegate's proxy method is called, never the origin one.
  EXPECT_EQ(ld.asked, 0);

  // Nobody to ask (the proxy's dialog is on, but no window shows it): no login, or a refused
  // one, fails at once, and the refused password is not sent again.
  HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
  for (const char* password : {"", "wrong"}) {
    Ref<HttpRequest> alone = request(server.url("/via"));
    alone->setProxyHost("127.0.0.1");
    alone->setProxyPort(proxy.port());
    alone->setProxyUsername("pu");
    alone->setProxyPassword(password);
    // The 60 s timeout is far beyond runAsync's 10 s limit, so a failure must come from the login
    // handling and not from a timeout.
    alone->setTimeOutSeconds(60);
    const size_t before = proxy.records().size();
    RecordingDelegate quiet;
    ASSERT_TRUE(runAsync(alone, quiet, 10)) << password;
    ASSERT_EQ(quiet.failed, 1) << password;
    EXPECT_EQ(alone->error()->code(), kAuthenticationErrorType) << password;
    // With a password, the proxy sees the first attempt plus one attempt carrying it (2). With an
    // empty password it sees only the first (1). In neither case is there a further retry.
    EXPECT_EQ(proxy.records().size() - before, *password ? 2u : 1u) << password;
  }
}

// A peer of the old kind answers a challenge as HTTP/1.0 with a body that ends at the close;
// the retry's answer, not the challenge's, is what the request reports.
TEST_F(HttpRequestAuthenticationTest, ARetryAfterACloseDelimitedChallengeReportsTheFinalAnswer) {
  // The final body is 70000 bytes, so a request that reported the challenge's body or headers
  // would fail the size and X-Final checks.
  const std::string page(70000, 'p');
  // Builds a raw HTTP/1.0 response with Connection: close, so the body ends only when the socket
  // closes.
  auto http10 = [](const std::string& head, const std::string& body) {
    return TestResponse::rawBytes("HTTP/1.0 " + head + "\r\nConnection: close\r\n\r\n" + body);
  };
  TestHTTPServer proxy;  // answers absolute-form requests as a forwarding proxy would
  // A missing or wrong Proxy-Authorization gets a 407 whose body of more than 3000 bytes is sent
  // through trickleBy. The request must retry without letting that body mix with the answer to the
  // retry.
  proxy.setFallback([&](const RecordedRequest& r) {
    if (r.headers.value("Proxy-Authorization") != basic("pu", "pp")) {
      return http10("407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                    "Content-Type: text/html",
                    "<html><body>" + std::string(3000, 'x') + "</body></html>")
          .trickleBy(700, std::chrono::milliseconds(5), true);
    }
    return http10("200 OK\r\nContent-Type: text/plain\r\nX-Final: yes", page);
  });
  TestHTTPServer origin;
  origin.setFallback([&](const RecordedRequest& r) {
    if (r.headers.value("Authorization") != basic("u", "p")) {
      return http10("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"site\"", "<html>" + std::string(3000, 'n') + "</html>")
          .trickleBy(700, std::chrono::milliseconds(5), true);
    }
    return http10("200 OK\r\nX-Final: yes", page);
  });

  for (const bool viaProxy : {true, false}) {
    for (const bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(viaProxy ? "proxy" : "origin") + (toFile ? " to a file" : " in memory"));
      HttpRequest::clearSession();
      HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
      // Through the proxy, the URL names port 8 on loopback. The proxy answers absolute-form
      // requests itself, so nothing needs to listen on that port.
      Ref<HttpRequest> r = request(viaProxy ? "http://127.0.0.1:8/page" : withUser(origin, "u:p", "/page"));
      if (viaProxy) {
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setProxyUsername("pu");
        r->setProxyPassword("pp");
      }
      const std::string file = tmp("final.bin");
      // Removes any file left by an earlier pass, so read(file) only sees this pass's download.
      kit::FileManager::removeItem(file, nullptr);
      // With resume allowed, the challenge's body must not end up in the temporary file or in the
      // saved file.
      if (toFile) {
        r->setDownloadDestinationPath(file);
        r->setTemporaryFileDownloadPath(tmp("final.part"));
        r->setAllowResumeForFileDownloads(true);
      }
      RecordingDelegate d;
      ASSERT_TRUE(runAsync(r, d));
      ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
      EXPECT_EQ(r->responseStatusCode(), 200);
      ASSERT_TRUE(r->responseHeaders());
      kit::Object* final = r->responseHeaders()->objectForKey("X-Final");
      EXPECT_EQ(final ? final->description() : "", "yes");
      EXPECT_TRUE((toFile ? read(file) : r->responseString()) == page);
    }
  }

  // A synchronous caller whose delegate supplies the login waits for the answer to the retry.
  for (const bool viaProxy : {true, false}) {
    SCOPED_TRACE(viaProxy ? "synchronous, proxy" : "synchronous, origin");
    HttpRequest::clearSession();
    HttpRequest::sessionProxyCredentialsStore()->removeAllObjects();
    // No login in the URL or the fields here, so the delegate has to supply it.
    Ref<HttpRequest> r = request(viaProxy ? "http://127.0.0.1:8/page" : origin.url("/page"));
    if (viaProxy) {
      r->setProxyHost("127.0.0.1");
      r->setProxyPort(proxy.port());
    }
    LoginDelegate d;
    d.user = viaProxy ? "pu" : "u";
    d.pass = viaProxy ? "pp" : "p";
    r->setDelegate(&d);
    std::atomic<bool> returned{false};
    // startSynchronous blocks its thread, so it runs on a helper thread while this thread turns
    // the main run loop for up to 20 s.
    std::thread caller([&] {
      r->startSynchronous();
      returned = true;
    });
    kit::RunLoop::main().runUntil([&] { return returned.load(); }, 20);
    caller.join();
    settle();
    // Exactly one question is asked: the proxy one in the proxy pass, the origin one in the other.
    EXPECT_EQ(d.asked + d.proxyAsked, 1);
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseString().size(), page.size());
    // d is local to the loop, so the request must stop pointing at it before the next pass.
    r->setDelegate(nullptr);
  }
}

TEST_F(HttpRequestAuthenticationTest, ARetryAfterALoginLeavesAloneTheConnectionAnotherRequestTookMeanwhile) {
  TestHTTPServer server;
  basicRoute(server, "/a", "u", "p");
  server.route("GET", "/slow", [](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return TestResponse::ok("slow");
  });
  // Keeps the login question unanswered until the test answers it.
  struct HeldLogin : RecordingDelegate {
    HeldLogin() { answersAuthentication = true; }
    // Keeps the request without answering, so it stays waiting until the test calls retry itself.
    void authenticationNeededForRequest(HttpRequest* r) override { held = r; }
    HttpRequest* held = nullptr;
  } d;
  Ref<HttpRequest> login = request(server.url("/a"));
  login->setDelegate(&d);
  login->startAsynchronous();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return d.held != nullptr; }, 10));
  // While the first waits, a second request to the same server takes the kept-alive connection.
  Ref<HttpRequest> other = request(server.url("/slow"));
  other->setTimeOutSeconds(3);
  RecordingDelegate d2;
  other->setDelegate(&d2);
  other->startAsynchronous();
  // /slow sleeps for 600 ms, so after 0.2 s the other request is still in flight when the login
  // retries. Both requests must then finish correctly.
  settle(0.2);
  login->setUsername("u");
  login->setPassword("p");
  login->retryUsingSuppliedCredentials();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return d.done() && d2.done(); }, 10));
  EXPECT_EQ(d.finished, 1) << (login->error() ? login->error()->localizedDescription() : "");
  EXPECT_EQ(d2.finished, 1) << (other->error() ? other->error()->localizedDescription() : "");
  EXPECT_EQ(other->responseString(), "slow");
  // d and d2 are locals, so the requests must stop pointing at them before they go.
  login->setDelegate(nullptr);
  other->setDelegate(nullptr);
}

// ---- The login dialog

class HttpAuthenticationDialogTest : public HttpRequestAuthenticationTest {
 protected:
  void SetUp() override {
    HttpRequestAuthenticationTest::SetUp();
    // Lets the dialog be answered during these tests; TearDown turns this off again before
    // cancelling any dialog a failed test left.
    HttpAuthenticationDialog::setCanBeAnswered(true);
  }
  void TearDown() override {
    HttpAuthenticationDialog::setCanBeAnswered(false);
    // Whatever a failed test left on screen goes, with every request still waiting for it.
    while (HttpAuthenticationDialog* d = HttpAuthenticationDialog::currentDialog()) {
      d->cancelAuthenticationFromDialog();
      kit::RunLoop::main().runUntil([d] { return HttpAuthenticationDialog::currentDialog() != d; }, 5);
    }
    settle();
    HttpRequestAuthenticationTest::TearDown();
  }
  static bool waitForDialog() {
    return kit::RunLoop::main().runUntil([] { return HttpAuthenticationDialog::currentDialog() != nullptr; }, 10);
  }
  static Ref<HttpRequest> dialogRequest(const std::string& url) {
    Ref<HttpRequest> r = request(url);
    r->setShouldPresentAuthenticationDialog(true);
    return r;
  }
};

TEST_F(HttpAuthenticationDialogTest, OneLoginServesEveryRequestWaitingForIt) {
  TestHTTPServer server, other;
  basicRoute(server, "/a", "user", "pass");
  basicRoute(server, "/b", "user", "pass");
  basicRoute(other, "/c", "x", "y", "elsewhere");
  std::vector<Ref<HttpRequest>> same{dialogRequest(server.url("/a")), dialogRequest(server.url("/b")),
                                     dialogRequest(server.url("/a"))};
  // Sized once and never resized, so &delegates[i] stays valid while the requests hold it.
  std::vector<RecordingDelegate> delegates(4);
  std::vector<Ref<HttpRequest>> all;
  // Clear runs at the end of the scope even when an ASSERT returns early. It is declared after
  // delegates, so it is destroyed first, and no request can call a delegate that has already been
  // destroyed.
  struct Clear {
    std::vector<Ref<HttpRequest>>* list;
    ~Clear() {
      for (auto& r : *list) r->clearDelegatesAndCancel();
    }
  } clear{&all};
  all = same;
  for (size_t i = 0; i < 3; ++i) {
    same[i]->setUseSessionPersistence(false);
    same[i]->setDelegate(&delegates[i]);
    same[i]->startAsynchronous();
  }
  ASSERT_TRUE(waitForDialog());
  // Of the three same-server requests, one belongs to the dialog and the other two wait for it.
  // The fourth, for another server, joins them to make three.
  ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return HttpAuthenticationDialog::waitingRequests().size() == 2; }, 10));
  Ref<HttpRequest> elsewhere = dialogRequest(other.url("/c"));
  all.push_back(elsewhere);
  elsewhere->setDelegate(&delegates[3]);
  elsewhere->startAsynchronous();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([] { return HttpAuthenticationDialog::waitingRequests().size() == 3; }, 10));

  Ref<HttpAuthenticationDialog> dialog(HttpAuthenticationDialog::currentDialog());
  EXPECT_EQ(dialog->type(), UsernameAndPasswordAuthenticationType);
  // The dialog's title is the host, the section header is the realm, and for Basic the footer says
  // the password travels in the clear. There is no domain field.
  EXPECT_EQ(dialog->navigationBar()->topItem()->title(), "127.0.0.1");
  EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), "Login to this secure server.");
  EXPECT_EQ(dialog->tableView()->numberOfSections(), 1);
  EXPECT_EQ(dialog->tableView()->titleForHeaderInSection(0), "site");
  EXPECT_EQ(dialog->tableView()->titleForFooterInSection(0), "Password will be sent in the clear.");
  ASSERT_TRUE(dialog->usernameField() && dialog->passwordField());
  EXPECT_FALSE(dialog->domainField());
  EXPECT_TRUE(dialog->passwordField()->isSecureTextEntry());
  EXPECT_EQ(dialog->usernameField()->placeholder(), "User");
  EXPECT_EQ(dialog->passwordField()->placeholder(), "Password");
  // Nothing locks the rotation here: the dialog turns with the device.
  EXPECT_TRUE(dialog->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::LandscapeLeft));
  // On a phone the keyboard's height is kept clear below the fields.
  kit::Device::currentDevice().setUserInterfaceIdiom(kit::UserInterfaceIdiom::Phone);
  kit::Ref<kit::Dictionary> keyboard(new kit::Dictionary(
      {{kit::Application::kKeyboardFrameEndUserInfoKey, kit::GeometryValue::valueWithRect({0, 264, 320, 216})}}));
  // The keyboard frame is 216 high; that height becomes the table's bottom inset, checked after
  // the rotations.
  dialog->keyboardWillShow(keyboard.get());
  // Turned on a phone: no prompt; laid out at the application frame's size turned, rotated with
  // the status bar, and covering that frame.
  auto turnTo = [&](kit::InterfaceOrientation o, double degrees) {
    kit::Application::sharedApplication()->setStatusBarOrientation(o);
    dialog->orientationChanged();
    settle(0.4);
    const kit::Rect app = kit::Screen::mainScreen().applicationFrame();
    const kit::Size size = kit::isLandscape(o) ? kit::Size{app.size.height, app.size.width} : app.size;
    EXPECT_EQ(dialog->view()->bounds().size, size) << degrees;
    EXPECT_EQ(dialog->view()->center(), (kit::Point{app.origin.x + app.size.width / 2, app.origin.y + app.size.height / 2}));
    const kit::AffineTransform t = dialog->view()->transform(), want = kit::AffineTransform::rotation(degrees * M_PI / 180);
    EXPECT_TRUE(std::abs(t.a - want.a) < 1e-9 && std::abs(t.b - want.b) < 1e-9 && std::abs(t.c - want.c) < 1e-9 &&
                std::abs(t.d - want.d) < 1e-9)
        << degrees;
  };
  turnTo(kit::InterfaceOrientation::LandscapeLeft, 90);
  // The prompt is hidden in landscape and returns in portrait upside down.
  EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), "");
  turnTo(kit::InterfaceOrientation::LandscapeRight, -90);
  turnTo(kit::InterfaceOrientation::PortraitUpsideDown, 180);
  EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), "Login to this secure server.");
  turnTo(kit::InterfaceOrientation::Portrait, 0);
  kit::Device::currentDevice().setUserInterfaceIdiom(kit::UserInterfaceIdiom::Pad);
  // The 216-point bottom inset set while on a phone is still there after switching to Pad.
  EXPECT_EQ(dialog->tableView()->contentInset(), (kit::EdgeInsets{0, 0, 216, 0}));
  EXPECT_EQ(dialog->tableView()->scrollIndicatorInsets(), (kit::EdgeInsets{0, 0, 216, 0}));
  dialog->usernameField()->setText("user");
  dialog->passwordField()->setText("pass");
  // Tapping the right bar button logs in with the typed fields, and that one login serves all
  // three waiting requests.
  ASSERT_TRUE(dialog->navigationBar()->topItem()->rightBarButtonItem()->tap());
  // Dropping the test's own reference lets the dialog go once it is dismissed.
  dialog = nullptr;

  ASSERT_TRUE(kit::RunLoop::main().runUntil(
      [&] { return delegates[0].done() && delegates[1].done() && delegates[2].done(); }, 20));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(delegates[i].finished, 1) << i;

  // The request for the other server gets its own dialog once the first one has gone.
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] {
    HttpAuthenticationDialog* d = HttpAuthenticationDialog::currentDialog();
    return d && d->request() == elsewhere.get();
  }, 10));
  EXPECT_EQ(HttpAuthenticationDialog::currentDialog()->tableView()->titleForHeaderInSection(0), "elsewhere");
  // The left button cancels, so the request to the other server fails with an authentication
  // error.
  ASSERT_TRUE(HttpAuthenticationDialog::currentDialog()->navigationBar()->topItem()->leftBarButtonItem()->tap());
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return delegates[3].done(); }, 10));
  EXPECT_EQ(delegates[3].failed, 1);
  EXPECT_EQ(elsewhere->error()->code(), kAuthenticationErrorType);
  kit::RunLoop::main().runUntil([] { return HttpAuthenticationDialog::currentDialog() == nullptr; }, 5);
}

TEST_F(HttpAuthenticationDialogTest, NTLMAsksForADomainAndSaysThePasswordTravelsSecurely) {
  TestHTTPServer server;
  auto ntlm = std::make_shared<NTLMServer>();
  server.route("GET", "/ntlm", [ntlm](const RecordedRequest& r) { return ntlm->answer(r); });
  Ref<HttpRequest> r = dialogRequest(server.url("/ntlm"));
  RecordingDelegate d;
  r->setDelegate(&d);
  r->startAsynchronous();
  ASSERT_TRUE(waitForDialog());
  Ref<HttpAuthenticationDialog> dialog(HttpAuthenticationDialog::currentDialog());
  // For NTLM the dialog has two sections and a domain field, and the footer of the second section
  // says the password is sent securely.
  EXPECT_EQ(dialog->tableView()->numberOfSections(), 2);
  EXPECT_EQ(dialog->tableView()->titleForFooterInSection(1), "Password will be sent securely.");
  EXPECT_EQ(dialog->tableView()->titleForFooterInSection(0), "");
  ASSERT_TRUE(dialog->domainField());
  dialog->usernameField()->setText("alice");
  dialog->passwordField()->setText("wonder");
  dialog->domainField()->setText("CORP");
  // Calls the login method directly instead of tapping the button.
  dialog->loginWithCredentialsFromDialog();
  dialog = nullptr;
  // Waits both for the delegate and for the request itself to be marked finished.
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return d.done() && r->isFinished(); }, 20));
  EXPECT_EQ(d.finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
  kit::RunLoop::main().runUntil([] { return HttpAuthenticationDialog::currentDialog() == nullptr; }, 5);
}

}  // namespace
