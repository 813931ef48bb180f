// The request as an object and an operation: creating and copying it, the properties with rules
// of their own, its thread, starting, cancelling and finishing, its temporary files and the
// response it kept.

#include "http/HttpRequest.h"

#include <unistd.h>

#include <cstdlib>

#include "http/HttpRequestShared.h"
#include "kit/foundation/Exception.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Timer.h"
#include "kit/security/Base64.h"

namespace tolva {

using kit::Data;
using kit::Error;
using kit::Ref;
using kit::RunLoop;

// ---- Creating

HttpRequest::HttpRequest(Ref<kit::URL> url) {
  // Defaults for every new request: GET, default run loop mode, persistent connections with a 60
  // second timeout, redirects, compressed responses, persistence of sessions and cookies,
  // certificate checks, and an empty cookie list.
  setRequestMethod("GET");
  setRunLoopMode(RunLoop::kDefaultMode);
  setShouldAttemptPersistentConnection(true);
  setPersistentConnectionTimeoutSeconds(60.0);
  setShouldPresentCredentialsBeforeChallenge(true);
  setShouldRedirect(true);
  setShowAccurateProgress(true);
  setShouldResetDownloadProgress(true);
  setShouldResetUploadProgress(true);
  setAllowCompressedResponse(true);
  setShouldWaitToInflateCompressedResponses(true);
  setDefaultResponseEncoding(kISOLatin1StringEncoding);
  setShouldPresentProxyAuthenticationDialog(true);
  setAllowResumeForFileDownloads(true);
  setTimeOutSeconds(defaultTimeOutSeconds());
  setUseSessionPersistence(true);
  setUseCookiePersistence(true);
  setValidatesSecureCertificate(true);
  setRequestCookies(kit::MutableArray::array());
  // The delegate selectors start at the standard ones, so a delegate gets the usual calls unless
  // they are replaced.
  selectors_.didStart = HttpRequestDelegate::requestStartedSelector();
  selectors_.didReceiveResponseHeaders = HttpRequestDelegate::didReceiveResponseHeadersSelector();
  selectors_.willRedirect = HttpRequestDelegate::willRedirectSelector();
  selectors_.didFinish = HttpRequestDelegate::requestFinishedSelector();
  selectors_.didFail = HttpRequestDelegate::requestFailedSelector();
  selectors_.didReceiveData = HttpRequestDelegate::didReceiveDataSelector();
  // The URL is set after the defaults. setURL clears any built message and credentials, and those
  // are still empty here.
  setURL(std::move(url));
  setDownloadCache(defaultCache());
}

Ref<HttpRequest> HttpRequest::requestWithURL(Ref<kit::URL> url) { return kit::make<HttpRequest>(std::move(url)); }

Ref<HttpRequest> HttpRequest::requestWithURL(Ref<kit::URL> url, Ref<HttpCacheDelegate> cache) {
  return requestWithURL(std::move(url), std::move(cache), CachePolicyDefault);
}

// Builds the plain request, then attaches the cache and policy; the two-argument form passes
// CachePolicyDefault.
Ref<HttpRequest> HttpRequest::requestWithURL(Ref<kit::URL> url, Ref<HttpCacheDelegate> cache, int policy) {
  Ref<HttpRequest> r = requestWithURL(std::move(url));
  r->setDownloadCache(std::move(cache));
  r->setCachePolicy(policy);
  return r;
}

// destroying_ is set before anything is torn down. cancelLoad closes streams and removes temporary
// files, and the stored blocks go last, released on the main thread.
HttpRequest::~HttpRequest() {
  destroying_ = true;
  setAuthenticationNeeded(0);
  request_ = nullptr;
  requestAuthentication_ = nullptr;
  proxyAuthentication_ = nullptr;
  clientCertificateIdentity_ = nullptr;
  cancelLoad();
  setRedirectURL(nullptr);
  if (Ref<kit::Timer> timer = statusTimer()) timer->invalidate();
  releaseBlocksOnMainThread();
}

Ref<HttpRequest> HttpRequest::newRequestOfThisClass(Ref<kit::URL> url) const { return kit::make<HttpRequest>(std::move(url)); }

// Creates the new request through newRequestOfThisClass, then copies only configuration: no
// response, queue, thread or blocks.
Ref<HttpRequest> HttpRequest::copyRequest() const {
  Ref<HttpRequest> r = newRequestOfThisClass(url());
  copyConfigurationTo(*r);
  return r;
}

// Only the start, finish and fail selectors are copied; the others stay at the constructor's
// defaults. userInfo is duplicated through copy() when present.
void HttpRequest::copyConfigurationTo(HttpRequest& target) const {
  HttpRequest* r = &target;
  r->setDelegate(delegate());
  r->setRequestMethod(requestMethod());
  r->setPostBody(postBody());
  r->setShouldStreamPostDataFromDisk(shouldStreamPostDataFromDisk());
  r->setPostBodyFilePath(postBodyFilePath());
  copyConnectionSetupTo(target);
  r->setDownloadDestinationPath(downloadDestinationPath());
  r->setTemporaryFileDownloadPath(temporaryFileDownloadPath());
  r->setUploadProgressDelegate(uploadProgressDelegate());
  r->setDownloadProgressDelegate(downloadProgressDelegate());
  r->setPostLength(postLength());
  r->setHaveBuiltPostBody(haveBuiltPostBody());
  r->setDidStartSelector(didStartSelector());
  r->setDidFinishSelector(didFinishSelector());
  r->setDidFailSelector(didFailSelector());
  r->setShouldResetDownloadProgress(shouldResetDownloadProgress());
  r->setShouldResetUploadProgress(shouldResetUploadProgress());
  r->setShowAccurateProgress(showAccurateProgress());
  r->setDefaultResponseEncoding(defaultResponseEncoding());
  r->setAllowResumeForFileDownloads(allowResumeForFileDownloads());
  if (auto info = userInfo()) r->setUserInfo(kit::cast<kit::Dictionary>(info->copy()));
  r->setShouldRedirect(shouldRedirect());
}

// Headers and cookies are taken through mutableCopy(), and client certificates through copy(). The
// identity object itself is passed as the same reference.
void HttpRequest::copyConnectionSetupTo(HttpRequest& target) const {
  HttpRequest* r = &target;
  if (auto h = requestHeaders()) r->setRequestHeaders(kit::cast<kit::MutableDictionary>(h->mutableCopy()));
  if (auto c = requestCookies()) r->setRequestCookies(kit::cast<kit::MutableArray>(c->mutableCopy()));
  r->setUseCookiePersistence(useCookiePersistence());
  r->setUseKeychainPersistence(useKeychainPersistence());
  r->setUseSessionPersistence(useSessionPersistence());
  r->setAllowCompressedResponse(allowCompressedResponse());
  r->setUsername(username());
  r->setPassword(password());
  r->setDomain(domain());
  r->setProxyUsername(proxyUsername());
  r->setProxyPassword(proxyPassword());
  r->setProxyDomain(proxyDomain());
  r->setProxyHost(proxyHost());
  r->setProxyPort(proxyPort());
  r->setProxyType(proxyType());
  r->setShouldPresentAuthenticationDialog(shouldPresentAuthenticationDialog());
  r->setShouldPresentProxyAuthenticationDialog(shouldPresentProxyAuthenticationDialog());
  r->setTimeOutSeconds(timeOutSeconds());
  r->setUseHTTPVersionOne(useHTTPVersionOne());
  r->setValidatesSecureCertificate(validatesSecureCertificate());
  r->setClientCertificateIdentity(clientCertificateIdentity());
  if (auto certs = clientCertificates()) r->setClientCertificates(kit::cast<kit::Array>(certs->copy()));
  r->setPACurl(PACurl());
  r->setShouldPresentCredentialsBeforeChallenge(shouldPresentCredentialsBeforeChallenge());
  r->setNumberOfTimesToRetryOnTimeout(numberOfTimesToRetryOnTimeout());
  r->setShouldUseRFC2616RedirectBehaviour(shouldUseRFC2616RedirectBehaviour());
  r->setShouldAttemptPersistentConnection(shouldAttemptPersistentConnection());
  r->setPersistentConnectionTimeoutSeconds(persistentConnectionTimeoutSeconds());
}

// Shows the method and absolute URL, or "(no URL)" when none is set.
std::string HttpRequest::description() const {
  Ref<kit::URL> u = url();
  return kit::format("<HttpRequest %@ %@>", requestMethod(), u ? u->absoluteString() : std::string("(no URL)"));
}

// ---- Accessors with their own rules

Ref<kit::URL> HttpRequest::url() const {
  // Takes cancelledLock_ and then propertyMutex_, in the same order as setURL, so the two calls
  // cannot deadlock each other.
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  std::lock_guard<std::mutex> p(propertyMutex_);
  return url_;
}

// Setting an equal URL returns early and keeps the built message and credentials. The old URL is
// moved out so it is released outside propertyMutex_.
void HttpRequest::setURL(Ref<kit::URL> newURL) {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  Ref<kit::URL> old;
  {
    std::lock_guard<std::mutex> p(propertyMutex_);
    if (kit::isEqual(url_.get(), newURL.get())) return;
    old = std::move(url_);
    url_ = std::move(newURL);
  }
  // The message, the authentication objects and the last challenge answer were all built for the
  // previous URL, so they are cleared.
  request_ = nullptr;
  requestAuthentication_ = nullptr;
  proxyAuthentication_ = nullptr;
  lastChallengeResponse_ = nullptr;
  // Credentials applied to one URL are never applied again to another by themselves.
  setRequestCredentials(nullptr);
  setRedirectURL(nullptr);
}

// The delegate and queue pointers share cancelledLock_ with main() and cancelOnRequestThread(), so
// a change waits until those finish.
HttpRequestDelegate* HttpRequest::delegate() const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  return delegate_;
}

