// The request engine's sending side: body, headers, cookies, opening the read stream and the
// pool of persistent connections.

#include <sys/utsname.h>

#include <cstdlib>
#include <vector>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "http/HttpDataCompressor.h"
#include "http/HttpInputStream.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestShared.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/Timer.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/TLSIdentity.h"

namespace tolva {

namespace {

// Builds and sends a request: the body is gathered in memory or in a file, measured, compressed
// and labelled, and then the headers are added. startRequest resets per-attempt state, picks the
// body stream, sets up TLS and proxy, and binds the stream to a record in the shared connection
// pool before opening it. Pool records are dictionaries keyed by host, scheme and port, owned by
// the request whose ID is in their "request" key; records with no owner are closed and dropped
// once their "expires" date passes or when they carry none. buildPostBody must run before
// buildRequestHeaders, which reads the post length it sets. Session cookies, credentials and the
// session cache live in shared state, each guarded by its own recursive lock.
constexpr size_t kPostFileCopyChunk = 262144;

// These helpers share one error domain; the file ones carry kFileManagementError and the
// underlying error, buildError carries the request-building code with no underlying error.
Ref<Error> fileAttributesError(const std::string& path, Ref<Error> underlying) {
  return Error::errorWithDescription(kHttpRequestErrorDomain, kFileManagementError,
                                     kit::format("Failed to get attributes for file at path '%@'", path),
                                     std::move(underlying));
}

Ref<Error> bodyReadError(const std::string& path, Ref<Error> underlying) {
  return Error::errorWithDescription(kHttpRequestErrorDomain, kFileManagementError,
                                     kit::format("Failed to read file at path '%@'", path), std::move(underlying));
}

Ref<Error> bodyWriteError(const std::string& path, Ref<Error> underlying) {
  return Error::errorWithDescription(kHttpRequestErrorDomain, kFileManagementError,
                                     kit::format("Failed to write to file at path '%@'", path), std::move(underlying));
}

Ref<Error> buildError(const char* text) {
  return Error::errorWithDescription(kHttpRequestErrorDomain, kInternalErrorWhileBuildingRequestType, text);
}

int portOf(const kit::URL* url) { return url && url->port() ? *url->port() : 0; }

}  // namespace

// ---- Body

void HttpRequest::addRequestHeader(const std::string& header, const std::string& value) {
  // The header dictionary is made on first use, so buildPostBody can add Content-Length before any
  // caller has set headers.
  Ref<kit::MutableDictionary> headers = requestHeaders();
  if (!headers) {
    headers = kit::MutableDictionary::dictionary();
    setRequestHeaders(headers);
  }
  // An existing value under the same header name is replaced, not joined.
  headers->setObject(kit::str(value), header);
}

// Readies the body store for appends: a file opened for writing when streaming from disk,
// otherwise an in-memory buffer; repeated calls reuse what is already open.
void HttpRequest::setupPostBody() {
  if (shouldStreamPostDataFromDisk()) {
    // With no file given, a temporary path is made and flagged as created here.
    if (postBodyFilePath().empty()) {
      setPostBodyFilePath(HttpRequestShared::temporaryPath());
      setDidCreateTemporaryPostDataFile(true);
    }
    // A request that has already failed does not reopen the file; appendBodyBytes then sees no
    // stream and stops.
    if (!postBodyWriteStream() && !error()) {
      Ref<Error> e;
      // Truncating to zero after opening means the first append after setup discards whatever the
      // file held, including a file the caller named.
      Ref<kit::FileHandle> out = kit::FileHandle::fileHandleForAppending(postBodyFilePath(), &e);
      if (!out || !out->truncate(0, &e)) {
        // Nothing appended may be lost without a word: the request fails instead.
        failWithError(bodyWriteError(postBodyFilePath(), e));
        return;
      }
      setPostBodyWriteStream(out);
    }
  } else if (!postBody()) {
    setPostBody(kit::MutableData::data());
  }
}

// Returns false only in disk mode, when there is no write stream or a write fails; the memory path
// relies on setupPostBody having made postBody().
bool HttpRequest::appendBodyBytes(std::string_view bytes) {
  if (!shouldStreamPostDataFromDisk()) {
    postBody()->appendBytes(bytes.data(), bytes.size());
    return true;
  }
  Ref<kit::FileHandle> out = postBodyWriteStream();
  if (!out) return false;  // the request has failed already
  Ref<Error> e;
  if (out->write(bytes, &e)) return true;
  failWithError(bodyWriteError(out->path(), e));
  return false;
}

void HttpRequest::appendPostData(const Data* data) {
  setupPostBody();
  // setupPostBody runs even for empty data, so the body store exists and buildPostBody measures it
  // as zero bytes.
  if (!data || data->length() == 0) return;
  appendBodyBytes(data->view());
}

void HttpRequest::appendPostDataFromFile(const std::string& file) {
  setupPostBody();
  // A body part that cannot be read fails the request: the server never gets a body short of it.
  bool isDirectory = false;
  if (!kit::FileManager::fileExists(file, &isDirectory) || isDirectory) {
    failWithError(Error::errorWithDescription(kHttpRequestErrorDomain, kInternalErrorWhileBuildingRequestType,
                                              kit::format("No file exists at %@", file)));
    return;
  }
  Ref<kit::InputStream> in = kit::InputStream::inputStreamWithFileAtPath(file);
  if (!in->open()) {
    failWithError(bodyReadError(file, in->streamError()));
    return;
  }
  // The file is copied in 256 KiB pieces, so a large part never has to sit in memory whole.
  std::vector<uint8_t> chunk(kPostFileCopyChunk);
  while (true) {
    const long n = in->read(chunk.data(), chunk.size());
    if (n < 0) {
      failWithError(bodyReadError(file, in->streamError()));
      break;
    }
    // The loop stops on end of file (n == 0) or when appending fails, which has already failed the
    // request.
    if (n == 0 || !appendBodyBytes(std::string_view(reinterpret_cast<const char*>(chunk.data()), size_t(n)))) break;
  }
  // The input is closed on every exit from the loop, including read errors.
  in->close();
}

void HttpRequest::buildPostBody() {
  // The flag is set before any work, so a build that fails is not retried on a later call.
  if (haveBuiltPostBody()) return;
  setHaveBuiltPostBody(true);

  if (!postBodyFilePath().empty()) {
    // The write stream is closed before measuring, so the size read below covers everything
    // appended.
    if (Ref<kit::FileHandle> out = postBodyWriteStream()) {
      out->close();
      setPostBodyWriteStream(nullptr);
    }
    std::string measured = postBodyFilePath();
    if (shouldCompressRequestBody()) {
      // An existing compressed file is reused rather than compressed again.
      if (compressedPostBodyFilePath().empty()) {
        setCompressedPostBodyFilePath(HttpRequestShared::temporaryPath());
        Ref<Error> e;
        if (!HttpDataCompressor::compressDataFromFile(postBodyFilePath(), compressedPostBodyFilePath(), &e)) {
          failWithError(e);
          return;
        }
      }
      // Content-Length is the size of what is sent: the compressed file when compressing, else the
      // raw one.
      measured = compressedPostBodyFilePath();
    }
    Ref<Error> e;
    std::optional<uint64_t> size = kit::FileManager::fileSize(measured, &e);
    if (!size) {
      failWithError(fileAttributesError(measured, e));
      return;
    }
    setPostLength(*size);
  } else {
    Ref<kit::MutableData> body = postBody();
    // An empty or absent in-memory body is never compressed; its length is just 0.
    if (shouldCompressRequestBody() && body && body->length()) {
      Ref<Error> e;
      Ref<Data> compressed = HttpDataCompressor::compressData(body, &e);
      if (!compressed) {
        failWithError(e);
        return;
      }
      setCompressedPostBody(compressed);
      setPostLength(compressed->length());
    } else {
      setPostLength(body ? body->length() : 0);
    }
  }

  if (postLength() > 0) {
    const std::string method = requestMethod();
    // A body on a bodiless method turns it into POST: a GET with 10 body bytes goes out as POST
    // with "Content-Length: 10". A zero-length body leaves the method and adds no Content-Length.
    if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
    addRequestHeader("Content-Length", kit::format("%llu", postLength()));
  }
}

// ---- Headers

void HttpRequest::buildRequestHeaders() {
  if (haveBuiltRequestHeaders()) return;
  setHaveBuiltRequestHeaders(true);

  // A request tied to a main request takes the main's headers as they stand and adds nothing of
  // its own: no cookies, User-Agent, encoding or Range.
  if (mainRequest_) {
    if (Ref<kit::MutableDictionary> main = mainRequest_->requestHeaders()) {
      main->enumerate([this](kit::Object* key, kit::Object* value, bool&) {
        addRequestHeader(key->description(), value->description());
      });
    }
    return;
  }

  applyCookieHeader();

  Ref<kit::MutableDictionary> headers = requestHeaders();
  // A caller's own User-Agent wins; the default is added only when none is set and the bundle
  // yields a non-empty one.
  if (!headers || !headers->objectForKey("User-Agent")) {
    const std::string agent = defaultUserAgentString();
    if (!agent.empty()) addRequestHeader("User-Agent", agent);
  }
  if (allowCompressedResponse()) addRequestHeader("Accept-Encoding", "gzip");
  // The label is for a body; a request without one (a POST redirected as a GET) is not labelled.
  if (shouldCompressRequestBody() && postLength() > 0) addRequestHeader("Content-Encoding", "gzip");
  // This may fail the request (the partial file cannot be measured), hence the error check before
  // Range is used.
  updatePartialDownloadSize();
  if (error()) return;
  // With 1000 bytes already on disk the header reads "bytes=1000-", asking the server for the
  // rest.
  if (partialDownloadSize() != 0) addRequestHeader("Range", kit::format("bytes=%llu-", partialDownloadSize()));
}

void HttpRequest::applyCookieHeader() {
  Ref<kit::URL> target = url();
  // The request's cookie list is made if absent, and stored cookies for the URL are appended to it
  // when persistence is on.
  Ref<kit::MutableArray> cookies = requestCookies();
  if (!cookies) {
    cookies = kit::MutableArray::array();
    setRequestCookies(cookies);
  }
  if (useCookiePersistence() && target) {
    for (const Ref<kit::HTTPCookie>& c : kit::HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*target)) {
      cookies->addObject(c);
    }
  }
  // A request with a main request sends the main's list, not its own.
  Ref<kit::MutableArray> sent = mainRequest_ ? mainRequest_->requestCookies() : cookies;
  if (!sent || sent->count() == 0) return;
  // Appended in place: a header of many cookies costs its length, not its length squared.
  std::vector<Ref<kit::HTTPCookie>> list;
  list.reserve(sent->count());
  // Objects in the list that are not cookies are skipped.
  for (kit::Object* o : *sent) {
    if (auto* c = dynamic_cast<kit::HTTPCookie*>(o)) list.emplace_back(c);
  }
  const std::string header = kit::HTTPCookie::cookieHeaderValue(list);
  // An empty header value adds no Cookie header.
  if (!header.empty()) addRequestHeader("Cookie", header);
}

