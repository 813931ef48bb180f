// Where a request may go and through which proxy, before it starts. Ports of other protocols
// are refused first. Then the proxy: the proxy set on the request, the system's settings
// (the program's or the environment's), or the answer of a proxy auto-configuration script read
// from a file or over HTTP. A script may name several proxies: when the one in use cannot be
// reached, the next one is tried.

#include <algorithm>
#include <thread>

#include "http/HttpRequest.h"
#include "http/HttpRequestShared.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UTF8.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/PACEvaluator.h"
#include "kit/net/ProxySettings.h"
#include "kit/net/RestrictedPorts.h"

namespace tolva {

using kit::ProxySettings;
using kit::Ref;

namespace {

// Decides the proxy for an HttpRequest in three stages: configureProxies, then fetchPACFile when a
// script is named, then startRequest once the script has been read and evaluated. A script file is
// read through run-loop stream events with a timer bounding the whole read. A script over HTTP is
// fetched by a sub-request, either synchronously or through the shared queue, whose concurrency
// limit is raised by one while the fetch runs and lowered when it ends. Evaluation runs on a
// detached thread when it can, and its answer is applied on the request thread. pacTimer_ is
// shared by the file and HTTP paths, and usePACAnswer keeps the proxies after the first in
// proxyFallbacks_ for tryNextProxy.
constexpr size_t kPACReadLength = 16384;
// A script's fetch over HTTP gets this many times the request's time-out in all, however its
// bytes are paced (the time-out alone only bounds each wait).
constexpr double kPACFetchTimeOutMultiple = 3;

// A zero or negative time-out on the request means the default; this value bounds both the script
// evaluation and the fetch's give-up timer.
double timeOutOf(const HttpRequest& r) {
  return r.timeOutSeconds() > 0 ? r.timeOutSeconds() : HttpRequest::defaultTimeOutSeconds();
}

// What a script is told of the URL: an https one only as scheme://host/, so that neither its
// path nor its query (which may carry secrets) can steer the answer or leave through a look-up.
std::string urlForScript(const kit::URL& url) {
  if (!url.schemeIs("https")) return url.absoluteString();
  const std::string& host = url.host();
  return host.find(':') != std::string::npos && host.front() != '[' ? "https://[" + host + "]/"
                                                                     : "https://" + host + "/";
}

void useProxy(HttpRequest* r, const ProxySettings::Proxy& p) {
  // Direct clears all three fields, so the request connects to its target. Every type other than
  // Direct and SOCKS is set as an HTTP proxy.
  switch (p.type) {
    case ProxySettings::Proxy::Type::Direct:
      r->setProxyHost({});
      r->setProxyPort(0);
      r->setProxyType({});
      break;
    case ProxySettings::Proxy::Type::SOCKS:
      r->setProxyHost(p.host);
      r->setProxyPort(p.port);
      r->setProxyType(HttpRequest::kProxyTypeSOCKS);
      break;
    default:
      r->setProxyHost(p.host);
      r->setProxyPort(p.port);
      r->setProxyType(HttpRequest::kProxyTypeHTTP);
      break;
  }
}

// A proxy over TLS is not spoken; such entries are passed over.
std::vector<ProxySettings::Proxy> usable(std::vector<ProxySettings::Proxy> list) {
  // An empty result leaves the caller connecting directly.
  std::erase_if(list, [](const ProxySettings::Proxy& p) { return p.type == ProxySettings::Proxy::Type::HTTPS; });
  return list;
}

}  // namespace

// Returning true means the request can go on now with its proxy fields set. Returning false means
// it has failed, or the script path has taken over and calls startRequest itself later.
bool HttpRequest::configureProxies() {
  // Before any connection, whatever the route: a first request and every redirect come here.
  if (Ref<kit::URL> target = url(); target && kit::RestrictedPorts::refuses(*target)) {
    failWithError(kit::Error::errorWithDescription(kHttpRequestErrorDomain, kUnableToCreateRequestErrorType,
                                                   kit::RestrictedPorts::kDescription));
    return false;
  }
  // The script's own fetch never looks up proxies, which keeps it from fetching its own script
  // again. A proxy already set by host or port is kept.
  if (isPACFileRequest() || !proxyHost().empty() || proxyPort() != 0) return true;
  if (PACurl()) {
    fetchPACFile();
    return false;
  }
  Ref<kit::URL> target = url();
  if (!target) return true;
  std::optional<std::vector<ProxySettings::Proxy>> proxies =
      ProxySettings::proxiesForURL(*target, ProxySettings::systemSettings());
  // A nullopt result means the settings could not be read, which fails the request. An empty list
  // means connect directly.
  if (!proxies) {
    destroyReadStream();
    failWithError(kit::Error::errorWithDescription(kHttpRequestErrorDomain, kInternalErrorWhileBuildingRequestType,
                                                   "Unable to obtain information on proxy servers needed for request"));
    return false;
  }
  if (proxies->empty()) return true;
  const ProxySettings::Proxy& first = proxies->front();
  if (first.type == ProxySettings::Proxy::Type::AutoConfiguration) {
    Ref<kit::URL> pac = kit::URL::URLWithString(first.autoConfigurationURL);
    // An auto-configuration URL that does not parse leaves the request direct instead of failing
    // it.
    if (!pac) return true;
    setPACurl(pac);
    fetchPACFile();
    return false;
  }
  // Only a script's answer fills proxyFallbacks_; the rest of the system list is not kept.
  std::vector<ProxySettings::Proxy> list = usable(*proxies);
  if (list.empty()) return true;
  useProxy(this, list.front());
  return true;
}

// A scheme other than file, http or https, or a missing URL, starts the request with no script.
void HttpRequest::fetchPACFile() {
  Ref<kit::URL> pac = PACurl();
  const std::string scheme = pac ? pac->lowercaseScheme() : std::string();
  Ref<HttpRequest> self(this);
  if (scheme == "file") {
    Ref<kit::InputStream> stream = kit::InputStream::inputStreamWithFileAtPath(pac->path());
    setPACFileReadStream(stream);
    setPACFileData(kit::MutableData::data());
    kit::WeakRef<HttpRequest> weak(this);
    // The stream and timer callbacks hold only a weak reference, so a pending read does not keep
    // the request alive.
    stream->setClient(kit::InputStream::kEventHasBytesAvailable | kit::InputStream::kEventErrorOccurred |
                          kit::InputStream::kEventEndEncountered,
                      [weak](kit::InputStream& s, kit::InputStream::Event event) {
                        if (Ref<HttpRequest> r = weak.lock()) r->handlePACFileEvent(s, event);
                      });
    stream->scheduleInRunLoop(kit::RunLoop::current(), runLoopMode());
    stream->open();
    // When the timer fires, timeOutPACRead turns it into an error event, so the request starts
    // without a script.
    Ref<kit::Timer> timer = kit::Timer::timer(timeOutSeconds() > 0 ? timeOutSeconds() : defaultTimeOutSeconds(), false,
                                              [weak](kit::Timer&) {
                                                if (Ref<HttpRequest> r = weak.lock()) r->timeOutPACRead();
                                              });
    kit::RunLoop::current().addTimer(timer, runLoopMode());
    pacTimer_ = timer;
    return;
  }
  if (scheme == "http" || scheme == "https") {
    Ref<HttpRequest> fetch = requestWithURL(pac);
    // Marking the sub-request as a PAC fetch skips its proxy lookup and caps its in-memory body at
    // the script limit.
    fetch->setIsPACFileRequest(true);
    fetch->setTimeOutSeconds(timeOutSeconds());
    fetch->setDownloadCache(nullptr);
    kit::WeakRef<HttpRequest> weakFetch(fetch.get());
    // For example, a 10-second time-out cancels the fetch after 30 seconds in all.
    Ref<kit::Timer> giveUp = kit::Timer::timer(kPACFetchTimeOutMultiple * timeOutOf(*this), false,
                                               [weakFetch](kit::Timer&) {
                                                 if (Ref<HttpRequest> f = weakFetch.lock()) f->cancel();
                                               });
    // On the synchronous path the request starts whether or not the fetch failed; a failure only
    // means no script is run.
    if (isSynchronous()) {
      kit::RunLoop::current().addTimer(giveUp, kRunLoopMode);
      fetch->startSynchronous();
      giveUp->invalidate();
      if (!fetch->error()) runPACScript(fetch->responseString());
      startRequest();
      return;
    }
    kit::RunLoop::current().addTimer(giveUp, runLoopMode());
    pacTimer_ = giveUp;
    setPACFileRequest(fetch);
    fetch->setQueuePriority(kit::Operation::kHigh);
    kit::WeakRef<HttpRequest> weak(this);
    // The same block serves success and failure. It captures a raw pointer because the fetch
    // stores this block itself, then takes a strong reference before hopping to the request
    // thread.
    auto done = [weak, fetch = fetch.get()] {
      if (Ref<HttpRequest> r = weak.lock()) {
        Ref<HttpRequest> keep(fetch);
        r->performOnRequestThread([r, keep] { r->finishedDownloadingPACFile(keep.get()); });
      }
    };
    fetch->setCompletionBlock(done);
    fetch->setFailedBlock(done);
    HttpRequestShared& shared = HttpRequestShared::get();
    {
      // The script's request may run even while every slot is taken by requests waiting for it.
      std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
      kit::OperationQueue* q = sharedQueue();
      // This is undone under the same lock in finishedDownloadingPACFile.
      q->setMaxConcurrentOperationCount(q->maxConcurrentOperationCount() + 1);
    }
    fetch->startAsynchronous();
    return;
  }
  startRequest();
}

void HttpRequest::handlePACFileEvent(kit::InputStream& stream, kit::InputStream::Event event) {
  // Events from a stream that is no longer the current one are ignored.
  if (PACFileReadStream().get() != &stream) return;
  if (event == kit::InputStream::kEventHasBytesAvailable) {
    uint8_t buffer[kPACReadLength];
    const long n = stream.read(buffer, sizeof buffer);
    Ref<kit::MutableData> data = PACFileData();
    if (n <= 0 || !data) return;
    // A file that goes on for ever (a device, say) is no script.
    if (data->length() + size_t(n) > kit::PACEvaluator::kMaximumScriptLength) {
      handlePACFileEvent(stream, kit::InputStream::kEventErrorOccurred);
      return;
    }
    data->appendBytes(buffer, size_t(n));
    return;
  }
  // Any event other than available bytes ends the read: end of stream, error or time-out.
  if (pacTimer_) pacTimer_->invalidate();
  pacTimer_ = nullptr;
  stream.close();
  stream.setClient(0, nullptr);
  stream.unscheduleFromRunLoop(kit::RunLoop::current(), runLoopMode());
  Ref<kit::MutableData> data = PACFileData();
  setPACFileReadStream(nullptr);
  setPACFileData(nullptr);
  std::string script;
  // Only a read that reached its end yields a script. Bytes that are not valid UTF-8 are decoded
  // as Latin-1.
  if (event == kit::InputStream::kEventEndEncountered && data) {
    const std::string_view bytes = data->view();
    script = kit::utf8::isValid(bytes) ? std::string(bytes) : decodeText(data, kISOLatin1StringEncoding);
  }
  runPACScriptThenStart(std::move(script));
}

void HttpRequest::timeOutPACRead() {
  if (Ref<kit::InputStream> stream = PACFileReadStream()) handlePACFileEvent(*stream, kit::InputStream::kEventErrorOccurred);
}

void HttpRequest::runPACScript(const std::string& script) {
  // Without a script or a URL, the proxy fields stay as they are.
  if (script.empty()) return;
  Ref<kit::URL> target = url();
  if (!target) return;
  usePACAnswer(kit::PACEvaluator::findProxyForURL(script, urlForScript(*target), target->host(), timeOutOf(*this)));
}

void HttpRequest::runPACScriptThenStart(std::string script) {
  Ref<kit::URL> target = url();
  kit::BackgroundWork::Job job;
  // Evaluation runs inline when there is nothing to evaluate, the request is synchronous, or no
  // background job is available.
  if (script.empty() || !target || isSynchronous() || !job) {
    runPACScript(script);
    startRequest();
    return;
  }
  Ref<HttpRequest> self(this);
  // The thread captures copies of everything it needs, so it reads no request state, and self
  // keeps the request alive until the answer is delivered.
  std::thread([self, job = std::move(job), script = std::move(script), forScript = urlForScript(*target),
               host = target->host(), seconds = timeOutOf(*this)] {
    std::optional<std::string> answer = kit::PACEvaluator::findProxyForURL(script, forScript, host, seconds);
    self->performOnRequestThread([self, answer] {
      // Under the cancel lock, a request cancelled or failed while the script ran drops the answer
      // and is not started.
      std::lock_guard<std::recursive_mutex> g(self->cancelledLock());
      if (self->isCancelled() || self->error()) return;
      self->usePACAnswer(answer);
      self->startRequest();
    });
  }).detach();
}

void HttpRequest::usePACAnswer(const std::optional<std::string>& answer) {
  // A nullopt answer, meaning evaluation failed, leaves the proxy unchanged.
  if (!answer) return;
  std::vector<ProxySettings::Proxy> list = usable(ProxySettings::proxiesFromPACResult(*answer));
  if (list.empty()) return;
  useProxy(this, list.front());
  // If the answer parses to A, B and C, A is used and the fallbacks are B and then C, which
  // tryNextProxy takes from the front.
  proxyFallbacks_.assign(list.begin() + 1, list.end());
}

uint64_t HttpRequest::memoryBodyBound() const {
  const uint64_t bound = maximumInMemoryBodyLength();
  return isPACFileRequest() ? std::min<uint64_t>(bound, kit::PACEvaluator::kMaximumScriptLength) : bound;
}

void HttpRequest::finishedDownloadingPACFile(HttpRequest* pacRequest) {
  Ref<HttpRequest> self(this);
  // A completion from a fetch that is no longer current is ignored, and self keeps the request
  // alive through the call.
  if (PACFileRequest().get() != pacRequest) return;
  if (pacTimer_) pacTimer_->invalidate();
  pacTimer_ = nullptr;
  // A failed fetch gives an empty script, so the request starts without a proxy.
  std::string script = pacRequest && !pacRequest->error() ? pacRequest->responseString() : std::string();
  HttpRequestShared& shared = HttpRequestShared::get();
  {
    std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
    kit::OperationQueue* q = sharedQueue();
    q->setMaxConcurrentOperationCount(q->maxConcurrentOperationCount() - 1);
  }
  setPACFileRequest(nullptr);
  // The queue limit is restored first, but a request cancelled or failed meanwhile is not started.
  if (isCancelled() || error()) return;
  runPACScriptThenStart(std::move(script));
}

bool HttpRequest::tryNextProxy() {
  // Returns false when no fallback is left or the request has already failed, leaving the failure
  // to the caller.
  if (proxyFallbacks_.empty() || error()) return false;
  ProxySettings::Proxy next = proxyFallbacks_.front();
  proxyFallbacks_.erase(proxyFallbacks_.begin());
  // Each call uses up one entry, so there are at most as many retries as fallbacks, and the old
  // stream goes before the restart.
  destroyReadStream();
  useProxy(this, next);
  startRequest();
  return true;
}

}  // namespace tolva