void HttpRequest::setDelegate(HttpRequestDelegate* d) {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  delegate_ = d;
}

Ref<kit::Object> HttpRequest::queue() const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  return queue_;
}

// `old` is declared before the guard, so the lock is released before the previous queue reference
// is dropped.
void HttpRequest::setQueue(Ref<kit::Object> q) {
  Ref<kit::Object> old;
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  old = std::move(queue_);
  queue_ = std::move(q);
}

HttpProgressDelegate* HttpRequest::uploadProgressDelegate() const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  return uploadProgressDelegate_;
}

void HttpRequest::setUploadProgressDelegate(HttpProgressDelegate* d) {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  uploadProgressDelegate_ = d;
}

HttpProgressDelegate* HttpRequest::downloadProgressDelegate() const {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  return downloadProgressDelegate_;
}

void HttpRequest::setDownloadProgressDelegate(HttpProgressDelegate* d) {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  downloadProgressDelegate_ = d;
}

Ref<kit::Object> HttpRequest::clientCertificateIdentity() const {
  std::lock_guard<std::mutex> p(propertyMutex_);
  return clientCertificateIdentity_;
}

void HttpRequest::setClientCertificateIdentity(Ref<kit::Object> identity) {
  storeProperty(clientCertificateIdentity_, std::move(identity));
}

