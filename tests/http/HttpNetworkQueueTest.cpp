// The network queue: its callbacks and counts, cancelling the rest on a failure, accurate
// progress with HEAD requests measured first, and the byte counters.

#include "http/HttpFormDataRequest.h"
#include "http/HttpNetworkQueue.h"
#include "http/HttpRequestTestSupport.h"
#include "kit/foundation/BlockOperation.h"
#include "kit/foundation/Exception.h"
#include "kit/foundation/String.h"
#include "support/TestHTTPServer.h"

using namespace tolva;
using namespace tolvatest;
using kit::Ref;

namespace {

// Keeps one entry per queue callback in the form "kind path" so a test can count events by prefix.
// respondsToSelector says yes to every name, so the queue calls each selector that is set.
// queueFinished is kept apart because the queue-finished callback has no request path to record.
class Recorder : public HttpRequestDelegate {
 public:
  bool respondsToSelector(std::string_view) const override { return true; }
  std::vector<std::string> calls;
  int queueFinished = 0;
};

class HttpNetworkQueueTest : public HttpRequestTest {
 protected:
  // HttpNetworkQueue::queue() hands back a suspended queue (the first test checks this), so
  // nothing starts until go() is called, even after requests are added.
  Ref<HttpNetworkQueue> makeQueue(Recorder& r) {
    Ref<HttpNetworkQueue> q = HttpNetworkQueue::queue();
    wire(q, r);
    return q;
  }
  // Static so that a queue can be rewired to a fresh Recorder after reset(). The lambdas capture
  // the recorder by reference, so the Recorder must outlive every callback the queue can still
  // fire.
  static void wire(HttpNetworkQueue* q, Recorder& r) {
    q->setDelegate(&r);
    q->setRequestDidStartSelector([&r](HttpRequest* x) { r.calls.push_back("start " + x->url()->path()); });
    q->setRequestDidReceiveResponseHeadersSelector(
        [&r](HttpRequest* x, kit::Dictionary*) { r.calls.push_back("headers " + x->url()->path()); });
    q->setRequestDidFinishSelector([&r](HttpRequest* x) { r.calls.push_back("finish " + x->url()->path()); });
    q->setRequestDidFailSelector([&r](HttpRequest* x) { r.calls.push_back("fail " + x->url()->path()); });
    q->setQueueDidFinishSelector([&r](HttpNetworkQueue*) { ++r.queueFinished; });
  }
  // rfind(prefix, 0) == 0 is a starts-with test. For example, calls {"start /r1", "finish /r1",
  // "start /r2"} with prefix "start" gives 2.
  static size_t count(const Recorder& r, const std::string& prefix) {
    size_t n = 0;
    for (const auto& c : r.calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(HttpNetworkQueueTest, EveryRequestReportsAndTheQueueFinishesOnce) {
  TestHTTPServer server;
  server.routePrefix("GET", "/r", TestResponse::ok("x"));
  Recorder rec;
  Ref<HttpNetworkQueue> q = makeQueue(rec);
  // A new queue is suspended and runs at most four operations at once. Adding operations to it
  // does not start them.
  EXPECT_TRUE(q->isSuspended());
  EXPECT_EQ(q->maxConcurrentOperationCount(), 4);
  for (const char* p : {"/r1", "/r2", "/r3"}) q->addOperation(HttpRequest::requestWithURL(U(server.url(p))));
  EXPECT_EQ(q->requestsCount(), 3);
  // Accurate progress off: each request counts as one unit.
  EXPECT_EQ(q->totalBytesToDownload(), 3u);
  EXPECT_EQ(q->totalBytesToUpload(), 3u);
  // settle turns the run loop briefly; a server count of zero afterwards shows that the suspended
  // queue sent nothing before go().
  settle(0.1);
  EXPECT_EQ(server.requestCount(), 0u);
  q->go();
  // runUntil returns false if 20 seconds pass without the predicate holding. ASSERT stops the test
  // there instead of checking counts on a half-run queue.
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 20));
  // The extra settle gives any late callback time to arrive, so queueFinished == 1 shows that the
  // finish callback is not repeated.
  settle(0.1);
  EXPECT_EQ(rec.queueFinished, 1);
  EXPECT_EQ(q->requestsCount(), 0);
  EXPECT_EQ(count(rec, "start"), 3u);
  EXPECT_EQ(count(rec, "headers"), 3u);
  EXPECT_EQ(count(rec, "finish"), 3u);

  // The queue only takes HTTP requests: a plain block operation makes addOperation throw
  // kit::Exception.
  EXPECT_THROW(q->addOperation(kit::make<kit::BlockOperation>([] {})), kit::Exception);
  // Cancelling on an already finished queue leaves every byte total and counter at zero.
  q->cancelAllOperations();
  EXPECT_EQ(q->totalBytesToDownload(), 0u);
  EXPECT_EQ(q->totalBytesToUpload(), 0u);
  EXPECT_EQ(q->bytesDownloadedSoFar(), 0u);
}

TEST_F(HttpNetworkQueueTest, AFailureCancelsTheRestUnlessToldNotTo) {
  TestHTTPServer server;
  // stallBeforeHead(untilStop) keeps /slow silent until server.stop(), so requests to it end only
  // by being cancelled or by timing out.
  server.route("GET", "/slow", TestResponse::ok("late").stallBeforeHead(TestResponse::untilStop));
  // dead holds the port of a server that is destroyed at the end of the block below, so the
  // request to /down has nothing to connect to and fails early.
  int dead;
  {
    TestHTTPServer gone;
    dead = gone.port();
  }
  // Both passes end with three failures. With true, the failure of /down cancels a and b. With
  // false, a and b are left to time out, which is why their timeout drops to 0.5 s only in that
  // pass.
  for (bool cancelRest : {true, false}) {
    Recorder rec;
    Ref<HttpNetworkQueue> q = makeQueue(rec);
    q->setShouldCancelAllRequestsOnFailure(cancelRest);
    Ref<HttpRequest> a = HttpRequest::requestWithURL(U(server.url("/slow")));
    Ref<HttpRequest> b = HttpRequest::requestWithURL(U(server.url("/slow")));
    a->setTimeOutSeconds(cancelRest ? 30 : 0.5);
    b->setTimeOutSeconds(cancelRest ? 30 : 0.5);
    q->addOperation(HttpRequest::requestWithURL(U("http://127.0.0.1:" + std::to_string(dead) + "/down")));
    q->addOperation(a);
    q->addOperation(b);
    q->go();
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 20)) << cancelRest;
    settle(0.1);
    EXPECT_EQ(count(rec, "fail"), 3u);
    EXPECT_EQ(rec.queueFinished, 1);
    // The error code of a tells the two paths apart: cancelled by the queue, or timed out on its
    // own.
    EXPECT_EQ(a->error()->code(), cancelRest ? kRequestCancelledErrorType : kRequestTimedOutErrorType);
  }
  // Stopping the server releases the /slow handlers that are still stalled.
  server.stop();
}