void HttpRequest::updatePartialDownloadSize() {
  const std::string temp = temporaryFileDownloadPath();
  // Any missing condition leaves partialDownloadSize as it was; it is not reset to 0 here.
  if (!allowResumeForFileDownloads() || downloadDestinationPath().empty() || temp.empty() ||
      !kit::FileManager::fileExists(temp)) {
    return;
  }
  Ref<Error> e;
  std::optional<uint64_t> size = kit::FileManager::fileSize(temp, &e);
  if (!size) {
    failWithError(fileAttributesError(temp, e));
    return;
  }
  setPartialDownloadSize(*size);
}

namespace {

std::string bundleString(kit::Bundle& bundle, const char* key) {
  kit::Object* o = bundle.objectForInfoDictionaryKey(key);
  auto* s = dynamic_cast<kit::String*>(o);
  // Missing keys and values of other types both give an empty string.
  return s ? s->str() : std::string();
}

// "en_US" from the process's locale settings.
std::string currentLocaleIdentifier() {
  // The first set variable decides; empty ones are skipped.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    // Encoding and modifier suffixes are cut: "en_US.UTF-8" gives "en_US", "de_DE@euro" gives
    // "de_DE".
    s = s.substr(0, s.find_first_of(".@"));
    // "C" or "POSIX" ends the search at once, so later variables are not consulted and the default
    // is used.
    if (s == "C" || s == "POSIX") break;
    return s;
  }
  return "en_US";
}

}  // namespace

