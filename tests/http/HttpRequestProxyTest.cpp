// Proxy choice: the system's settings, the environment, and proxy scripts from a file or over
// HTTP (DIRECT, PROXY, a list whose first proxy is dead, a script that cannot be read, scripts
// that try to cost the program time or memory).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "http/HttpRequestTestSupport.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/net/PACEvaluator.h"
#include "kit/net/ProxySettings.h"
#include "support/BoundedChild.h"
#include "support/PseudoRandomBody.h"
#include "support/TestHTTPServer.h"
#include "support/TestProxyServer.h"

using namespace tolva;
using namespace tolvatest;
using kit::ProxySettings;
using kit::Ref;

namespace {

class HttpRequestProxyTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    HttpRequestTest::SetUp();
    ProxySettings::setSystemSettings(ProxySettings::Settings{});
    server.route("GET", "/page", TestResponse::ok("page"));
  }
  void TearDown() override {
    ProxySettings::setSystemSettings(std::nullopt);
    HttpRequestTest::TearDown();
  }
  std::string script(const std::string& answer) {
    return "function FindProxyForURL(url, host) { return \"" + answer + "\"; }";
  }
  std::string writeScript(const std::string& text) {
    const std::string path = tmp("proxy.pac");
    std::ofstream(path) << text;
    return path;
  }
  std::string viaProxy() const { return "PROXY 127.0.0.1:" + std::to_string(proxy.port()); }
  static int deadPort() {
    TestHTTPServer gone;
    const int port = gone.port();
    gone.stop();
    return port;
  }
  // Fetches /page and answers whether the proxy carried it.
  bool fetchedThroughProxy(Ref<HttpRequest> r, bool synchronous = false) {
    proxy.clearRecords();
    if (synchronous) {
      r->startSynchronous();
    } else {
      RecordingDelegate d;
      EXPECT_TRUE(runAsync(r, d));
    }
    EXPECT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), "page");
    return proxy.recordCount() > 0;
  }

  TestHTTPServer server;
  TestProxyServer proxy;
};

TEST_F(HttpRequestProxyTest, SystemSettingsAndTheEnvironmentChooseTheProxy) {
  ProxySettings::Settings s;
  s.httpProxy = proxy.origin();
  ProxySettings::setSystemSettings(s);
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
  EXPECT_TRUE(fetchedThroughProxy(r));
  EXPECT_EQ(r->proxyHost(), "127.0.0.1");
  EXPECT_EQ(r->proxyPort(), proxy.port());
  EXPECT_EQ(proxy.records().at(0).target, server.url("/page"));

  s.noProxy = "127.0.0.1";
  ProxySettings::setSystemSettings(s);
  EXPECT_FALSE(fetchedThroughProxy(HttpRequest::requestWithURL(U(server.url("/page")))));

  // Without the program's settings the environment's apply.
  ProxySettings::setSystemSettings(std::nullopt);
  setenv("http_proxy", proxy.origin().c_str(), 1);
  EXPECT_TRUE(fetchedThroughProxy(HttpRequest::requestWithURL(U(server.url("/page"))), true));
  unsetenv("http_proxy");
  EXPECT_FALSE(fetchedThroughProxy(HttpRequest::requestWithURL(U(server.url("/page")))));
}

TEST_F(HttpRequestProxyTest, ScriptFromAFileAnswersDirectOrAProxy) {
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(writeScript(script(viaProxy()))));
  EXPECT_TRUE(fetchedThroughProxy(r));

  r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(writeScript(script("DIRECT"))));
  EXPECT_FALSE(fetchedThroughProxy(r));

  // A script that cannot be read, or that fails, leaves the request without a proxy.
  r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(tmp("missing.pac")));
  EXPECT_FALSE(fetchedThroughProxy(r));
  r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(writeScript("this is not a script (")));
  EXPECT_FALSE(fetchedThroughProxy(r, true));
}

TEST_F(HttpRequestProxyTest, AFIFOAsTheScriptFileIsRefusedAndHoldsUpNoOtherRequest) {
  const std::string fifo = tmp("proxy-fifo.pac");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(fifo));
  RecordingDelegate rd;
  r->setDelegate(&rd);
  r->startAsynchronous();
  Ref<HttpRequest> other = HttpRequest::requestWithURL(U(server.url("/page")));
  RecordingDelegate od;
  other->setDelegate(&od);
  other->startAsynchronous();
  const bool bothDone = kit::RunLoop::main().runUntil([&] { return rd.done() && od.done(); }, 10);
  // Whatever happened, nothing stays blocked on the FIFO once the test ends.
  if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
  kit::RunLoop::main().runUntil([&] { return rd.done() && od.done(); }, 10);
  EXPECT_TRUE(bothDone);
  EXPECT_EQ(od.finished, 1);
  // A script that cannot be read leaves the request without a proxy.
  EXPECT_EQ(rd.finished, 1);
  EXPECT_EQ(proxy.recordCount(), 0u);
}

