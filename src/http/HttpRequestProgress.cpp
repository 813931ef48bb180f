// Progress reports, bandwidth throttling and the network activity indicator.
//
// Reports are worked out on the request's thread and delivered on the main thread. A busy
// download would otherwise queue one main-thread call per buffer, so each request keeps at most
// one delivery pending: amounts that arrive while it waits are added to it (exactly; nothing is
// dropped) and the fraction is the latest one. Receivers are read when the delivery runs, so a
// cleared delegate hears nothing more.
//
// Bandwidth is measured in one-second periods on kit's clock (virtual in tests). The activity
// indicator counts attached streams under the connection lock and changes on the main thread only.

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "http/HttpRequest.h"
#include "http/HttpRequestShared.h"
#include "http/Reachability.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Application.h"

namespace tolva {

namespace {

// What one request has waiting for the main thread.
struct PendingProgress {
  // The increments are summed over every update made before the delivery runs, and each has-flag
  // records that at least one update arrived, so a sum that comes back to zero (say +500 then
  // -500) is still delivered as one call with 0.
  kit::Ref<HttpRequest> request;  // kept alive until the delivery ran
  int64_t downloadSizeIncrement = 0;
  int64_t uploadSizeIncrement = 0;
  int64_t bytesReceived = 0;
  int64_t bytesSent = 0;
  bool hasDownloadSizeIncrement = false;
  bool hasUploadSizeIncrement = false;
  bool hasBytesReceived = false;
  bool hasBytesSent = false;
  // A new attempt starts the progress bars at 0 of 1.
  bool resetUploadFraction = false;
  bool resetDownloadFraction = false;
  // The latest position for a progress bar, and the totals the blocks are told.
  uint64_t downloadProgress = 0;
  // Download updates set both download totals to the same value, while for uploads the fraction
  // total leaves out the buffered start of the body and uploadTotal stays the whole body length.
  uint64_t downloadFractionTotal = 0;
  uint64_t uploadProgress = 0;
  uint64_t uploadFractionTotal = 0;
  uint64_t downloadTotal = 0;
  uint64_t uploadTotal = 0;
};

// Guarded by the progress lock.
std::map<const HttpRequest*, PendingProgress>& pendingProgress() {
  // Allocated on the heap and never deleted, so no destructor runs on it at exit; it holds at most
  // one entry per request address.
  static auto* pending = new std::map<const HttpRequest*, PendingProgress>();
  return *pending;
}

// Class-wide bandwidth state, guarded by the bandwidth lock.
struct BandwidthState {
  // Bytes per second, where 0 means no limit unless the device is on mobile data. `used` counts
  // the bytes of the current period, `periodEnd` is the clock time that period ends, and `wakeUp`
  // is the time until which throttled streams stay detached.
  unsigned long limit = 0;
  unsigned long used = 0;
  std::optional<double> periodEnd;
  std::optional<double> wakeUp;
  std::deque<unsigned long> history;
  unsigned long average = 0;
  bool wwanOnly = false;
  bool onWWAN = false;
  // Kept while the class observes its notifications.
  kit::Ref<Reachability> monitor;
  kit::NotificationCenter::Token observer;
};

BandwidthState& bandwidth() {
  static auto* state = new BandwidthState();
  return *state;
}

// Puts `monitor` and `observer` in place of the reachability watch held now and hands back the old
// one, so that the caller stops and drops it outside the lock.
void exchangeReachabilityWatch(kit::Ref<Reachability>& monitor, kit::NotificationCenter::Token& observer) {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  BandwidthState& b = bandwidth();
  std::swap(monitor, b.monitor);
  std::swap(observer, b.observer);
}

// Being on mobile data always turns throttling on; otherwise it needs a limit and no mobile-only
// setting. For example, with wwanOnly set and onWWAN false, a limit of 14800 does not apply.
bool throttlingApplies(const BandwidthState& b) { return b.onWWAN || (!b.wwanOnly && b.limit > 0); }

// An idle period clears the history, so the average falls straight to 0. Otherwise one old entry
// is dropped for each whole or partial second missed: with periodEnd 10.0 and now 12.5, interval
// starts at -2.5 and three entries go.
void recordLocked(BandwidthState& b, double now) {
  if (b.used == 0) {
    b.history.clear();
  } else {
    double interval = b.periodEnd ? *b.periodEnd - now : -1.0;
    // The size check caps the history at six periods once the new one is pushed.
    while ((interval < 0 || b.history.size() > 5) && !b.history.empty()) {
      b.history.pop_front();
      interval += 1.0;
    }
  }
  b.history.push_back(b.used);
  b.periodEnd = now + 1.0;
  b.used = 0;
  unsigned long sum = 0;
  for (unsigned long v : b.history) sum += v;
  // The history holds at least the entry just pushed, so the division always has a nonzero
  // divisor; it is integer division.
  b.average = sum / b.history.size();
}

}  // namespace

// ---- Reports

// Adds to this request's pending delivery and posts one when none is waiting. Runs at once on the
// main thread (a synchronous request started there).
#define TOLVA_WITH_PENDING(body)                                                        \
  do {                                                                                  \
    if (!hasProgressListener()) break;                                                  \
    bool post = false;                                                                  \
    {                                                                                   \
      std::lock_guard<std::recursive_mutex> g(HttpRequestShared::get().progressLock);   \
      auto [it, fresh] = pendingProgress().try_emplace(this);                           \
      PendingProgress& p = it->second;                                                  \
      if (fresh) p.request = kit::Ref<HttpRequest>(this);                               \
      post = fresh;                                                                     \
      body;                                                                             \
    }                                                                                   \
    if (post) deliverPendingProgress();                                                 \
  } while (0)

// Nobody to tell: nothing goes to the main thread (a listener set later hears from then on).
bool HttpRequest::hasProgressListener() const {
  {
    // The delegates and the queue are read under cancelledLock_ and the blocks under
    // propertyMutex_, one lock after the other and never both at once. The queue counts only when
    // it is an HttpProgressDelegate.
    std::lock_guard<std::recursive_mutex> g(cancelledLock_);
    if (uploadProgressDelegate_ || downloadProgressDelegate_ || dynamic_cast<HttpProgressDelegate*>(queue_.get())) {
      return true;
    }
  }
  std::lock_guard<std::mutex> p(propertyMutex_);
  return blocks_.bytesReceived || blocks_.bytesSent || blocks_.downloadSizeIncremented || blocks_.uploadSizeIncremented;
}

void HttpRequest::updateProgressIndicators() {
  // A request with mainRequest_ set reports nothing here.
  if (mainRequest_) return;
  // Without accurate progress, one report is made after completion and updatedProgress marks that
  // it was sent.
  if (showAccurateProgress() || (complete() && !updatedProgress())) {
    updateUploadProgress();
    updateDownloadProgress();
  }
}

void HttpRequest::updateDownloadProgress() {
  // Nothing is reported before headers, while a redirect is pending, or while the length is
  // unknown and the request still runs.
  if (!responseHeaders() || needsRedirect() || (contentLength() == 0 && !complete())) return;
  // The partial download size is added, so a resumed file counts the bytes it already had.
  const uint64_t soFar = totalBytesRead() + partialDownloadSize();
  int64_t amount = 1;
  // With accurate progress the amount is the change since the last report: lastBytesRead 4096 and
  // soFar 10240 give 6144. Otherwise a single unit is reported.
  if (showAccurateProgress() && contentLength() > 0) {
    amount = static_cast<int64_t>(soFar) - static_cast<int64_t>(lastBytesRead());
  } else {
    setUpdatedProgress(true);
  }
  if (amount == 0) return;
  const uint64_t total = contentLength() + partialDownloadSize();
  // With no listener the macro only leaves its own do-while, so lastBytesRead below is still
  // updated and the next amount does not include these bytes.
  TOLVA_WITH_PENDING({
    p.bytesReceived += amount;
    p.hasBytesReceived = true;
    p.downloadProgress = soFar;
    p.downloadFractionTotal = total;
    p.downloadTotal = total;
  });
  setLastBytesRead(soFar);
}

void HttpRequest::updateUploadProgress() {
  if (isCancelled() || totalBytesSent() == 0) return;
  // The first nonzero count short of the whole body is kept as uploadBufferSize and taken off the
  // upload size. With a 1,000,000-byte body and 131072 bytes first reported, the size goes down by
  // 131072.
  if (uploadBufferSize() == 0 && totalBytesSent() != postLength()) {
    setUploadBufferSize(totalBytesSent());
    incrementUploadSizeBy(-static_cast<int64_t>(uploadBufferSize()));
  }
  int64_t amount = 1;
  if (showAccurateProgress()) {
    // The first sample, taken while lastBytesSent is still 0, is skipped unless it covers the
    // whole body.
    if (totalBytesSent() != postLength() && lastBytesSent() == 0) return;
    amount = static_cast<int64_t>(totalBytesSent()) - static_cast<int64_t>(lastBytesSent());
  } else {
    setUpdatedProgress(true);
  }
  if (amount == 0) return;
  // The fraction leaves out the buffered part: 500,000 sent of 1,000,000 with a 131072 buffer
  // gives 368928 of 868928, about 0.42. The blocks are still told the whole body length.
  const int64_t sent = static_cast<int64_t>(totalBytesSent()) - static_cast<int64_t>(uploadBufferSize());
  const int64_t toSend = static_cast<int64_t>(postLength()) - static_cast<int64_t>(uploadBufferSize());
  const uint64_t total = postLength();
  TOLVA_WITH_PENDING({
    p.bytesSent += amount;
    p.hasBytesSent = true;
    p.uploadProgress = sent > 0 ? static_cast<uint64_t>(sent) : 0;
    p.uploadFractionTotal = toSend > 0 ? static_cast<uint64_t>(toSend) : 0;
    p.uploadTotal = total;
  });
}

// A negative amount equal to everything sent so far takes the summed upload progress back to zero
// and puts the bar at 0.
void HttpRequest::removeUploadProgressSoFar() {
  const int64_t amount = -static_cast<int64_t>(totalBytesSent());
  const uint64_t total = postLength();
  TOLVA_WITH_PENDING({
    p.bytesSent += amount;
    p.hasBytesSent = true;
    p.uploadProgress = 0;
    p.uploadFractionTotal = total;
    p.uploadTotal = total;
  });
}

// The flags are OR-ed, so several resets asked for before one delivery give one reset. Asking for
// neither queues nothing.
void HttpRequest::resetProgressFractions(bool upload, bool download) {
  if (!upload && !download) return;
  TOLVA_WITH_PENDING({
    p.resetUploadFraction = p.resetUploadFraction || upload;
    p.resetDownloadFraction = p.resetDownloadFraction || download;
  });
}

void HttpRequest::incrementDownloadSizeBy(int64_t length) {
  TOLVA_WITH_PENDING({
    p.downloadSizeIncrement += length;
    p.hasDownloadSizeIncrement = true;
  });
}

void HttpRequest::incrementUploadSizeBy(int64_t length) {
  TOLVA_WITH_PENDING({
    p.uploadSizeIncrement += length;
    p.hasUploadSizeIncrement = true;
  });
}

#undef TOLVA_WITH_PENDING

// Only the address is captured; the entry's Ref keeps the request alive until the delivery has
// taken it.
void HttpRequest::deliverPendingProgress() {
  const HttpRequest* key = this;
  performOnMainThread([key] {
    PendingProgress p;
    {
      std::lock_guard<std::recursive_mutex> g(HttpRequestShared::get().progressLock);
      auto it = pendingProgress().find(key);
      if (it == pendingProgress().end()) return;
      // The entry is moved out and erased under the lock before any callback runs, so updates made
      // during the callbacks start a new entry and post a new delivery.
      p = std::move(it->second);
      pendingProgress().erase(it);
    }
    // r stays valid for the rest of the lambda because p.request holds a reference.
    HttpRequest* r = p.request.get();
    kit::Ref<kit::Object> keep;
    {
      std::lock_guard<std::recursive_mutex> g(r->cancelledLock_);
      // The queue is held in keep, so it stays alive through the calls even if the request lets it
      // go meanwhile.
      keep = r->queue_;
    }
    auto* queue = dynamic_cast<HttpProgressDelegate*>(keep.get());
    // Each receiver is asked again for every call: one may clear the delegates of another.
    auto tell = [&](HttpProgressDelegate* (HttpRequest::*which)() const, const char* selector, auto call) {
      if (queue && queue->respondsToSelector(selector)) call(*queue);
      HttpProgressDelegate* d = (r->*which)();
      if (d && d != queue && d->respondsToSelector(selector)) call(*d);
    };
    // The blocks are copied once at the start, so this delivery uses the blocks that were set when
    // it began.
    const Blocks blocks = r->blocks();
    // Resets are applied before any amounts, so a new attempt's bar goes to 0 first and then to
    // the newest position.
    if (p.resetUploadFraction) updateProgressIndicator(r->uploadProgressDelegate(), 0, 1);
    if (p.resetDownloadFraction) updateProgressIndicator(r->downloadProgressDelegate(), 0, 1);
    if (p.hasDownloadSizeIncrement) {
      tell(&HttpRequest::downloadProgressDelegate, HttpProgressDelegate::kRequestIncrementDownloadSizeBy,
           [&](HttpProgressDelegate& d) { d.requestIncrementDownloadSizeBy(r, p.downloadSizeIncrement); });
      if (blocks.downloadSizeIncremented) blocks.downloadSizeIncremented(p.downloadSizeIncrement);
    }
    if (p.hasUploadSizeIncrement) {
      tell(&HttpRequest::uploadProgressDelegate, HttpProgressDelegate::kRequestIncrementUploadSizeBy,
           [&](HttpProgressDelegate& d) { d.requestIncrementUploadSizeBy(r, p.uploadSizeIncrement); });
      if (blocks.uploadSizeIncremented) blocks.uploadSizeIncremented(p.uploadSizeIncrement);
    }
    if (p.hasBytesSent) {
      tell(&HttpRequest::uploadProgressDelegate, HttpProgressDelegate::kRequestDidSendBytes,
           [&](HttpProgressDelegate& d) { d.requestDidSendBytes(r, p.bytesSent); });
      updateProgressIndicator(r->uploadProgressDelegate(), p.uploadProgress, p.uploadFractionTotal);
      if (blocks.bytesSent) blocks.bytesSent(static_cast<uint64_t>(p.bytesSent), p.uploadTotal);
    }
    if (p.hasBytesReceived) {
      tell(&HttpRequest::downloadProgressDelegate, HttpProgressDelegate::kRequestDidReceiveBytes,
           [&](HttpProgressDelegate& d) { d.requestDidReceiveBytes(r, p.bytesReceived); });
      updateProgressIndicator(r->downloadProgressDelegate(), p.downloadProgress, p.downloadFractionTotal);
      if (blocks.bytesReceived) blocks.bytesReceived(static_cast<uint64_t>(p.bytesReceived), p.downloadTotal);
    }
  });
}

void HttpRequest::updateProgressIndicator(HttpProgressDelegate* delegate, uint64_t progress, uint64_t total) {
  if (delegate && delegate->respondsToSelector(HttpProgressDelegate::kSetProgress)) {
    delegate->setProgress(progressFraction(static_cast<int64_t>(progress), static_cast<int64_t>(total)));
  }
}

// Returns 0 when either value is zero or negative and caps the result at 1: 1 of 4 gives 0.25, and
// 3 of 2 gives 1.0.
float HttpRequest::progressFraction(int64_t progress, int64_t total) {
  if (total <= 0 || progress <= 0) return 0.0f;
  const double f = static_cast<double>(progress) / static_cast<double>(total);
  return static_cast<float>(std::min(f, 1.0));
}

// ---- Bandwidth

bool HttpRequest::isBandwidthThrottled() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  return throttlingApplies(bandwidth());
}