// Each generated getter returns a copy of the selector taken under propertyMutex_. A caller can
// invoke it without holding the mutex.
#define TOLVA_HTTP_SELECTOR(getter, setter, field)             \
  HttpSelector HttpRequest::getter() const {                  \
    std::lock_guard<std::mutex> p(propertyMutex_);            \
    return selectors_.field;                                  \
  }                                                           \
  void HttpRequest::setter(HttpSelector selector) {           \
    std::lock_guard<std::mutex> p(propertyMutex_);            \
    selectors_.field = std::move(selector);                   \
  }
TOLVA_HTTP_SELECTOR(didStartSelector, setDidStartSelector, didStart)
TOLVA_HTTP_SELECTOR(didReceiveResponseHeadersSelector, setDidReceiveResponseHeadersSelector, didReceiveResponseHeaders)
TOLVA_HTTP_SELECTOR(willRedirectSelector, setWillRedirectSelector, willRedirect)
TOLVA_HTTP_SELECTOR(didFinishSelector, setDidFinishSelector, didFinish)
TOLVA_HTTP_SELECTOR(didFailSelector, setDidFailSelector, didFail)
TOLVA_HTTP_SELECTOR(didReceiveDataSelector, setDidReceiveDataSelector, didReceiveData)
#undef TOLVA_HTTP_SELECTOR

#define TOLVA_HTTP_BLOCK(setter, Type, field)                 \
  void HttpRequest::setter(Type block) {                      \
    Type old;                                                 \
    std::lock_guard<std::mutex> p(propertyMutex_);            \
    old = std::move(blocks_.field);                           \
    blocks_.field = std::move(block);                         \
  }