std::string HttpRequest::defaultUserAgentString() {
  // Worked out once per main bundle: it cannot change while the process runs.
  static std::mutex mutex;
  // cached is keyed by the bundle path; an empty result is recomputed on every call, since
  // emptiness also marks "not yet computed".
  static std::string cachedFor, cached;
  Ref<kit::Bundle> bundle = kit::Bundle::mainBundle();
  if (!bundle) return {};
  std::lock_guard<std::mutex> g(mutex);
  // The lock covers both reading and filling the cache, so concurrent callers never see a
  // half-written pair.
  if (cachedFor != bundle->bundlePath() || cached.empty()) {
    cached = userAgentForBundle(bundle);
    cachedFor = bundle->bundlePath();
  }
  return cached;
}

std::string HttpRequest::userAgentForBundle(kit::Bundle* bundle) {
  std::string name = bundleString(*bundle, kit::Bundle::kDisplayNameKey);
  if (name.empty()) name = bundleString(*bundle, kit::Bundle::kNameKey);
  // Without a display name or a name there is no User-Agent at all, and buildRequestHeaders adds
  // none.
  if (name.empty()) return {};
  const std::string shortVersion = bundleString(*bundle, kit::Bundle::kShortVersionKey);
  const std::string build = bundleString(*bundle, kit::Bundle::kVersionKey);
  std::string version = shortVersion.empty() ? build : shortVersion;
  // A short version 1.2 with build 7 gives "1.2 rv:7"; with only one of them present, or both
  // equal, that one alone is used.
  if (!shortVersion.empty() && !build.empty() && build != shortVersion) {
    version = kit::format("%@ rv:%@", shortVersion, build);
  }
  utsname u{};
  std::string model = "PC", systemName = "Linux", systemVersion;
  // If uname fails, "PC" and "Linux" are used with an empty release.
  if (uname(&u) == 0) {
    model = u.machine;
    systemName = u.sysname;
    systemVersion = u.release;
  }
  // The result reads "Name version (machine; system release; locale)".
  return kit::format("%@ %@ (%@; %@ %@; %@)", name, version, model, systemName, systemVersion,
                     currentLocaleIdentifier());
}