unsigned long HttpRequest::maxBandwidthPerSecond() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  return bandwidth().limit;
}

void HttpRequest::setMaxBandwidthPerSecond(unsigned long bytes) {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  bandwidth().limit = bytes;
}

// Added to the current period; measureBandwidthUsage compares the sum with the limit.
void HttpRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  bandwidth().used += bytes;
}

void HttpRequest::recordBandwidthUsage() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  recordLocked(bandwidth(), kit::Clock::now());
}

unsigned long HttpRequest::averageBandwidthUsedPerSecond() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  return bandwidth().average;
}

void HttpRequest::measureBandwidthUsage() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  BandwidthState& b = bandwidth();
  const double now = kit::Clock::now();
  // A new period is started when none exists yet or the current one has ended, which also sets
  // periodEnd before it is read below.
  if (!b.periodEnd || *b.periodEnd <= now) recordLocked(b, now);
  // Going over the allowance costs extra sleep in proportion.
  if (throttlingApplies(b) && b.limit > 0 && b.used > b.limit) {
    // Overuse adds sleep in proportion: with a limit of 10000, 15000 used and periodEnd 20.0,
    // wakeUp becomes 20.5.
    b.wakeUp = *b.periodEnd + static_cast<double>(b.used - b.limit) / static_cast<double>(b.limit);
  }
}

