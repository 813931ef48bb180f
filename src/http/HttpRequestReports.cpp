// The request engine's reports on the main thread: each event goes to the delegate through its
// selector, to the queue through its fixed call and to the callback block, read again when the
// report runs, so that a receiver cleared meanwhile hears nothing.

#include "http/HttpRequest.h"
#include "kit/foundation/RunLoop.h"

namespace tolva {

using kit::Ref;

// ---- Main-thread reports

HttpRequestDelegate* HttpRequest::currentDelegate() const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  return delegate_;
}

HttpRequestDelegate* HttpRequest::currentQueueDelegate(Ref<kit::Object>* keep) const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  *keep = queue_;
  return dynamic_cast<HttpRequestDelegate*>(queue_.get());
}

namespace {

// One report: the delegate through its selector, the queue through its fixed call, then the block.
void deliver(HttpRequest* request, HttpRequestDelegate* delegate, const HttpSelector& selector,
             kit::Object* argument, HttpRequestDelegate* queue, const char* queueSelector,
             const std::function<void(HttpRequestDelegate&)>& queueCall) {
  if (delegate && selector && delegate->respondsToSelector(selector.name())) selector(*delegate, request, argument);
  if (queue && queueSelector && queue->respondsToSelector(queueSelector)) queueCall(*queue);
}

}  // namespace

bool HttpRequest::anyoneWants(const HttpSelector& selector, const char* queueSelector, bool hasBlock) const {
  if (hasBlock) return true;
  HttpRequestDelegate* d = currentDelegate();
  if (d && selector && d->respondsToSelector(selector.name())) return true;
  Ref<kit::Object> keep;
  HttpRequestDelegate* q = currentQueueDelegate(&keep);
  return q && queueSelector && q->respondsToSelector(queueSelector);
}

void HttpRequest::requestStarted() {
  if (error() || mainRequest_) return;
  // Nobody to tell now: nothing goes to the main thread (receivers are read again there otherwise).
  if (!anyoneWants(didStartSelector(), HttpRequestDelegate::kRequestStarted, blocks().started != nullptr)) return;
  Ref<HttpRequest> self(this);
  performOnMainThread([self] {
    Ref<kit::Object> keep;
    HttpRequestDelegate* q = self->currentQueueDelegate(&keep);
    deliver(self.get(), self->currentDelegate(), self->didStartSelector(), nullptr, q,
            HttpRequestDelegate::kRequestStarted, [&](HttpRequestDelegate& d) { d.requestStarted(self.get()); });
    if (Block b = self->blocks().started) b();
  });
}

void HttpRequest::requestRedirected() {
  if (error() || mainRequest_) return;
  Ref<HttpRequest> self(this);
  Ref<kit::URL> next = redirectURL();
  performOnMainThread([self, next] {
    HttpRequestDelegate* d = self->currentDelegate();
    if (d && d->respondsToSelector(HttpRequestDelegate::kRequestRedirected)) {
      d->requestRedirectedToURL(self.get(), next.get());
    }
    if (Block b = self->blocks().requestRedirected) b();
  });
}

void HttpRequest::requestReceivedResponseHeaders(Ref<kit::Dictionary> newHeaders) {
  if (error() || mainRequest_) return;
  if (!anyoneWants(didReceiveResponseHeadersSelector(), HttpRequestDelegate::kRequestDidReceiveResponseHeaders,
                   blocks().headersReceived != nullptr)) {
    return;
  }
  Ref<HttpRequest> self(this);
  performOnMainThread([self, newHeaders] {
    Ref<kit::Object> keep;
    HttpRequestDelegate* q = self->currentQueueDelegate(&keep);
    deliver(self.get(), self->currentDelegate(), self->didReceiveResponseHeadersSelector(), newHeaders.get(), q,
            HttpRequestDelegate::kRequestDidReceiveResponseHeaders,
            [&](HttpRequestDelegate& d) { d.requestDidReceiveResponseHeaders(self.get(), newHeaders.get()); });
    if (HeadersBlock b = self->blocks().headersReceived) b(newHeaders.get());
  });
}

void HttpRequest::requestWillRedirectToURL(Ref<kit::URL> newURL) {
  if (error() || mainRequest_) return;
  Ref<HttpRequest> self(this);
  performOnMainThread([self, newURL] {
    Ref<kit::Object> keep;
    HttpRequestDelegate* q = self->currentQueueDelegate(&keep);
    deliver(self.get(), self->currentDelegate(), self->willRedirectSelector(), newURL.get(), q,
            HttpRequestDelegate::kRequestWillRedirectToURL,
            [&](HttpRequestDelegate& d) { d.requestWillRedirectToURL(self.get(), newURL.get()); });
  });
}

void HttpRequest::requestFinished() {
  if (error() || mainRequest_) return;
  if (isPACFileRequest()) {
    reportFinished();
    return;
  }
  Ref<HttpRequest> self(this);
  performOnMainThread([self] { self->reportFinished(); });
}

void HttpRequest::reportFinished() {
  Ref<kit::Object> keep;
  HttpRequestDelegate* q = currentQueueDelegate(&keep);
  deliver(this, currentDelegate(), didFinishSelector(), nullptr, q, HttpRequestDelegate::kRequestFinished,
          [&](HttpRequestDelegate& d) { d.requestFinished(this); });
  if (Block b = blocks().completion) b();
}

void HttpRequest::reportFailure() {
  Ref<kit::Object> keep;
  HttpRequestDelegate* q = currentQueueDelegate(&keep);
  deliver(this, currentDelegate(), didFailSelector(), nullptr, q, HttpRequestDelegate::kRequestFailed,
          [&](HttpRequestDelegate& d) {
            queueHeardFailure_.store(true);
            d.requestFailed(this);
          });
  if (Block b = blocks().failed) b();
}

void HttpRequest::reportFailureToQueueJoinedSince() {
  // A request that failed before it ran (a form file missing, a body a measuring queue could not
  // build) told whoever listened then; a queue it joined afterwards counts its requests to the
  // end, so it hears of the failure now, once.
  Ref<HttpRequest> self(this);
  performOnMainThread([self] {
    Ref<kit::Object> keep;
    HttpRequestDelegate* q = self->currentQueueDelegate(&keep);
    if (!q || self->queueHeardFailure_.load() || !q->respondsToSelector(HttpRequestDelegate::kRequestFailed)) return;
    self->queueHeardFailure_.store(true);
    q->requestFailed(self.get());
  });
}

void HttpRequest::passOnReceivedData(Ref<kit::Data> data) {
  Ref<HttpRequest> self(this);
  performOnMainThread([self, data] {
    HttpRequestDelegate* d = self->currentDelegate();
    HttpSelector selector = self->didReceiveDataSelector();
    if (d && selector && d->respondsToSelector(selector.name())) selector(*d, self.get(), data.get());
    if (DataBlock b = self->blocks().dataReceived) b(data.get());
  });
}

}  // namespace tolva