std::string HttpRequest::mimeTypeForFileAtPath(const std::string& path) {
  // A path with no file there gives an empty string, not a type.
  if (!kit::FileManager::fileExists(path)) return {};
  // The table is built once per process, on first call, and shared by later calls.
  static const std::map<std::string, std::string> types = [] {
    std::map<std::string, std::string> m{
        {"html", "text/html"},       {"htm", "text/html"},         {"txt", "text/plain"},
        {"css", "text/css"},         {"js", "text/javascript"},    {"json", "application/json"},
        {"xml", "application/xml"},  {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},         {"pdf", "application/pdf"},
        {"zip", "application/zip"},  {"gz", "application/gzip"},   {"plist", "application/x-plist"},
        {"mp3", "audio/mpeg"},       {"mp4", "video/mp4"},         {"svg", "image/svg+xml"},
    };
    // The system's table, where there is one, has the last word.
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      // Lines in mime.types are a type followed by its extensions; comment and blank lines are
      // skipped, and a line with only a type adds nothing.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type)) continue;
      while (words >> ext) m[ext] = type;
    }
    return m;
  }();
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // No dot, or a leading dot only (".profile"), gives the generic binary type.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  std::string ext = name.substr(dot + 1);
  // The extension is lowercased before lookup, so "photo.JPG" finds "jpg" and gives image/jpeg.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// ---- The stream