unsigned long HttpRequest::maxUploadReadLength() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  BandwidthState& b = bandwidth();
  // A read may take a quarter of the limit, cut to what is left in the period: with a limit of
  // 14800 that is 3700, cut to 1800 after 13000 are used and to 0 after 15000.
  unsigned long toRead = b.limit / 4;
  if (b.limit > 0 && b.used + toRead > b.limit) toRead = b.used < b.limit ? b.limit - b.used : 0;
  // When nothing may be read, or the period is unset or over, wakeUp is set to periodEnd; an unset
  // periodEnd leaves wakeUp unset too.
  if (toRead == 0 || !b.periodEnd || *b.periodEnd <= kit::Clock::now()) b.wakeUp = b.periodEnd;
  return toRead;
}

size_t HttpRequest::throttledReadBufferSize(size_t bufferSize) {
  // isBandwidthThrottled takes the same non-recursive lock, so it has to run before this function
  // takes it.
  if (!isBandwidthThrottled()) return bufferSize;
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  const BandwidthState& b = bandwidth();
  if (b.limit > 0) {
    if (b.used >= b.limit) return 1;
    // The buffer is cut to a quarter of the allowance left: with a limit of 14800 and 10000 used
    // it becomes 1200. It never goes below 1 byte.
    bufferSize = std::min<size_t>(bufferSize, (b.limit - b.used) / 4);
  }
  return std::max<size_t>(bufferSize, 1);
}