TEST_F(HttpRequestProxyTest, ScriptOverHTTPIsFetchedOnceBeforeTheRequest) {
  server.route("GET", "/proxy.pac", TestResponse::ok(script(viaProxy()), "application/x-ns-proxy-autoconfig"));
  ProxySettings::Settings s;
  s.autoConfigurationURL = server.url("/proxy.pac");
  ProxySettings::setSystemSettings(s);
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
  EXPECT_TRUE(fetchedThroughProxy(r));
  EXPECT_EQ(server.requestsFor("/proxy.pac").size(), 1u);
  EXPECT_EQ(r->PACurl()->absoluteString(), server.url("/proxy.pac"));
  EXPECT_TRUE(fetchedThroughProxy(HttpRequest::requestWithURL(U(server.url("/page"))), true));
  // The slot lent to the script's request is given back.
  EXPECT_EQ(HttpRequest::sharedQueue()->maxConcurrentOperationCount(), 4);

  server.route("GET", "/proxy.pac", TestResponse::withStatus(404));
  EXPECT_FALSE(fetchedThroughProxy(HttpRequest::requestWithURL(U(server.url("/page")))));
}

TEST_F(HttpRequestProxyTest, ADeadFirstProxyGivesWayToTheNext) {
  Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(
      writeScript(script("PROXY 127.0.0.1:" + std::to_string(deadPort()) + "; " + viaProxy()))));
  EXPECT_TRUE(fetchedThroughProxy(r));
  EXPECT_EQ(r->proxyPort(), proxy.port());

  // Dead, then DIRECT.
  r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(writeScript(script("PROXY 127.0.0.1:" + std::to_string(deadPort()) + "; DIRECT"))));
  EXPECT_FALSE(fetchedThroughProxy(r, true));
  EXPECT_TRUE(r->proxyHost().empty());

  // Every proxy dead: each is tried once, then the request fails.
  const int dead = deadPort();
  r = HttpRequest::requestWithURL(U(server.url("/page")));
  r->setPACurl(kit::URL::fileURLWithPath(writeScript(
      script("PROXY 127.0.0.1:" + std::to_string(dead) + "; PROXY 127.0.0.1:" + std::to_string(dead)))));
  RecordingDelegate d;
  ASSERT_TRUE(runAsync(r, d));
  EXPECT_EQ(d.failed, 1);
  EXPECT_EQ(r->error()->code(), kConnectionFailureErrorType);
}

// What a proxy script, its file or its server may do to cost the program time or memory, or to
// learn what it should not. Each is run in a child held to a memory and a time limit.
const char* const kHostileScripts[] = {"endless file",     "file longer than a script may be",
                                       "endless answer",   "answer a byte at a time",
                                       "memory eater",     "https path and query",
                                       "slow script",      "address-space limit",
                                       "program ends mid-script"};
constexpr const char* kHostileScriptCase = "TOLVA_HOSTILE_PAC_CASE";
// A word in the URL whose script outlives the child, so that the parent can look for its helper.
constexpr const char* kOrphanMark = "TOLVA_ORPHAN_PAC_MARK";

// The processes (other than this one) with `text` on their command line.
std::vector<pid_t> processesWith(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0 || pid == ::getpid()) continue;
    // Read raw: a process may end while it is read.
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0 && std::string(buffer, size_t(n)).find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

class HostileProxyScriptChild : public HttpRequestProxyTest {};