void HttpRequest::startRequest() {
  if (isCancelled()) return;
  // Holds a reference for the whole call, so failing or callbacks cannot free the request midway.
  Ref<HttpRequest> self(this);
  HttpRequestShared& shared = HttpRequestShared::get();

  requestStarted();

  setDownloadComplete(false);
  setComplete(false);
  setTotalBytesRead(0);
  setLastBytesRead(0);
  // Only the first attempt records the original URL; redirected attempts keep it.
  if (redirectCount() == 0) setOriginalURL(url());
  // Upload progress already counted by an earlier attempt is taken back before counting restarts.
  if (lastBytesSent() != 0) removeUploadProgressSoFar();
  setLastBytesSent(0);
  setContentLength(0);
  setResponseHeaders(nullptr);
  // Each attempt judges its own response: reuse, files and inflation start afresh.
  setConnectionCanBeReused(false);
  if (auto out = fileDownloadOutputStream()) out->close();
  if (auto out = inflatedFileDownloadOutputStream()) out->close();
  setFileDownloadOutputStream(nullptr);
  setInflatedFileDownloadOutputStream(nullptr);
  setDataDecompressor(nullptr);
  writesDownloadFile_ = false;
  downloadFileOpened_ = false;
  rangeLength_ = 0;
  storeProperty(inflatedResponseData_, Ref<kit::Data>());
  keepsUnstoredBody_ = false;
  passedBodyOn_ = false;
  readsIntoMemory_ = false;
  // The response is collected in memory only when there is no download destination.
  if (downloadDestinationPath().empty()) setRawResponseData(kit::MutableData::data());
  else setRawResponseData(nullptr);
  setReadStreamIsScheduled(false);

  Ref<kit::InputStream> body;
  const std::string bodyFile = postBodyFilePath();
  if (shouldStreamPostDataFromDisk() && !bodyFile.empty()) {
    const std::string compressed = compressedPostBodyFilePath();
    // The compressed file is preferred whenever it exists; otherwise the raw body file is sent.
    const std::string sent = !compressed.empty() && kit::FileManager::fileExists(compressed) ? compressed : bodyFile;
    // The body measured when it was built is sent, or nothing: a file gone (or turned into a
    // folder) since fails the request rather than send another body than the one asked for.
    bool isDirectory = false;
    if (!kit::FileManager::fileExists(sent, &isDirectory) || isDirectory) {
      failWithError(Error::errorWithDescription(kHttpRequestErrorDomain, kInternalErrorWhileBuildingRequestType,
                                                kit::format("No file exists at %@", sent)));
      return;
    }
    body = HttpInputStream::inputStreamWithFileAtPath(sent, this);
  } else if (Ref<kit::MutableData> data = postBody(); data && data->length()) {
    Ref<Data> compressed = compressedPostBody();
    // Compressed data is sent only when compression is on and buildPostBody produced it.
    if (shouldCompressRequestBody() && compressed) {
      body = HttpInputStream::inputStreamWithData(compressed, this);
    } else {
      body = HttpInputStream::inputStreamWithData(data, this);
    }
  }
  setPostBodyReadStream(body);

  // Without request_ no stream is made and the request fails with a build error.
  Ref<kit::HTTPReadStream> stream = request_ ? kit::HTTPReadStream::streamWithRequest(request_, body) : nullptr;
  setReadStream(stream);
  if (!stream) {
    failWithError(buildError("Unable to create read stream"));
    return;
  }

  // Certificates are checked unless this request alone said otherwise; an identity it carries is
  // offered to servers that ask for a client certificate.
  stream->setValidatesSecureCertificate(validatesSecureCertificate());
  // Only an identity that is a TLSIdentity is offered; any other object is ignored.
  if (auto* identity = dynamic_cast<kit::TLSIdentity*>(clientCertificateIdentity().get())) {
    // The extra certificates (kit::Data, PEM or DER) follow the identity's own.
    std::vector<std::string> chain;
    if (Ref<kit::Array> certificates = clientCertificates()) {
      for (kit::Object* element : *certificates)
        if (auto* data = dynamic_cast<kit::Data*>(element)) chain.push_back(data->toString());
    }
    stream->setClientIdentity(Ref<kit::TLSIdentity>(identity), std::move(chain));
  }
  const std::string host = proxyHost();
  // A proxy needs both a host and a non-zero port; the type defaults to HTTP.
  if (!host.empty() && proxyPort() != 0) {
    if (proxyType().empty()) setProxyType(kProxyTypeHTTP);
    Ref<kit::URL> target = url();
    // SOCKS is used for every scheme; otherwise an https target goes through the HTTPS proxy and
    // anything else through the HTTP one.
    if (proxyType() == kProxyTypeSOCKS) {
      stream->setSOCKSProxy(host, proxyPort());
    } else if (target && target->lowercaseScheme() == "https") {
      stream->setHTTPSProxy(host, proxyPort());
    } else {
      stream->setHTTPProxy(host, proxyPort());
    }
  }

  Ref<kit::HTTPReadStream> oldStream;
  {
    // The URL is read first: the request's own lock is never taken under the connection lock.
    Ref<kit::URL> target = url();
    std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
    // oldStream comes back as the stream the reused record held before, to be closed once the new
    // one is opened.
    applyPersistentConnection(stream, target, &oldStream);
  }

  // While the throttle holds streams back it attaches this one once the wake-up time has passed.
  if (!readStreamIsScheduled() && !isThrottleWakeUpPending()) scheduleReadStream();

  // The client is set before open, so events raised while opening reach handleNetworkEvent.
  registerStreamClient(stream);
  if (!stream->open()) {
    // Why (a body file that is no regular file, say) goes with the failure.
    Ref<Error> why = stream->streamError();
    if (oldStream && oldStream != stream) oldStream->close();
    // Marking the connection not reusable makes destroyReadStream close the stream instead of
    // keeping it for the pool.
    setConnectionCanBeReused(false);
    destroyReadStream();
    failWithError(Error::errorWithDescription(kHttpRequestErrorDomain, kInternalErrorWhileBuildingRequestType,
                                              "Unable to start HTTP connection", why));
    return;
  }
  if (oldStream && oldStream != stream) oldStream->close();

  if (!mainRequest_) {
    if (shouldResetUploadProgress()) {
      // With accurate progress off, the upload counts as a single unit instead of its byte length.
      incrementUploadSizeBy(showAccurateProgress() ? static_cast<int64_t>(postLength()) : 1);
    }
    // A restarted request's bars do not keep the old attempt's position.
    resetProgressFractions(shouldResetUploadProgress(), shouldResetDownloadProgress() && partialDownloadSize() == 0);
  }
  setLastActivityTime(kit::Date::date());
  kit::WeakRef<HttpRequest> weak(this);
  // A repeating quarter-second timer drives status checks; it holds only a weak reference, so it
  // never keeps the request alive.
  Ref<kit::Timer> timer = kit::Timer::timer(0.25, true, [weak](kit::Timer&) {
    Ref<HttpRequest> r = weak.lock();
    if (!r) return;
    try {
      r->updateStatus();
    } catch (...) {
      // An exception escaping updateStatus fails the request under the cancel lock rather than
      // leaving the run loop.
      std::lock_guard<std::recursive_mutex> g(r->cancelledLock());
      r->failWithUnhandledException();
    }
  });
  RunLoop::current().addTimer(timer, runLoopMode());
  setStatusTimer(timer);
}