bool HttpRequest::isThrottleWakeUpPending() {
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  const BandwidthState& b = bandwidth();
  return b.wakeUp && *b.wakeUp > kit::Clock::now();
}

void HttpRequest::performThrottling() {
  if (!readStream() || complete() || isCancelled()) return;
  // Measuring comes first because it may set a new wakeUp.
  measureBandwidthUsage();
  // Decided under the bandwidth lock, done outside it: attaching takes the connection lock.
  enum class Step { None, Attach, Detach } step = Step::None;
  {
    std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
    const BandwidthState& b = bandwidth();
    // While throttled, a scheduled stream is detached until wakeUp has passed and then attached
    // again. Without throttling, a stream that is still detached is attached again.
    if (throttlingApplies(b)) {
      if (b.wakeUp) {
        if (*b.wakeUp > kit::Clock::now()) {
          if (readStreamIsScheduled()) step = Step::Detach;
        } else if (!readStreamIsScheduled()) {
          step = Step::Attach;
        }
      }
    } else if (!readStreamIsScheduled()) {
      step = Step::Attach;
    }
  }
  if (step == Step::Detach) unscheduleReadStream();
  else if (step == Step::Attach) scheduleReadStream();
}

// ---- Mobile data

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
  if (throttle) {
    // Turning throttling on goes through throttleBandwidthForWWANUsingLimit with a fixed limit.
    throttleBandwidthForWWANUsingLimit(14800);
    return;
  }
  // Unsubscribing takes the bandwidth lock itself, so it has to finish before the lock below is
  // taken.
  unsubscribeFromNetworkReachabilityNotifications();
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  BandwidthState& b = bandwidth();
  b.limit = 0;
  b.wwanOnly = false;
  b.onWWAN = false;
}

void HttpRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
  {
    std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
    // With wwanOnly set, the limit applies only while onWWAN is true.
    bandwidth().wwanOnly = true;
    bandwidth().limit = limit;
  }
  registerForNetworkReachabilityNotifications();
  // The current network is read at once rather than left until the first notification.
  reachabilityChanged();
}

void HttpRequest::registerForNetworkReachabilityNotifications() {
  // The new monitor and observer are made outside the lock. The swap then leaves the previous ones
  // in the locals, where the old monitor is stopped unless it is the same object and the old token
  // goes out of scope, all outside the lock.
  kit::Ref<Reachability> monitor = Reachability::reachabilityForInternetConnection();
  if (monitor) monitor->startNotifier();
  kit::NotificationCenter::Token token = kit::NotificationCenter::defaultCenter().addObserver(
      kReachabilityChangedNotification, nullptr, [](const kit::Notification&) { reachabilityChanged(); });
  kit::Ref<Reachability> oldMonitor = monitor;
  kit::NotificationCenter::Token oldToken = std::move(token);
  exchangeReachabilityWatch(oldMonitor, oldToken);
  if (oldMonitor && oldMonitor != monitor) oldMonitor->stopNotifier();
}

void HttpRequest::unsubscribeFromNetworkReachabilityNotifications() {
  kit::Ref<Reachability> monitor;
  kit::NotificationCenter::Token token;
  // Swapping in empty values clears the watch and hands back the one held before.
  exchangeReachabilityWatch(monitor, token);
  if (monitor) monitor->stopNotifier();
}