TOLVA_HTTP_BLOCK(setStartedBlock, Block, started)
TOLVA_HTTP_BLOCK(setHeadersReceivedBlock, HeadersBlock, headersReceived)
TOLVA_HTTP_BLOCK(setCompletionBlock, Block, completion)

void HttpRequest::setDownloadFileWillOpenBlock(DownloadFileBlock block) {
  // This block is kept outside blocks_, so blocks() does not return it and
  // releaseBlocksOnMainThread does not release it.
  std::lock_guard<std::mutex> g(propertyMutex_);
  downloadFileWillOpen_ = std::move(block);
}
TOLVA_HTTP_BLOCK(setFailedBlock, Block, failed)
TOLVA_HTTP_BLOCK(setBytesReceivedBlock, ProgressBlock, bytesReceived)
TOLVA_HTTP_BLOCK(setBytesSentBlock, ProgressBlock, bytesSent)
TOLVA_HTTP_BLOCK(setDownloadSizeIncrementedBlock, SizeBlock, downloadSizeIncremented)
TOLVA_HTTP_BLOCK(setUploadSizeIncrementedBlock, SizeBlock, uploadSizeIncremented)
TOLVA_HTTP_BLOCK(setDataReceivedBlock, DataBlock, dataReceived)
TOLVA_HTTP_BLOCK(setAuthenticationNeededBlock, Block, authenticationNeeded)
TOLVA_HTTP_BLOCK(setProxyAuthenticationNeededBlock, Block, proxyAuthenticationNeeded)
TOLVA_HTTP_BLOCK(setRequestRedirectedBlock, Block, requestRedirected)
#undef TOLVA_HTTP_BLOCK

HttpRequest::Blocks HttpRequest::blocks() const {
  std::lock_guard<std::mutex> p(propertyMutex_);
  return blocks_;
}

HttpRequest::Selectors HttpRequest::selectors() const {
  std::lock_guard<std::mutex> p(propertyMutex_);
  return selectors_;
}

// Moves all blocks out under the lock and leaves blocks_ empty. When every block was unset it
// returns without posting to the main thread.
void HttpRequest::releaseBlocksOnMainThread() {
  auto released = std::make_shared<Blocks>();
  {
    std::lock_guard<std::mutex> p(propertyMutex_);
    *released = std::move(blocks_);
    blocks_ = Blocks{};
  }
  const Blocks& b = *released;
  if (!b.started && !b.headersReceived && !b.completion && !b.failed && !b.bytesReceived && !b.bytesSent &&
      !b.downloadSizeIncremented && !b.uploadSizeIncremented && !b.dataReceived && !b.authenticationNeeded &&
      !b.proxyAuthenticationNeeded && !b.requestRedirected) {
    return;
  }
  // The blocks may hold main-thread objects: they are let go of there.
  RunLoop::performOnMainThread([released]() mutable { released.reset(); }, RunLoop::isMainThread());
}

// ---- Threads

Ref<kit::Thread> HttpRequest::requestThread() const {
  std::lock_guard<std::mutex> p(propertyMutex_);
  return requestThread_;
}

void HttpRequest::setRequestThread(Ref<kit::Thread> thread) { storeProperty(requestThread_, std::move(thread)); }

// Without a thread of its own, the request uses threadForRequest. Common modes are always
// included, plus the request's own mode if it is a private one. For example, with kRunLoopMode
// from startSynchronous the modes are {common, kRunLoopMode}, so a cancel reaches a loop running
// only that mode.
void HttpRequest::performOnRequestThread(std::function<void()> fn) {
  Ref<kit::Thread> thread = requestThread();
  if (!thread) thread = threadForRequest(this);
  const std::string mode = runLoopMode();
  std::vector<std::string> modes{RunLoop::kCommonModes};
  if (mode != RunLoop::kDefaultMode && mode != RunLoop::kCommonModes) modes.push_back(mode);
  thread->perform(std::move(fn), false, modes);
}

void HttpRequest::performOnMainThread(std::function<void()> fn) {
  RunLoop::performOnMainThread(std::move(fn), RunLoop::isMainThread());
}

// ---- Starting and stopping

void HttpRequest::startAsynchronous() { sharedQueue()->addOperation(this); }

// The request is marked executing before the work is handed off. `self` keeps it alive until
// main() runs on the request thread.
void HttpRequest::start() {
  inProgress_.store(true);
  didChangeState("isExecuting");
  Ref<kit::Thread> thread(threadForRequest(this));
  setRequestThread(thread);
  Ref<HttpRequest> self(this);
  thread->perform([self] { self->main(); });
}