void HttpRequest::applyPersistentConnection(const Ref<kit::HTTPReadStream>& stream, const Ref<kit::URL>& target,
                                            Ref<kit::HTTPReadStream>* oldStream) {
  HttpRequestShared& shared = HttpRequestShared::get();
  // Idle records past their expiry are cleared first, so they cannot be picked up below.
  expirePersistentConnections();
  // A URL without host or scheme cannot share a connection: the record is dropped and reuse turned
  // off for this request.
  if (!target || target->host().empty() || target->scheme().empty()) {
    setConnectionInfo(nullptr);
    setShouldAttemptPersistentConnection(false);
  }
  if (!shouldAttemptPersistentConnection()) return;

  const std::string host = target->host();
  const std::string scheme = target->scheme();
  const int port = portOf(target);
  auto sameDestination = [&](kit::Dictionary* record) {
    auto* h = record->get<kit::String>("host");
    auto* s = record->get<kit::String>("scheme");
    auto* p = record->get<kit::Number>("port");
    return h && s && p && h->str() == host && s->str() == scheme && p->intValue() == port;
  };
  const double now = kit::Clock::now();

  Ref<kit::MutableDictionary> record = connectionInfo();
  if (record) {
    auto* expires = record->get<kit::Date>("expires");
    // A record without an expiry date counts as not expired.
    const bool expired = expires && expires->timeIntervalSinceReferenceDate() < now;
    // A record given up while this request waited (for a login, say) may have been taken by
    // another request since: its stream is that request's live one, never ours to close.
    auto* holder = record->get<kit::Number>("request");
    // A record held by another request ID, or held at all while this request has no ID, is let go
    // without touching its stream.
    const bool takenByAnother =
        holder && (!requestID() || holder->longLongValue() != requestID()->longLongValue());
    if (takenByAnother) {
      record = nullptr;
    } else if (sameDestination(record) && !expired) {
      // Kept.
    } else {
      // An expired record for the same destination leaves the pool and its stream is closed; a
      // record for another destination is only let go.
      if (sameDestination(record) && expired) {
        shared.removeConnectionRecord(record.get());
        if (auto* s = record->get<kit::HTTPReadStream>("stream")) s->close();
      }
      record = nullptr;
    }
  }
  if (!record) {
    // The pool is searched from its end, so the most recently added free record for the
    // destination is taken first.
    for (size_t i = shared.persistentConnectionsPool->count(); i-- > 0;) {
      auto* candidate = shared.persistentConnectionsPool->get<kit::MutableDictionary>(i);
      if (candidate && !candidate->objectForKey("request") && sameDestination(candidate)) {
        record = candidate;
        break;
      }
    }
  }
  if (record) {
    if (auto* s = record->get<kit::HTTPReadStream>("stream")) *oldStream = s;
  } else {
    record = kit::MutableDictionary::dictionary();
    // Record IDs come from a shared counter, so each new record gets a number not used before.
    record->setObject(kit::Number::numberWithLong(++shared.nextConnectionNumberToCreate), "id");
    record->setObject(kit::str(host), "host");
    record->setObject(kit::num(port), "port");
    record->setObject(kit::str(scheme), "scheme");
    shared.persistentConnectionsPool->addObject(record);
  }
  if (!requestID()) setRequestID(kit::Number::numberWithLong(++shared.nextRequestID));
  // Claiming the record: this request's ID marks it taken, the new stream replaces the old, and
  // the expiry is removed while in use.
  record->setObject(requestID(), "request");
  record->setObject(stream, "stream");
  record->removeObjectForKey("expires");
  setConnectionInfo(record);
  stream->setShouldAttemptPersistentConnection(true);
  // The stream carries the record's ID, so streams bound to one record share its number.
  stream->setStreamID(record->get<kit::Number>("id")->longLongValue());
}