TEST_F(HttpNetworkQueueTest, AccurateProgressMeasuresWithHEADFirstAndItsReportsStayOutOfTheCounts) {
  TestHTTPServer server;
  server.route("GET", "/big", TestResponse::ok(std::string(1000, 'b')));
  server.route("GET", "/small", TestResponse::ok("s"));
  Recorder rec;
  Ref<HttpNetworkQueue> q = makeQueue(rec);
  // With accurate progress on, the queue adds a HEAD request for each GET to learn its size first.
  // Two added requests therefore make four operations, while requestsCount still counts two.
  q->setShowAccurateProgress(true);
  q->addOperation(HttpRequest::requestWithURL(U(server.url("/big"))));
  q->addOperation(HttpRequest::requestWithURL(U(server.url("/small"))));
  EXPECT_EQ(q->requestsCount(), 2);
  EXPECT_EQ(q->operationCount(), 4u);
  q->go();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 20));
  settle(0.1);
  EXPECT_EQ(rec.queueFinished, 1);
  // The HEAD requests made for measuring do not reach the queue's callbacks, so start and finish
  // each count 2 and not 4.
  EXPECT_EQ(count(rec, "finish"), 2u);
  EXPECT_EQ(count(rec, "start"), 2u);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  // For each path the server saw the HEAD request before the GET, so the size is known before the
  // download begins.
  for (const char* path : {"/big", "/small"}) {
    auto forPath = server.requestsFor(path);
    ASSERT_EQ(forPath.size(), 2u);
    EXPECT_EQ(forPath[0].method, "HEAD");
    EXPECT_EQ(forPath[1].method, "GET");
  }

  // A copy keeps the settings and callbacks but none of the requests.
  Ref<HttpNetworkQueue> copy(kit::cast<HttpNetworkQueue>(q->copy()));
  // The copy keeps accurate progress and the delegate but holds no requests.
  EXPECT_TRUE(copy->showAccurateProgress());
  EXPECT_EQ(copy->delegate(), &rec);
  EXPECT_EQ(copy->requestsCount(), 0);
  // reset drops the delegate and suspends the queue again, so it can be wired anew and reused.
  q->reset();
  EXPECT_FALSE(q->delegate());
  EXPECT_TRUE(q->isSuspended());

  // Used again after the reset, every request is heard, wherever it was made (a request may
  // take the memory of a HEAD request that has ended).
  Recorder again;
  // wire replaces every selector so that the callbacks point at again; the counts for the second
  // run start from zero.
  wire(q, again);
  q->setShowAccurateProgress(false);
  // Eight requests are more than the four-at-a-time limit, so later requests only start as earlier
  // ones finish, and each must still report.
  for (int i = 0; i < 8; ++i) q->addOperation(HttpRequest::requestWithURL(U(server.url("/small"))));
  q->go();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return again.queueFinished > 0; }, 20));
  settle(0.1);
  EXPECT_EQ(count(again, "finish"), 8u);
  EXPECT_EQ(again.queueFinished, 1);
}