// The current thread becomes the request thread, so work posted by performOnRequestThread, such as
// cancel, lands in the loop below.
void HttpRequest::startSynchronous() {
  setSynchronous(true);
  setRunLoopMode(kRunLoopMode);
  setRequestThread(kit::Thread::current());
  inProgress_.store(true);
  if (!isCancelled() && !complete()) {
    main();
    // Everything of this request now runs on this thread, in the private mode. An answer that
    // waits for a login or for the delegate to continue a redirect is not the end: the caller
    // gets the final answer.
    auto waitsForMore = [this] { return !error() && !isCancelled() && (authenticationNeeded() || needsRedirect()); };
    while (!complete() || waitsForMore()) RunLoop::current().runMode(kRunLoopMode, RunLoop::kDistantFuture);
  }
  // Cleared whether main() ran or was skipped because the request was already cancelled or
  // complete.
  inProgress_.store(false);
}

// True only after cancelOnRequestThread has reported the failure and torn down the load.
bool HttpRequest::isCancelled() const { return cancelled_.load(); }

// cancelRequested_ is set at once on the calling thread. The teardown runs later on the request
// thread, and `self` keeps the request alive until then.
void HttpRequest::cancel() {
  cancelRequested_.store(true);
  Ref<HttpRequest> self(this);
  performOnRequestThread([self] { self->cancelOnRequestThread(); });
}

// A second cancel, or a cancel after completion, returns at once. The cancelled error is reported
// before the load is torn down, and cancelled_ is set last.
void HttpRequest::cancelOnRequestThread() {
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  if (isCancelled() || complete()) return;
  Ref<HttpRequest> self(this);
  failWithError(HttpRequestShared::get().requestCancelledError);
  setComplete(true);
  cancelLoad();
  cancelled_.store(true);
  didChangeState("isCancelled");
}

// Delegates, queue, progress delegates and blocks are dropped before cancel(), so none of them
// hears about the cancellation's failure.
void HttpRequest::clearDelegatesAndCancel() {
  {
    std::lock_guard<std::recursive_mutex> g(cancelledLock_);
    delegate_ = nullptr;
    Ref<kit::Object> oldQueue = std::move(queue_);
    queue_ = nullptr;
    downloadProgressDelegate_ = nullptr;
    uploadProgressDelegate_ = nullptr;
    releaseBlocksOnMainThread();
  }
  cancel();
}

// The whole setup runs under cancelledLock_, so a cancel waits for it. Any exception becomes
// failWithUnhandledException.
void HttpRequest::main() {
  // As for network events: the main thread hears of the start once the lock is let go.
  RunLoop::HoldMainWakeUps hold;
  std::lock_guard<std::recursive_mutex> g(cancelledLock_);
  Ref<HttpRequest> self(this);
  HttpRequestShared& shared = HttpRequestShared::get();
  try {
    // No background tasks here (isMultitaskingSupported answers NO).
    if (error()) {
      setComplete(true);
      if (!mainRequest_) reportFailureToQueueJoinedSince();
      markAsFinished();
      return;
    }
    // Resets state that a previous run may have left, so the request can run again.
    setComplete(false);
    setDidUseCachedResponse(false);

    Ref<kit::URL> target = url();
    if (!target) {
      failWithError(shared.unableToCreateRequestError);
      return;
    }
    // The body is built only when mainRequest_ is null.
    if (!mainRequest_) buildPostBody();
    // A failed body build has already reported the failure.
    if (error()) return;
    // Non-GET methods lose the download cache, so only GETs read from it or check it.
    if (requestMethod() != "GET") setDownloadCache(nullptr);

    // Cleared first, so a failed build leaves request_ null instead of the previous message.
    request_ = nullptr;
    request_ = kit::HTTPMessage::requestWithMethod(
        requestMethod(), target, useHTTPVersionOne() ? kit::HTTPMessage::kVersion1_0 : kit::HTTPMessage::kVersion1_1);
    if (!request_) {
      failWithError(shared.unableToCreateRequestError);
      return;
    }

    // The main request's headers are built before this request's own.
    if (mainRequest_) mainRequest_->buildRequestHeaders();
    buildRequestHeaders();
    if (error()) return;

    // A default policy becomes the cache's own default. If cached data can be used, the request is
    // answered from the cache and returns without connecting; a cache error fails it.
    if (Ref<HttpCacheDelegate> cache = downloadCache()) {
      if (cachePolicy() == CachePolicyDefault) setCachePolicy(cache->defaultCachePolicy());
      if (cache->canUseCachedDataForRequest(this)) {
        if (Ref<Error> e = useDataFromCache()) failWithError(e);
        return;
      }
      // These policy bits turn cached validators into conditional headers. For example, a cached
      // Etag of "abc" is sent as If-None-Match: abc.
      if (cachePolicy() & (CachePolicyUseIfCurrent | CachePolicyUseIfServerAgrees)) {
        if (Ref<kit::Dictionary> cached = cache->cachedResponseHeadersForURL(target)) {
          if (auto* etag = cached->get<kit::String>("Etag")) addRequestHeader("If-None-Match", etag->str());
          if (auto* modified = cached->get<kit::String>("Last-Modified")) {
            addRequestHeader("If-Modified-Since", modified->str());
          }
        }
      }
    }

    // Called before the header dictionary is copied onto request_.
    applyAuthorizationHeader();

    if (Ref<kit::MutableDictionary> headers = requestHeaders()) {
      // Each key and value is written to the message as its description() text.
      headers->enumerate([this](kit::Object* key, kit::Object* value, bool&) {
        request_->setHeaderField(key->description(), value->description());
      });
    }

    // The request is started here only when configureProxies() returns true.
    if (configureProxies()) startRequest();
  } catch (...) {
    failWithUnhandledException();
  }
}