void HttpRequest::registerStreamClient(const Ref<kit::HTTPReadStream>& stream) {
  kit::WeakRef<HttpRequest> weak(this);
  stream->setClient(kit::InputStream::kEventHasBytesAvailable | kit::InputStream::kEventErrorOccurred |
                        kit::InputStream::kEventEndEncountered,
                    [weak](kit::InputStream& from, kit::InputStream::Event event) {
                      // An event of an attempt given up (a challenge answered on a new
                      // connection) must not end the attempt that replaced it.
                      Ref<HttpRequest> r = weak.lock();
                      // Events from any stream other than the current one are dropped.
                      if (r && r->readStream().get() == &from) r->handleNetworkEvent(event);
                    });
}

void HttpRequest::setStatusTimer(Ref<kit::Timer> timer) {
  // Keeps the request alive while the timer that may hold the last reference is invalidated.
  Ref<HttpRequest> self(this);
  Ref<kit::Timer> old = statusTimer();
  // Setting the same timer again does not invalidate it.
  if (old && old != timer) old->invalidate();
  setStatusTimerField(std::move(timer));
}

void HttpRequest::updateStatus() {
  checkRequestStatus();
  // The timer stops itself once the request is no longer in progress.
  if (!inProgress()) setStatusTimer(nullptr);
}

void HttpRequest::scheduleReadStream() {
  Ref<kit::HTTPReadStream> stream = readStream();
  if (!stream || readStreamIsScheduled()) return;
  HttpRequestShared& shared = HttpRequestShared::get();
  {
    std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
    // The indicator only needs telling when it is not showing already.
    ++shared.runningRequestCount;
    if (shared.shouldUpdateNetworkActivityIndicator && !shared.networkActivityIndicatorShown) {
      shared.networkActivityIndicatorShown = true;
      showNetworkActivityIndicator();
    }
  }
  setLastActivityTime(kit::Date::date());
  registerStreamClient(stream);
  stream->scheduleInRunLoop(RunLoop::current(), runLoopMode());
  setReadStreamIsScheduled(true);
}

void HttpRequest::unscheduleReadStream() {
  Ref<kit::HTTPReadStream> stream = readStream();
  if (!stream || !readStreamIsScheduled()) return;
  HttpRequestShared& shared = HttpRequestShared::get();
  {
    std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
    --shared.runningRequestCount;
    if (shared.runningRequestCount == 0 && shared.shouldUpdateNetworkActivityIndicator &&
        !shared.networkActivityIndicatorHidePending) {
      shared.networkActivityIndicatorHidePending = true;
      performOnMainThread([] { hideNetworkActivityIndicatorAfterDelay(); });
    }
  }
  // The client is cleared before unscheduling, so no more events reach the request.
  stream->setClient(0, nullptr);
  stream->unscheduleFromRunLoop(RunLoop::current(), runLoopMode());
  setReadStreamIsScheduled(false);
}

void HttpRequest::destroyReadStream() {
  Ref<kit::HTTPReadStream> stream = readStream();
  if (!stream) return;
  // Unscheduling first keeps the running count and indicator balanced even when the stream stays
  // open.
  unscheduleReadStream();
  // A reusable stream stays open in its pool record, holding the kept-alive connection.
  if (!connectionCanBeReused()) {
    stream->setClient(0, nullptr);
    stream->close();
  }
  setReadStream(nullptr);
}

