/*
 * Gathers HttpRequest operations into one queue. Their events go to a single delegate through
 * stored callbacks, their upload and download progress is summed, and the requests not yet ended
 * are counted so the queue can report when all are done. Requests come in through addOperation,
 * which makes each name this queue, so the HttpRequestDelegate methods here receive that request's
 * reports. With accurate progress on, a GET added while the queue is suspended gets a HEAD helper
 * that it depends on. The helper is tracked in helpers_ so its reports stay out of the count and
 * the callbacks. The byte counters are shared by the size and bytes methods, and
 * cancelAllOperations zeroes them together.
 */
#include "http/HttpNetworkQueue.h"

#include "kit/foundation/Exception.h"

namespace tolva {

using kit::Ref;

// Starting suspended lets a caller add several requests, and have their HEAD helpers made, before
// any of them runs. Nothing starts until go().
HttpNetworkQueue::HttpNetworkQueue() {
  setMaxConcurrentOperationCount(4);
  setSuspended(true);
}

HttpNetworkQueue::~HttpNetworkQueue() {
  // Each HttpRequest still listed has its queue unset, so it stops naming a queue that is being
  // destroyed. Operations of other types are skipped.
  for (const Ref<kit::Operation>& op : operations()) {
    if (auto* r = dynamic_cast<HttpRequest*>(op.get())) r->setQueue(nullptr);
  }
}

Ref<HttpNetworkQueue> HttpNetworkQueue::queue() { return kit::make<HttpNetworkQueue>(); }

// Cancels everything, drops the delegates and most stored callbacks, and suspends again, so the
// queue can be filled anew before the next go().
void HttpNetworkQueue::reset() {
  cancelAllOperations();
  delegate_ = nullptr;
  uploadProgressDelegate_ = nullptr;
  downloadProgressDelegate_ = nullptr;
  requestDidStartSelector_ = nullptr;
  requestDidReceiveResponseHeadersSelector_ = nullptr;
  requestDidFailSelector_ = nullptr;
  requestDidFinishSelector_ = nullptr;
  queueDidFinishSelector_ = nullptr;
  setSuspended(true);
}

void HttpNetworkQueue::go() { setSuspended(false); }

// All four byte counters go back to zero before the base class cancels. Progress sums from
// cancelled requests do not carry over.
void HttpNetworkQueue::cancelAllOperations() {
  bytesUploadedSoFar_ = 0;
  totalBytesToUpload_ = 0;
  bytesDownloadedSoFar_ = 0;
  totalBytesToDownload_ = 0;
  kit::OperationQueue::cancelAllOperations();
}

void HttpNetworkQueue::setUploadProgressDelegate(HttpProgressDelegate* delegate) {
  uploadProgressDelegate_ = delegate;
  resetProgressDelegate(delegate);
}

void HttpNetworkQueue::setDownloadProgressDelegate(HttpProgressDelegate* delegate) {
  downloadProgressDelegate_ = delegate;
  resetProgressDelegate(delegate);
}

// Does nothing for a null delegate or for one that does not take setProgress. Otherwise zero
// progress is posted to the main thread.
void HttpNetworkQueue::resetProgressDelegate(HttpProgressDelegate* delegate) {
  if (!delegate || !delegate->respondsToSelector(HttpProgressDelegate::kSetProgress)) return;
  HttpRequest::performOnMainThread([delegate] { delegate->setProgress(0.0f); });
}

// Helpers get priority 10 and accurate progress. Their GET depends on them, so the GET cannot
// start before its helper ends. Entries whose request is gone are swept out before this one is
// stored. Non-requests are silently dropped.
void HttpNetworkQueue::addHEADOperation(kit::Operation* operation) {
  auto* request = dynamic_cast<HttpRequest*>(operation);
  if (!request) return;
  request->setRequestMethod("HEAD");
  request->setQueuePriority(10);
  request->setShowAccurateProgress(true);
  request->setQueue(Ref<kit::Object>(this));
  {
    std::lock_guard<std::mutex> g(helpersMutex_);
    std::erase_if(helpers_, [](const auto& helper) { return helper.second.expired(); });
    helpers_[request] = kit::WeakRef<HttpRequest>(request);
  }
  kit::OperationQueue::addOperation(request);
}

void HttpNetworkQueue::addOperation(kit::Operation* operation) {
  auto* request = dynamic_cast<HttpRequest*>(operation);
  if (!request) {
    throw kit::Exception("AttemptToAddInvalidRequest",
                         "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
  }
  // Counts only main requests; helpers skip this path, so requestsCount_ tracks what the
  // delegate's finish and fail callbacks will see.
  ++requestsCount_;
  if (showAccurateProgress_) {
    request->buildPostBody();
    // A HEAD helper is made only while suspended. Once the queue runs, the GET could start before
    // the helper reports a size.
    if (request->requestMethod() == "GET" && isSuspended()) {
      Ref<HttpRequest> head = request->HEADRequest();
      addHEADOperation(head);
      request->addDependency(head);
      if (request->shouldResetDownloadProgress()) {
        resetProgressDelegate(downloadProgressDelegate_);
        request->setShouldResetDownloadProgress(false);
      }
    }
    // The body is built first so postLength() is known. For example, two posts of 200 and 300
    // bytes make totalBytesToUpload_ 500.
    totalBytesToUpload_ += request->postLength();
  } else {
    // Without accurate sizes, each request adds one unit to both totals instead of a byte length.
    totalBytesToDownload_ += 1;
    totalBytesToUpload_ += 1;
  }
  if (request->shouldResetUploadProgress()) {
    resetProgressDelegate(uploadProgressDelegate_);
    request->setShouldResetUploadProgress(false);
  }
  // The request takes the queue's progress mode, overriding its own setting.
  request->setShowAccurateProgress(showAccurateProgress_);
  request->setQueue(Ref<kit::Object>(this));
  kit::OperationQueue::addOperation(request);
}

// A found entry is trusted only if its weak reference still resolves to the same pointer. A new
// request at a reused address of a dead helper is therefore not a helper.
bool HttpNetworkQueue::isHelper(const HttpRequest* request) const {
  std::lock_guard<std::mutex> g(helpersMutex_);
  auto it = helpers_.find(request);
  return it != helpers_.end() && it->second.lock().get() == request;
}

// The entry is erased whether or not it still resolved. `ended` is declared before the guard, so
// the mutex is unlocked before the helper reference is dropped.
bool HttpNetworkQueue::helperEnded(const HttpRequest* request) {
  Ref<HttpRequest> ended;  // released after the lock
  std::lock_guard<std::mutex> g(helpersMutex_);
  auto it = helpers_.find(request);
  if (it == helpers_.end()) return false;
  ended = it->second.lock();
  helpers_.erase(it);
  return ended.get() == request;
}

// Authentication and redirect reports are taken only if the delegate can handle them; the redirect
// also needs its callback set. setProgress is refused even though the queue is a progress
// delegate.
bool HttpNetworkQueue::respondsToSelector(std::string_view selector) const {
  if (selector == kAuthenticationNeededForRequest || selector == kProxyAuthenticationNeededForRequest) {
    return delegate_ && delegate_->respondsToSelector(selector);
  }
  if (selector == kRequestWillRedirectToURL) {
    return requestWillRedirectSelector_ && delegate_ && delegate_->respondsToSelector(selector);
  }
  if (selector == kSetProgress) return false;
  return selector == kRequestStarted || selector == kRequestDidReceiveResponseHeaders || selector == kRequestFinished ||
         selector == kRequestFailed || selector == kRequestDidReceiveBytes || selector == kRequestDidSendBytes ||
         selector == kRequestIncrementDownloadSizeBy || selector == kRequestIncrementUploadSizeBy;
}

void HttpNetworkQueue::requestStarted(HttpRequest* request) {
  // A helper's start is swallowed; only the queue's own requests reach the callback.
  if (isHelper(request)) return;
  if (delegate_ && requestDidStartSelector_) requestDidStartSelector_(request);
}

void HttpNetworkQueue::requestDidReceiveResponseHeaders(HttpRequest* request, kit::Dictionary* headers) {
  if (isHelper(request)) return;
  if (delegate_ && requestDidReceiveResponseHeadersSelector_) requestDidReceiveResponseHeadersSelector_(request, headers);
}

void HttpNetworkQueue::requestWillRedirectToURL(HttpRequest* request, kit::URL* url) {
  if (delegate_ && requestWillRedirectSelector_) requestWillRedirectSelector_(request, url);
}

// `self` keeps the queue alive through the callbacks, since one of them may release it. Finish and
// fail each lower the count once. The queue-done callback fires when the count reaches 0, for
// example after the last of three requests ends.
void HttpNetworkQueue::requestFinished(HttpRequest* request) {
  if (helperEnded(request)) return;
  Ref<HttpNetworkQueue> self(this);
  --requestsCount_;
  if (delegate_ && requestDidFinishSelector_) requestDidFinishSelector_(request);
  if (requestsCount_ == 0 && delegate_ && queueDidFinishSelector_) queueDidFinishSelector_(this);
}

void HttpNetworkQueue::requestFailed(HttpRequest* request) {
  if (helperEnded(request)) return;
  Ref<HttpNetworkQueue> self(this);
  --requestsCount_;
  if (delegate_ && requestDidFailSelector_) requestDidFailSelector_(request);
  if (requestsCount_ == 0 && delegate_ && queueDidFinishSelector_) queueDidFinishSelector_(this);
  // Cancelling happens only when requests remain. A failure of the last request therefore reports
  // queue-done without also cancelling.
  if (shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0) cancelAllOperations();
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest* request) {
  if (delegate_ && delegate_->respondsToSelector(kAuthenticationNeededForRequest)) {
    delegate_->authenticationNeededForRequest(request);
  }
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest* request) {
  if (delegate_ && delegate_->respondsToSelector(kProxyAuthenticationNeededForRequest)) {
    delegate_->proxyAuthenticationNeededForRequest(request);
  }
}

// Adds to the running total and hands so-far and total to the shared indicator. For example, 400
// of 1000 bytes goes to the download progress delegate.
void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest*, int64_t bytes) {
  bytesDownloadedSoFar_ += static_cast<uint64_t>(bytes);
  HttpRequest::updateProgressIndicator(downloadProgressDelegate_, bytesDownloadedSoFar_, totalBytesToDownload_);
}

void HttpNetworkQueue::requestDidSendBytes(HttpRequest*, int64_t bytes) {
  bytesUploadedSoFar_ += static_cast<uint64_t>(bytes);
  HttpRequest::updateProgressIndicator(uploadProgressDelegate_, bytesUploadedSoFar_, totalBytesToUpload_);
}

void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest*, int64_t newLength) {
  totalBytesToDownload_ += static_cast<uint64_t>(newLength);
}

void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest*, int64_t newLength) {
  totalBytesToUpload_ += static_cast<uint64_t>(newLength);
}

// The new queue is made by the constructor, so it is suspended with zero counts and no requests.
// Delegates are the same pointers, and userInfo is duplicated through copy().
Ref<kit::Object> HttpNetworkQueue::copy() const {
  Ref<HttpNetworkQueue> q = kit::make<HttpNetworkQueue>();
  q->delegate_ = delegate_;
  q->requestDidStartSelector_ = requestDidStartSelector_;
  q->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
  q->requestWillRedirectSelector_ = requestWillRedirectSelector_;
  q->requestDidFinishSelector_ = requestDidFinishSelector_;
  q->requestDidFailSelector_ = requestDidFailSelector_;
  q->queueDidFinishSelector_ = queueDidFinishSelector_;
  q->uploadProgressDelegate_ = uploadProgressDelegate_;
  q->downloadProgressDelegate_ = downloadProgressDelegate_;
  q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
  q->showAccurateProgress_ = showAccurateProgress_;
  if (userInfo_) q->userInfo_ = kit::cast<kit::Dictionary>(userInfo_->copy());
  return q;
}

}  // namespace tolva