// exchange makes each state notification fire at most once. On a second call both flags are
// already set, so nothing is announced again.
void HttpRequest::markAsFinished() {
  Ref<HttpRequest> self(this);
  const bool wasFinished = finished_.exchange(true);
  const bool wasInProgress = inProgress_.exchange(false);
  if (wasInProgress) didChangeState("isExecuting");
  if (!wasFinished) didChangeState("isFinished");
  prefaulter_.reset();
  // Partial files nothing will resume go with the request: an inflated copy always, and a
  // download file the engine named itself (nobody knows its name) once the request failed.
  if (const std::string inflated = temporaryUncompressedDataDownloadPath(); !inflated.empty()) {
    if (removeFileAtPath(inflated, nullptr)) setTemporaryUncompressedDataDownloadPath({});
  }
  if (error() && madeTemporaryDownloadPath_) {
    if (auto out = fileDownloadOutputStream()) out->close();
    setFileDownloadOutputStream(nullptr);
    if (removeFileAtPath(temporaryFileDownloadPath(), nullptr)) setTemporaryFileDownloadPath({});
  }
  // Stops the current run loop's run, so a loop waiting on this request returns and re-checks its
  // condition.
  RunLoop::current().stop();
}

// A PAC file being read has its timer, client and stream shut down. A PAC request instead is
// cancelled, and the concurrency limit is lowered again under connectionLock.
void HttpRequest::cancelLoad() {
  prefaulter_.reset();
  if (Ref<kit::InputStream> pac = PACFileReadStream()) {
    if (pacTimer_) pacTimer_->invalidate();
    pacTimer_ = nullptr;
    pac->setClient(0, nullptr);
    pac->close();
    setPACFileReadStream(nullptr);
    setPACFileData(nullptr);
  } else if (Ref<HttpRequest> pacRequest = PACFileRequest()) {
    pacRequest->clearDelegatesAndCancel();
    setPACFileRequest(nullptr);
    // The slot added for the script's request goes again.
    std::lock_guard<std::recursive_mutex> g(HttpRequestShared::get().connectionLock);
    kit::OperationQueue* q = sharedQueue();
    q->setMaxConcurrentOperationCount(q->maxConcurrentOperationCount() - 1);
  }

  destroyReadStream();
  if (Ref<kit::InputStream> body = postBodyReadStream()) {
    body->close();
    setPostBodyReadStream(nullptr);
  }

  // A response kept in memory is dropped. A file download has its streams closed, and its partial
  // file is kept only when resuming is allowed; the inflated copy is always removed.
  if (rawResponseData()) {
    setRawResponseData(nullptr);
  } else if (!temporaryFileDownloadPath().empty()) {
    if (auto out = fileDownloadOutputStream()) out->close();
    if (auto out = inflatedFileDownloadOutputStream()) out->close();
    setFileDownloadOutputStream(nullptr);
    setInflatedFileDownloadOutputStream(nullptr);
    if (!allowResumeForFileDownloads()) removeTemporaryDownloadFile();
    removeTemporaryUncompressedDownloadFile();
  }

  // While authenticationNeeded() is set, temporary post files made by the request are kept.
  if (!authenticationNeeded()) {
    if (didCreateTemporaryPostDataFile()) {
      removeTemporaryUploadFile();
      removeTemporaryCompressedUploadFile();
      setDidCreateTemporaryPostDataFile(false);
    }
  }
  setResponseHeaders(nullptr);
}