void HttpRequest::expirePersistentConnections() {
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
  const double now = kit::Clock::now();
  // Walking backwards lets removeObjectAtIndex run without skipping the next record.
  for (size_t i = shared.persistentConnectionsPool->count(); i-- > 0;) {
    auto* record = shared.persistentConnectionsPool->get<kit::MutableDictionary>(i);
    // Records still claimed by a request are never expired here.
    if (!record || record->objectForKey("request")) continue;
    auto* expires = record->get<kit::Date>("expires");
    // Only records whose expiry lies in the future survive; one with no expiry is closed and
    // removed.
    if (expires && expires->timeIntervalSinceReferenceDate() > now) continue;
    if (auto* s = record->get<kit::HTTPReadStream>("stream")) s->close();
    shared.persistentConnectionsPool->removeObjectAtIndex(i);
  }
}

std::vector<Ref<kit::Dictionary>> HttpRequest::persistentConnections() {
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
  std::vector<Ref<kit::Dictionary>> out;
  for (kit::Object* o : *shared.persistentConnectionsPool) {
    // Callers get each record's copy() result, taken under the lock, rather than the pool's own
    // dictionaries.
    if (auto* d = dynamic_cast<kit::Dictionary*>(o)) out.push_back(kit::cast<kit::Dictionary>(d->copy()));
  }
  return out;
}

Ref<kit::Number> HttpRequest::connectionID() const {
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.connectionLock);
  Ref<kit::MutableDictionary> record = connectionInfo();
  // Null when this request holds no pool record.
  return record ? Ref<kit::Number>(record->get<kit::Number>("id")) : nullptr;
}

Ref<HttpRequest> HttpRequest::HEADRequest() {
  Ref<HttpRequest> r = newRequestOfThisClass(url());
  // With this request as its main, the new request takes this one's headers when it builds its
  // own.
  r->setMainRequest(this);
  r->setRequestMethod("HEAD");
  copyConnectionSetupTo(*r);
  return r;
}

// ---- Session cookies

Ref<kit::MutableArray> HttpRequest::sessionCookies() {
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.sessionCookiesLock);
  // The shared list is made on first use, and again after setSessionCookies(nullptr).
  if (!shared.sessionCookies) shared.sessionCookies = kit::MutableArray::array();
  return shared.sessionCookies;
}

void HttpRequest::setSessionCookies(Ref<kit::MutableArray> cookies) {
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.sessionCookiesLock);
  // Every current session cookie is deleted from the shared cookie storage before the list is
  // replaced; the recursive lock lets sessionCookies() relock it.
  for (kit::Object* o : *sessionCookies()) {
    if (auto* c = dynamic_cast<kit::HTTPCookie*>(o)) kit::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookie(*c);
  }
  shared.sessionCookies = std::move(cookies);
}

void HttpRequest::addSessionCookie(Ref<kit::HTTPCookie> cookie) {
  if (!cookie) return;
  HttpRequestShared& shared = HttpRequestShared::get();
  std::lock_guard<std::recursive_mutex> g(shared.sessionCookiesLock);
  Ref<kit::MutableArray> cookies = sessionCookies();
  for (size_t i = 0; i < cookies->count(); ++i) {
    auto* c = cookies->get<kit::HTTPCookie>(i);
    // A cookie with the same domain, path and name is replaced; only the first match is removed,
    // and the new one goes to the end.
    if (c && c->domain() == cookie->domain() && c->path() == cookie->path() && c->name() == cookie->name()) {
      cookies->removeObjectAtIndex(i);
      break;
    }
  }
  cookies->addObject(cookie);
}

void HttpRequest::clearSession() {
  HttpRequestShared& shared = HttpRequestShared::get();
  {
    std::lock_guard<std::recursive_mutex> g(shared.sessionCredentialsLock);
    // Proxy logins outlive a session: the proxy is the network's, not the site's.
    sessionCredentialsStore()->removeAllObjects();
  }
  setSessionCookies(nullptr);
  // Cached responses are cleared only when a default cache exists, and only those stored for the
  // session.
  if (Ref<HttpCacheDelegate> cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(CacheStorageSession);
}

}  // namespace tolva