bool HttpRequest::isNetworkReachableViaWWAN() {
  kit::Ref<Reachability> monitor;
  {
    std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
    // The monitor is copied under the lock and asked outside it. When no watch is registered, a
    // new monitor is asked instead.
    monitor = bandwidth().monitor;
  }
  if (!monitor) monitor = Reachability::reachabilityForInternetConnection();
  return monitor && monitor->currentReachabilityStatus() == NetworkStatusViaWWAN;
}

void HttpRequest::reachabilityChanged() {
  // The query takes the bandwidth lock itself, so it runs before the lock below is taken.
  const bool wwan = isNetworkReachableViaWWAN();
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  bandwidth().onWWAN = wwan;
}

// Clears all bandwidth state and the reachability watch, including the period, history and average
// that the other setters leave alone.
void HttpRequest::resetBandwidthForTesting() {
  unsubscribeFromNetworkReachabilityNotifications();
  std::lock_guard<std::mutex> g(HttpRequestShared::get().bandwidthLock);
  BandwidthState& b = bandwidth();
  b.limit = 0;
  b.used = 0;
  b.periodEnd.reset();
  b.wakeUp.reset();
  b.history.clear();
  b.average = 0;
  b.wwanOnly = false;
  b.onWWAN = false;
}

// ---- Activity indicator

bool HttpRequest::isNetworkInUse() {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(s.connectionLock);
  return s.runningRequestCount > 0;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(s.connectionLock);
  s.shouldUpdateNetworkActivityIndicator = update;
}

namespace {

// In the code shown this runs only on the main thread. Nothing happens when the state is
// unchanged, so the application and the handler never hear the same state twice in a row.
void setIndicatorVisible(bool visible) {
  HttpRequestShared& s = HttpRequestShared::get();
  if (s.networkActivityIndicatorVisible == visible) return;
  s.networkActivityIndicatorVisible = visible;
  kit::Application::sharedApplication()->setNetworkActivityIndicatorVisible(visible);
  if (s.networkActivityIndicatorHandler) s.networkActivityIndicatorHandler(visible);
}

}  // namespace

void HttpRequest::showNetworkActivityIndicator() {
  performOnMainThread([] { setIndicatorVisible(true); });
}

void HttpRequest::hideNetworkActivityIndicator() {
  performOnMainThread([] { setIndicatorVisible(false); });
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay() {
  // The address of target names these perform requests: cancelling the earlier one means only the
  // newest check runs, 0.5 seconds after the last call.
  static const int target = 0;
  // One pending check is enough.
  kit::RunLoop::main().cancelPreviousPerformRequests(&target);
  kit::RunLoop::main().performAfterDelay(&target, "hideNetworkActivityIndicatorIfNeeeded", nullptr, 0.5,
                                         [] { hideNetworkActivityIndicatorIfNeeeded(); });
}

// The check clears the pending flag and hides the indicator only when no request is running;
// otherwise it stays shown.
void HttpRequest::hideNetworkActivityIndicatorIfNeeeded() {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(s.connectionLock);
  s.networkActivityIndicatorHidePending = false;
  if (s.runningRequestCount == 0) {
    s.networkActivityIndicatorShown = false;
    hideNetworkActivityIndicator();
  }
}

bool HttpRequest::isNetworkActivityIndicatorVisible() {
  return HttpRequestShared::get().networkActivityIndicatorVisible;
}

void HttpRequest::setNetworkActivityIndicatorHandler(std::function<void(bool)> handler) {
  // The handler is stored on the main thread, which is also where setIndicatorVisible calls it.
  performOnMainThread([h = std::move(handler)]() mutable {
    HttpRequestShared::get().networkActivityIndicatorHandler = std::move(h);
  });
}

}  // namespace tolva