// ---- Temporary files

bool HttpRequest::removeFileAtPath(const std::string& path, Ref<Error>* error) {
  if (!kit::FileManager::fileExists(path)) {
    // A dangling symbolic link still has to go.
    if (!kit::FileManager::attributesOfItem(path)) return true;
  }
  Ref<Error> removeError;
  if (kit::FileManager::removeItem(path, &removeError)) return true;
  if (error) {
    *error = Error::errorWithDescription(kHttpRequestErrorDomain, kFileManagementError,
                                         kit::format("Failed to delete file at path '%@'", path), removeError);
  }
  return false;
}

namespace {

// An empty path succeeds at once. A failed removal fails the request with that error. The path is
// cleared either way, so the request forgets the file even if it stays on disk.
bool removeRequestFile(HttpRequest* request, const std::string& path, const std::function<void()>& clear) {
  if (path.empty()) return true;
  Ref<Error> e;
  const bool ok = HttpRequest::removeFileAtPath(path, &e);
  if (!ok) request->failWithError(e);
  clear();
  return ok;
}

}  // namespace

// These four wrappers differ only in which path they remove and clear.
bool HttpRequest::removeTemporaryDownloadFile() {
  return removeRequestFile(this, temporaryFileDownloadPath(), [this] { setTemporaryFileDownloadPath({}); });
}

bool HttpRequest::removeTemporaryUncompressedDownloadFile() {
  return removeRequestFile(this, temporaryUncompressedDataDownloadPath(),
                           [this] { setTemporaryUncompressedDataDownloadPath({}); });
}

bool HttpRequest::removeTemporaryUploadFile() {
  return removeRequestFile(this, postBodyFilePath(), [this] { setPostBodyFilePath({}); });
}

bool HttpRequest::removeTemporaryCompressedUploadFile() {
  return removeRequestFile(this, compressedPostBodyFilePath(), [this] { setCompressedPostBodyFilePath({}); });
}

// ---- Response access

Ref<kit::Data> HttpRequest::responseData() const {
  Ref<kit::MutableData> raw = rawResponseData();
  if (raw && isResponseCompressed() && shouldWaitToInflateCompressedResponses()) {
    {
      std::lock_guard<std::mutex> g(propertyMutex_);
      if (inflatedResponseData_) return inflatedResponseData_;
    }
    if (raw->length() == 0) return raw;
    // Not inflated when the response ended (it failed, or is still coming): within the same
    // bound, or not at all.
    bool tooLarge = false;
    try {
      // Inflating is bounded by memoryBodyBound(). Running out of memory yields null instead of an
      // exception.
      return HttpDataDecompressor::uncompressData(raw.get(), memoryBodyBound(), &tooLarge, nullptr);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return raw;
}

// Returns an empty string when there is no response data; otherwise the data is decoded in
// responseEncoding().
std::string HttpRequest::responseString() const {
  Ref<kit::Data> data = responseData();
  if (!data) return {};
  return decodeText(data, responseEncoding());
}

// Matches "gzip" anywhere in Content-Encoding. "x-gzip" counts, "deflate" does not, and missing
// headers give false.
bool HttpRequest::isResponseCompressed() const {
  Ref<kit::Dictionary> headers = responseHeaders();
  if (!headers) return false;
  kit::Object* encoding = headers->objectForKey("Content-Encoding");
  return encoding && encoding->description().find("gzip") != std::string::npos;
}

// A null pointer gives an empty string.
std::string HttpRequest::base64forData(const kit::Data* data) {
  if (!data) return {};
  return kit::Base64::encode(data->view());
}

}  // namespace tolva