TEST_F(HostileProxyScriptChild, OneCase) {
  const char* chosen = std::getenv(kHostileScriptCase);
  if (!chosen) GTEST_SKIP() << "run by HttpRequestProxyTest.HostileScriptsCostBoundedTimeAndMemoryAndHoldUpNoOne";
  const std::string through = script(viaProxy());
  auto fromFile = [&](const std::string& path) {
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
    r->setPACurl(kit::URL::fileURLWithPath(path));
    return r;
  };
  auto overHTTP = [&](const std::string& path, TestResponse answer) {
    server.route("GET", path, std::move(answer));
    Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/page")));
    r->setPACurl(U(server.url(path)));
    r->setTimeOutSeconds(1);
    return r;
  };
  // Each gives up the script and goes direct, or asserts what it needs itself.
  const std::map<std::string, std::function<void()>> cases = {
      {"endless file", [&] { EXPECT_FALSE(fetchedThroughProxy(fromFile("/dev/zero"))); }},
      {"file longer than a script may be",
       [&] {
         const std::string path = writeScript(through + "//" + std::string(kit::PACEvaluator::kMaximumScriptLength, 'x'));
         EXPECT_FALSE(fetchedThroughProxy(fromFile(path)));
       }},
      {"endless answer",
       [&] {
         auto endless = std::make_shared<PseudoRandomBody>(uint64_t(3) << 30);
         EXPECT_FALSE(fetchedThroughProxy(overHTTP("/endless.pac", TestResponse::generated(endless))));
         EXPECT_FALSE(fetchedThroughProxy(overHTTP("/endless.pac", TestResponse::generated(endless)), true));
       }},
      {"answer a byte at a time",
       [&] {
         const auto start = std::chrono::steady_clock::now();
         EXPECT_FALSE(fetchedThroughProxy(
             overHTTP("/slow.pac", TestResponse::ok(through + std::string(300, ' ')).trickleBy(1, std::chrono::milliseconds(50)))));
         EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
       }},
      {"memory eater",
       [&] {
         Ref<HttpRequest> r = fromFile(writeScript(
             "function FindProxyForURL(url, host) { var kept = [];"
             "  for (;;) { kept.push(new Uint8Array(8 << 20).fill(1));"
             "             var t = Date.now(); while (Date.now() - t < 10) {} } }"));
         r->setTimeOutSeconds(2);
         EXPECT_FALSE(fetchedThroughProxy(r));
         rusage usage{};
         ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
         EXPECT_LT(size_t(usage.ru_maxrss) * 1024, kit::PACEvaluator::kMaximumHelperResidentBytes + (size_t(128) << 20));
       }},
      {"https path and query",
       [&] {
         // Told only the scheme and the host, the script sends the request to the proxy.
         Ref<HttpRequest> r = HttpRequest::requestWithURL(U("https://127.0.0.1:" + std::to_string(server.port()) +
                                                            "/secret/path?token=1#part"));
         r->setPACurl(kit::URL::fileURLWithPath(writeScript(
             "function FindProxyForURL(url, host) { return url == 'https://127.0.0.1/' && host == '127.0.0.1' ? '" +
             viaProxy() + "' : 'DIRECT'; }")));
         r->setTimeOutSeconds(1);  // the tunnel leads to a server that does not speak TLS
         RecordingDelegate d;
         ASSERT_TRUE(runAsync(r, d));
         EXPECT_EQ(r->proxyPort(), proxy.port());
         ASSERT_EQ(proxy.recordCount(), 1u);
         EXPECT_TRUE(proxy.records().at(0).tunnel);
       }},
      {"slow script",
       [&] {
         // While one request's script runs, the others go on; watching it costs no descriptors.
         auto openFiles = [] {
           size_t n = 0;
           for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
           return n;
         };
         const size_t filesBefore = openFiles();
         Ref<HttpRequest> slow = fromFile(writeScript(
             "function FindProxyForURL(url, host) { var t = Date.now(); while (Date.now() - t < 4000) {} return 'DIRECT'; }"));
         RecordingDelegate slowDelegate;
         slow->setDelegate(&slowDelegate);
         slow->startAsynchronous();
         settle(0.3);
         const auto start = std::chrono::steady_clock::now();
         Ref<HttpRequest> other = HttpRequest::requestWithURL(U(server.url("/page")));
         RecordingDelegate otherDelegate;
         ASSERT_TRUE(runAsync(other, otherDelegate));
         EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
         EXPECT_FALSE(slow->isFinished());
         ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return slowDelegate.done(); }, 20));
         EXPECT_EQ(slowDelegate.finished, 1);
         EXPECT_LT(openFiles(), filesBefore + 20);
       }},
      {"address-space limit",
       [&] {
         // The engine reserves more address space than it uses: a soft limit of 4 GB (a hard one
         // leaves it no room at all) does not keep the helper from starting.
         const std::string command = "ulimit -S -v 4194304; '" + kit::PACEvaluator::helperPath() + "' '" +
                                     writeScript(through) + "' http://127.0.0.1/ 127.0.0.1 2>&1";
         FILE* helper = ::popen(command.c_str(), "r");
         ASSERT_NE(helper, nullptr);
         char line[256] = {0};
         const bool answered = std::fgets(line, sizeof line, helper) != nullptr;
         EXPECT_EQ(::pclose(helper), 0);
         EXPECT_TRUE(answered);
         EXPECT_EQ(std::string(line), viaProxy() + "\n");
       }},
      {"program ends mid-script",
       [&] {
         // The helper of a script that never ends goes with the program (the parent looks).
         const std::string mark = std::getenv(kOrphanMark);
         Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/" + mark)));
         r->setPACurl(kit::URL::fileURLWithPath(writeScript("function FindProxyForURL(url, host) { for (;;) {} }")));
         r->startAsynchronous();
         ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !processesWith(mark).empty(); }, 10));
         std::fflush(nullptr);
         ::_exit(0);
       }},
  };
  ASSERT_EQ(cases.size(), std::size(kHostileScripts));
  cases.at(chosen)();
}

TEST_F(HttpRequestProxyTest, HostileScriptsCostBoundedTimeAndMemoryAndHoldUpNoOne) {
  const std::string orphan = "orphan-" + std::to_string(::getpid());
  for (const char* name : kHostileScripts) {
    const BoundedChildRun run =
        runBoundedChild("test_http", "HostileProxyScriptChild.*",
                        {std::string(kHostileScriptCase) + "=" + name, std::string(kOrphanMark) + "=" + orphan},
                        size_t(768) << 20, 30);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.killedForMemory) << name << ": " << run.peakResidentBytes;
    EXPECT_FALSE(run.killedForTime) << name;
    EXPECT_TRUE(run.exited && run.exitStatus == 0) << name;
  }
  EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return processesWith(orphan).empty(); }, 5));
  for (pid_t left : processesWith(orphan)) ::kill(left, SIGKILL);
}

}  // namespace