TEST_F(HttpNetworkQueueTest, AMeasuringQueueAndItsHEADRequestsGoOnceNobodyHoldsThem) {
  TestHTTPServer server;
  // The "*" method matches HEAD as well as GET, so the measuring requests also get a 200.
  server.routePrefix("*", "/r", TestResponse::ok("x"));
  for (bool accurate : {false, true}) {
    Recorder rec;
    kit::WeakRef<HttpNetworkQueue> weakQueue;
    std::vector<kit::WeakRef<HttpRequest>> weakRequests;
    {
      Ref<HttpNetworkQueue> q = makeQueue(rec);
      q->setShowAccurateProgress(accurate);
      for (const char* p : {"/r1", "/r2"}) {
        Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url(p)));
        weakRequests.emplace_back(r.get());
        q->addOperation(r);
      }
      // operations() also lists the queue's HEAD requests when accurate is on. The two added
      // requests are picked up a second time here, so the count is 2 + 2 = 4 without accurate
      // progress and 2 + 4 = 6 with it.
      for (const Ref<kit::Operation>& op : q->operations()) {
        if (auto* r = dynamic_cast<HttpRequest*>(op.get())) weakRequests.emplace_back(r);
      }
      EXPECT_EQ(weakRequests.size(), accurate ? 6u : 4u);
      weakQueue = kit::WeakRef<HttpNetworkQueue>(q.get());
      q->go();
      ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 20)) << accurate;
    }
    // The queue may be released after the scope ends, so the run loop is turned for up to 5 s
    // until the weak reference expires. Every request, including the HEAD ones, must be gone as
    // well.
    EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return weakQueue.expired(); }, 5)) << accurate;
    for (auto& w : weakRequests) EXPECT_TRUE(w.expired()) << accurate;
  }
}

TEST_F(HttpNetworkQueueTest, ARequestThatFailedBeforeJoiningCountsOnceTowardTheFinish) {
  TestHTTPServer server;
  server.routePrefix("*", "/r", TestResponse::ok("x"));
  int dead;
  {
    TestHTTPServer gone;
    dead = gone.port();
  }
  for (bool accurate : {false, true}) {
    Recorder rec;
    Ref<HttpNetworkQueue> q = makeQueue(rec);
    // With cancelling off, the two good requests still run, which gives the expected split of
    // three failures and two finishes.
    q->setShouldCancelAllRequestsOnFailure(false);
    q->setShowAccurateProgress(accurate);
    // A form whose file is missing has failed before the queue has it ...
    Ref<HttpFormDataRequest> form = HttpFormDataRequest::requestWithURL(U(server.url("/r/form")));
    form->addFile(tmp("missing.txt"), "f");
    // addFile with a path that does not exist sets an error on the form at once, before the queue
    // takes it.
    ASSERT_TRUE(form->error());
    q->addOperation(form);
    // ... and a measuring queue builds a body whose file is gone as the request joins.
    Ref<HttpRequest> body = HttpRequest::requestWithURL(U(server.url("/r/body")));
    // The body is streamed from a file path that does not exist, so building it fails.
    body->setShouldStreamPostDataFromDisk(true);
    body->setPostBodyFilePath(tmp("gone.bin"));
    q->addOperation(body);
    // One that fails as it runs (a measuring queue's HEAD request fails it before it starts).
    q->addOperation(HttpRequest::requestWithURL(U("http://127.0.0.1:" + std::to_string(dead) + "/down")));
    // Good requests added after the failed ones.
    for (const char* p : {"/r1", "/r2"}) q->addOperation(HttpRequest::requestWithURL(U(server.url(p))));
    q->go();
    // The wait is shorter here because none of these requests stalls.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 10)) << accurate;
    settle(0.2);
    EXPECT_EQ(rec.queueFinished, 1) << accurate;
    EXPECT_EQ(q->requestsCount(), 0);
    // The three failures are the form, the body and /down; the two finishes are /r1 and /r2.
    // queueFinished stays at 1 even though the form failed before it joined the queue.
    EXPECT_EQ(count(rec, "fail"), 3u);
    EXPECT_EQ(count(rec, "finish"), 2u);
    // Only a measuring HEAD request, never the failed ones themselves.
    for (const char* p : {"/r/form", "/r/body"}) {
      for (const auto& seen : server.requestsFor(p)) EXPECT_EQ(seen.method, "HEAD") << p;
    }
  }
}

}  // namespace

namespace {

// A download progress delegate that records every value it is given.
class Bar : public HttpProgressDelegate {
 public:
  // Claims only kSetProgress, so setProgress is the only method the queue may call on it.
  bool respondsToSelector(std::string_view s) const override { return s == kSetProgress; }
  void setProgress(float p) override { values.push_back(p); }
  std::vector<float> values;
};

// The HEAD requests measure 1000 + 3000 bytes before the GETs run, so the total is known from the
// start.
TEST_F(HttpNetworkQueueTest, CombinedDownloadProgressOverAllRequests) {
  TestHTTPServer server;
  server.route("GET", "/one", TestResponse::ok(std::string(1000, '1')));
  server.route("GET", "/three", TestResponse::ok(std::string(3000, '3')));
  Recorder rec;
  Bar bar;
  Ref<HttpNetworkQueue> q = makeQueue(rec);
  q->setShowAccurateProgress(true);
  q->setDownloadProgressDelegate(&bar);
  q->addOperation(HttpRequest::requestWithURL(U(server.url("/one"))));
  q->addOperation(HttpRequest::requestWithURL(U(server.url("/three"))));
  q->go();
  ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec.queueFinished > 0; }, 20));
  settle(0.2);
  // 4000 is the sum of the two bodies, 1000 + 3000, and it matches the measured total.
  EXPECT_EQ(q->bytesDownloadedSoFar(), 4000u);
  EXPECT_EQ(q->totalBytesToDownload(), 4000u);
  ASSERT_FALSE(bar.values.empty());
  // Progress starts at 0 and ends at 1.0 (4000 of 4000 bytes), and no value ever goes above 1.
  EXPECT_FLOAT_EQ(bar.values.front(), 0.0f);
  EXPECT_FLOAT_EQ(bar.values.back(), 1.0f);
  for (float v : bar.values) EXPECT_LE(v, 1.0f);
}

}  // namespace
