/*
 * Loads one URL request for a delegate, on a run loop. `start()` posts `begin()` to the loop.
 * `begin()` lets the delegate rewrite the request. `load()` checks the URL and the cache policy,
 * then answers from the shared cache or hands off to `loadData()`, `loadFile()` or `startHTTP()`.
 * An HTTP exchange moves through `streamEvent()`, `processHead()` (which may branch to
 * `redirectTo()` or `challenge()`), `readAvailable()` and `completeHTTP()`, and ends in
 * `succeed()`, which stores the body in the cache. All of this runs in one `State`, where an
 * exchange counter makes callbacks from a replaced stream do nothing. `stop()` ends every load
 * exactly once, and the synchronous helpers drive a private loop mode until a collecting delegate
 * ends.
 */
#include "kit/net/URLConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "kit/foundation/Clock.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/URLEscaping.h"
#include "kit/net/HTTPCookie.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/HTTPDate.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPReadStream.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/RestrictedPorts.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLContentDecoder.h"
#include "kit/net/URLError.h"
#include "kit/security/Base64.h"

namespace kit {
namespace {

// streamEvent is subscribed to these three stream events only.
constexpr unsigned kStreamEvents =
    InputStream::kEventHasBytesAvailable | InputStream::kEventErrorOccurred | InputStream::kEventEndEncountered;
// Size of the HTTP read buffer, which is allocated once and reused for every read of the load.
constexpr size_t kReadSize = 64 * 1024;
// A file is read in pieces of this size, one piece per loop pass.
constexpr size_t kFileChunk = 256 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  // Each char goes through unsigned char before tolower, because a negative char value passed to
  // tolower is undefined.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Strips spaces and tabs only; other whitespace stays.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isHTTP(const URL& url) { return url.schemeIs("http") || url.schemeIs("https"); }
int portOf(const URL& url) { return url.port().value_or(url.schemeIs("https") ? 443 : 80); }

// Whether credentials meant for `from` must not follow a redirect to `to`.
bool crossesOrigin(const URL& from, const URL& to) {
  // A change of host or port counts as crossing. So does https to http on the same host and port,
  // since that would send credentials over a plain connection.
  if (from.lowercaseHost() != to.lowercaseHost() || portOf(from) != portOf(to)) return true;
  return from.schemeIs("https") && !to.schemeIs("https");
}

std::string originOf(const URL& url) {
  return url.lowercaseScheme() + "://" + url.lowercaseHost() + ":" + std::to_string(portOf(url));
}

// The directives of every Cache-Control field, lower-case, with their values.
std::map<std::string, std::string> cacheControl(const std::vector<std::string>& values) {
  // Splits every field value on commas and each item at its first '='. For example, "max-age=60,
  // No-Store" gives {"max-age":"60", "no-store":""}. emplace keeps the first value of a directive
  // that appears twice.
  std::map<std::string, std::string> out;
  for (const auto& value : values) {
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      size_t eq = item.find('=');
      std::string name = lower(trim(item.substr(0, eq)));
      std::string v = eq == std::string_view::npos ? std::string() : std::string(trim(item.substr(eq + 1)));
      // Only one pair of surrounding quotes is removed: "\"60\"" becomes "60".
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      out.emplace(name, v);
    }
  }
  return out;
}

// Only the presence of the directive counts; any value it carries is ignored.
bool noStore(const std::vector<std::string>& values) { return cacheControl(values).count("no-store") > 0; }

// Whether a cached HTTP response may still be used without asking the server.
bool isFresh(const CachedURLResponse& cached) {
  auto* http = dynamic_cast<HTTPURLResponse*>(cached.response());
  if (!http) return false;
  auto directives = cacheControl(http->valuesForHTTPHeaderField("Cache-Control"));
  if (directives.count("no-cache") || http->valueForHTTPHeaderField("Pragma").value_or("") == "no-cache") return false;
  const double now = Clock::now();
  if (auto it = directives.find("max-age"); it != directives.end()) {
    char* end = nullptr;
    const double maxAge = std::strtod(it->second.c_str(), &end);
    // An empty value is rejected on its own because strtod on "" returns 0 with end at the
    // terminator. !(maxAge >= 0) rejects both negative values and NaN.
    if (it->second.empty() || *end != '\0' || !(maxAge >= 0)) return false;
    auto date = HTTPDate::parseCookieDate(http->valueForHTTPHeaderField("Date").value_or(""));
    // No parsable Date means not fresh. For example, with Date 100 s ago and max-age=60, 100 < 60
    // fails, so the response is stale.
    return date && now - *date < maxAge;
  }
  auto expires = HTTPDate::parseCookieDate(http->valueForHTTPHeaderField("Expires").value_or(""));
  return expires && *expires > now;
}

// %HH escapes decoded into bytes (any bytes); nullopt on a broken escape.
std::optional<std::string> percentDecodeBytes(std::string_view s) {
  // '+' stays as it is. "a%20b" gives "a b"; "%4" or "%G1" gives nullopt.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // i + 2 must still be inside the string. For "%41" (size 3, i = 0), 2 < 3 passes; for "%4"
    // (size 2), 2 >= 2 fails.
    if (i + 2 >= s.size() || !URLEscaping::isHexDigit(s[i + 1]) || !URLEscaping::isHexDigit(s[i + 2]))
      return std::nullopt;
    out += char(URLEscaping::hexValue(s[i + 1]) * 16 + URLEscaping::hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

struct DataURL {
  std::string mime;
  std::optional<std::string> charset;
  std::string bytes;
};

// RFC 2397: data:[<mediatype>][;base64],<data>
std::optional<DataURL> parseDataURL(const URL& url) {
  // Skips "scheme:" (clamped, so a short string cannot underflow), drops any fragment, and needs a
  // comma between the metadata and the data.
  std::string_view text = url.absoluteString();
  text.remove_prefix(std::min(text.size(), url.scheme().size() + 1));
  text = text.substr(0, text.find('#'));
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  DataURL out;
  bool base64 = false;
  std::string_view meta = text.substr(0, comma);
  bool first = true;
  // The first part is taken as the media type only if it has a '/'. "base64" counts only as the
  // last parameter; a charset value is percent-decoded; other parameters are ignored. For example,
  // "text/plain;charset=utf-8;base64" sets all three.
  while (true) {
    size_t semi = meta.find(';');
    std::string_view part = trim(meta.substr(0, semi));
    if (first) {
      if (part.find('/') != std::string_view::npos) out.mime = lower(part);
    } else if (lower(part) == "base64" && semi == std::string_view::npos) {
      base64 = true;
    } else if (size_t eq = part.find('='); eq != std::string_view::npos && lower(trim(part.substr(0, eq))) == "charset") {
      if (auto v = percentDecodeBytes(trim(part.substr(eq + 1)))) out.charset = *v;
    }
    first = false;
    if (semi == std::string_view::npos) break;
    meta.remove_prefix(semi + 1);
  }
  // Without a media type the default is text/plain. US-ASCII is used only when no charset was
  // given, so "data:;charset=utf-8,x" keeps utf-8.
  if (out.mime.empty()) {
    out.mime = "text/plain";
    if (!out.charset) out.charset = "US-ASCII";
  }
  // The data part is percent-decoded before any base64 decoding, so escaped base64 characters
  // work.
  auto decoded = percentDecodeBytes(text.substr(comma + 1));
  if (!decoded) return std::nullopt;
  if (base64) {
    std::string compact;
    // Whitespace is dropped, then '=' is appended up to a multiple of 4, so "SGk" is decoded as
    // "SGk=".
    for (char c : *decoded)
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    while (compact.size() % 4) compact += '=';  // padding is often left out
    auto bytes = Base64::decode(compact);
    if (!bytes) return std::nullopt;
    out.bytes.assign(bytes->begin(), bytes->end());
  } else {
    out.bytes = std::move(*decoded);
  }
  return out;
}

std::string mimeTypeForExtension(const std::string& extension) {
  // The lookup ignores case ("PNG" gives image/png). An unknown or empty extension gives
  // application/octet-stream.
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},        {"htm", "text/html"},          {"txt", "text/plain"},
      {"css", "text/css"},          {"js", "application/javascript"}, {"json", "application/json"},
      {"xml", "text/xml"},          {"plist", "application/xml"},   {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"ico", "image/vnd.microsoft.icon"}, {"svg", "image/svg+xml"}, {"webp", "image/webp"},
      {"pdf", "application/pdf"},   {"zip", "application/zip"},    {"gz", "application/gzip"},
      {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},           {"strings", "text/plain"},
  };
  auto it = types.find(lower(extension));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// The challenges of WWW-Authenticate fields: scheme (lower-case) and realm.
struct Challenge {
  // scheme is the lower-cased token that opens a challenge; realm is its first realm parameter, if
  // any.
  std::string scheme;
  std::optional<std::string> realm;
};

// A token not followed by '=' opens a new challenge; a token with '=' is a parameter of the last
// one, and only the first realm is kept. For example, `Basic realm="x", Digest realm="y",
// nonce="n"` gives [basic/x, digest/y].
std::vector<Challenge> parseChallenges(const std::vector<std::string>& values) {
  std::vector<Challenge> out;
  for (const auto& value : values) {
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) ++i;
      size_t start = i;
      while (i < value.size() && value[i] != ' ' && value[i] != ',' && value[i] != '=') ++i;
      std::string token = value.substr(start, i - start);
      // An empty token, for example at a '=' right after a separator, ends parsing of this field
      // value.
      if (token.empty()) break;
      if (i < value.size() && value[i] == '=') {
        // A parameter of the current challenge.
        ++i;
        std::string v;
        if (i < value.size() && value[i] == '"') {
          for (++i; i < value.size() && value[i] != '"'; ++i) {
            // Inside quotes a backslash makes the next character literal.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            v += value[i];
          }
          // Steps over the closing quote.
          ++i;
        } else {
          size_t vs = i;
          while (i < value.size() && value[i] != ',') ++i;
          v = std::string(trim(std::string_view(value).substr(vs, i - vs)));
        }
        if (!out.empty() && lower(token) == "realm" && !out.back().realm) out.back().realm = v;
      } else {
        out.push_back({lower(token), std::nullopt});
      }
    }
  }
  return out;
}

std::string methodForScheme(const std::string& scheme) {
  // The scheme must already be lower-case, as parseChallenges leaves it. Anything unlisted maps to
  // the default method.
  if (scheme == "basic") return URLProtectionSpace::kAuthenticationMethodHTTPBasic;
  if (scheme == "digest") return URLProtectionSpace::kAuthenticationMethodHTTPDigest;
  if (scheme == "ntlm") return URLProtectionSpace::kAuthenticationMethodNTLM;
  if (scheme == "negotiate") return URLProtectionSpace::kAuthenticationMethodNegotiate;
  return URLProtectionSpace::kAuthenticationMethodDefault;
}

std::string basicAuthorization(const std::string& user, const std::string& password) {
  // The value is "Basic " followed by base64 of "user:password".
  return "Basic " + Base64::encode(user + ":" + password);
}

}  // namespace

// Per-load state. Apart from the atomics started and cancelled, which start() and cancel() may
// touch from another thread, it is used on the loop's thread.
struct URLConnection::State {
  URLConnectionDelegate* delegate = nullptr;
  std::shared_ptr<RunLoop> loop;
  std::string mode = RunLoop::kDefaultMode;
  std::atomic<bool> started{false};
  std::atomic<bool> cancelled{false};
  bool stopped = false;  // the load ended; nothing more is called (loop thread)
  // Set by start() and released by stop(), it keeps the connection alive while the loop still has
  // work for it, even after the caller drops its reference.
  Ref<URLConnection> self;
  Ref<URLRequest> request;
  Ref<URLCache> cache;

  // The HTTP exchange under way.
  Ref<HTTPReadStream> stream;
  uint64_t exchange = 0;  // counts exchanges, so a handler can tell that its stream was replaced
  // The head is handled once per exchange, on the first event of that exchange.
  bool headProcessed = false;
  // The end may be seen while a challenge is pending; the rest of the body is then read once the
  // challenge is answered.
  bool streamEnded = false;
  int redirects = 0;
  Ref<URLResponse> response;  // the response delivered to the delegate
  std::unique_ptr<URLContentDecoder> decoder;
  std::vector<uint8_t> readBuffer;

  // Authentication.
  bool triedURLCredential = false;
  // The count for a space is handed to the next challenge of that space as its count of earlier
  // attempts.
  std::map<std::string, long> attempts;  // credentials tried, by protection space
  std::string authorization;             // a Basic answer that worked or is being tried ...
  std::string authorizationOrigin;       // ... for this origin
  Ref<URLAuthenticationChallenge> pendingChallenge;
  Ref<HTTPURLResponse> challengeResponse;
  std::string challengeMethod;

  // Caching of the loaded response.
  bool cacheable = false;
  // The body as delivered (after content decoding), gathered only while cacheable holds.
  Ref<MutableData> cacheData;
  bool sentCredentials = false;  // the exchange under way signs in

  // Inactivity time-out.
  Ref<Timer> timer;
  // lastActivity is stamped by stream events and armTimer; lastWritten lets timerFired count
  // upload progress as activity.
  double lastActivity = 0;
  uint64_t lastWritten = 0;

  // file: loads.
  int fd = -1;

  // Checks both because cancel() sets cancelled, possibly from another thread, before stop() runs
  // on the loop.
  bool alive() const { return !stopped && !cancelled.load(); }
};

namespace {

Ref<URLRequest> copyOf(const URLRequest& request) {
  // original_ is what copy() returns, cast back to URLRequest.
  Ref<Object> copied = request.copy();
  return Ref<URLRequest>(cast<URLRequest>(copied));
}

}  // namespace

// The delegate is a plain pointer the connection does not own. With startImmediately, start() runs
// before the caller holds any reference, which start() allows for.
URLConnection::URLConnection(const URLRequest& request, URLConnectionDelegate* delegate, bool startImmediately)
    : original_(copyOf(request)), s_(new State()) {
  s_->delegate = delegate;
  if (startImmediately) start();
}

URLConnection::~URLConnection() {
  // The stream's client is cleared before close so no event reaches an object being destroyed.
  if (s_->fd >= 0) ::close(s_->fd);
  if (s_->stream) {
    s_->stream->setClient(0, nullptr);
    s_->stream->close();
  }
  if (s_->timer) s_->timer->invalidate();
}

URLRequest* URLConnection::currentRequest() const noexcept {
  // Before begin() this is the original request; afterwards it is the one being loaded, as
  // rewritten by the delegate or a redirect.
  return s_->request ? s_->request.get() : original_.get();
}

bool URLConnection::canHandleRequest(const URLRequest& request) {
  URL* url = request.url();
  // A request without a URL is refused.
  return url && (isHTTP(*url) || url->schemeIs("file") || url->schemeIs("data"));
}

std::string URLConnection::description() const {
  return "<URLConnection " + (currentRequest()->url() ? currentRequest()->url()->absoluteString() : std::string()) +
         ">";
}

void URLConnection::scheduleInRunLoop(RunLoop& loop, const std::string& mode) {
  // Has no effect once started: the loop and mode are fixed when begin() is posted.
  if (s_->started.load()) return;
  s_->loop = loop.shared_from_this();
  s_->mode = mode;
}

void URLConnection::start() {
  // exchange() makes start happen at most once, even if several threads call it.
  if (s_->cancelled.load() || s_->started.exchange(true)) return;
  if (!s_->loop) s_->loop = RunLoop::current().shared_from_this();
  s_->self = Ref<URLConnection>(this);
  Ref<URLConnection> self = s_->self;
  // begin() is posted rather than called, so every delegate call comes from the loop's thread.
  if (!s_->loop->perform([self] { self->begin(); }, false, {s_->mode})) {
    // The loop's thread has ended: nothing will ever run. Let go of ourselves only when somebody
    // else holds the connection (start() may run inside the constructor).
    s_->stopped = true;
    s_->delegate = nullptr;
    // The two references counted here are s_->self and the local self. A third means somebody else
    // holds the connection; without one, releasing self here could destroy it during construction.
    if (retainCount() > 2) s_->self = nullptr;
  }
}

void URLConnection::cancel() {
  // stop() releases the self-reference, so this local keeps the object alive until cancel returns.
  Ref<URLConnection> keep(this);
  // Set before anything else, so a callback already running on the loop sees alive() false at
  // once.
  s_->cancelled.store(true);
  if (!s_->loop || s_->loop->isCurrent()) {
    // Not yet scheduled, or already on the loop's thread: stops at once. Otherwise stop() is
    // posted to the loop.
    stop();
  } else if (!s_->loop->perform([keep] { keep->stop(); }, false, {s_->mode})) {
    // The loop's thread has ended; nothing runs there any more.
    stop();
  }
}

void URLConnection::stop() {
  State& s = *s_;
  // Idempotent: a second call does nothing.
  if (s.stopped) return;
  s.stopped = true;
  // Bumping exchange voids any queued stream callback and ends a running readAvailable loop.
  ++s.exchange;
  closeStream();
  if (s.timer) s.timer->invalidate();
  s.timer = nullptr;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.pendingChallenge = nullptr;
  s.challengeResponse = nullptr;
  s.decoder.reset();
  s.cacheData = nullptr;
  // With the delegate cleared and stopped set, no further delegate call can happen.
  s.delegate = nullptr;
  // Last: the caller holds its own reference while it still uses the connection.
  Ref<URLConnection> self = std::move(s.self);
}

void URLConnection::closeStream() {
  State& s = *s_;
  if (!s.stream) return;
  // The client is cleared first so closing cannot deliver events.
  s.stream->setClient(0, nullptr);
  s.stream->close();
  s.stream = nullptr;
}

// ---- Delegate calls

void URLConnection::finishLoading() {
  // The delegate and alive state are read before stop() clears them, and the delegate is told
  // after stop(). It may therefore drop the connection, and a second finish or fail call notifies
  // no one.
  URLConnectionDelegate* d = s_->delegate;
  const bool wasAlive = s_->alive();
  stop();
  if (d && wasAlive) d->didFinishLoading(*this);
}

void URLConnection::fail(Ref<Error> error) {
  URLConnectionDelegate* d = s_->delegate;
  const bool wasAlive = s_->alive();
  stop();
  if (d && wasAlive) d->didFailWithError(*this, *error);
}

void URLConnection::failWithCode(long code, const std::string& description, Ref<Error> underlying) {
  // Reports the URL of the current request, falling back to the original.
  URL* url = s_->request ? s_->request->url() : original_->url();
  fail(URLError::make(static_cast<URLError::Code>(code), url, description, std::move(underlying)));
}

bool URLConnection::deliverResponse(Ref<URLResponse> response) {
  // The response is kept for the cache entry built in succeed(). The return value says whether the
  // delegate left the load alive.
  s_->response = response;
  if (s_->alive() && s_->delegate) s_->delegate->didReceiveResponse(*this, *response);
  return s_->alive();
}

bool URLConnection::deliverData(const void* bytes, size_t length) {
  State& s = *s_;
  // An empty chunk reaches neither the delegate nor the cache.
  if (length == 0) return s.alive();
  Ref<Data> data = Data::dataWithBytes(bytes, length);
  if (s.cacheable && s.cacheData) {
    // The bound is the larger capacity. For example, with 512 KiB and 10 MiB, the cache copy is
    // dropped once it would pass 10 MiB, and delivery to the delegate goes on.
    const uint64_t limit = s.cache ? std::max(s.cache->memoryCapacity(), s.cache->diskCapacity()) : 0;
    if (s.cacheData->length() + length > limit) {
      s.cacheable = false;  // larger than the cache could keep
      s.cacheData = nullptr;
    } else {
      s.cacheData->appendBytes(bytes, length);
    }
  }
  if (s.alive() && s.delegate) s.delegate->didReceiveData(*this, *data);
  return s.alive();
}

void URLConnection::succeed() {
  State& s = *s_;
  if (!s.alive()) return;
  // The delegate may replace the entry or return null to keep it out. The entry is stored under
  // the current request, so a redirected load is keyed by its final URL.
  if (s.cacheable && s.cacheData && s.cache && s.response) {
    Ref<CachedURLResponse> cached = CachedURLResponse::cachedResponse(s.response, s.cacheData);
    if (s.delegate) cached = s.delegate->willCacheResponse(*this, cached);
    if (!s.alive()) return;
    if (cached) s.cache->storeCachedResponse(cached, *s.request);
  }
  finishLoading();
}

// ---- Starting a load

void URLConnection::begin() {
  // Runs on the loop. The shared cache is looked up once per load, so installing another cache
  // later does not affect a load already under way.
  State& s = *s_;
  if (!s.alive()) return;
  s.cache = URLCache::sharedURLCache();
  Ref<Object> copied = original_->copy();
  Ref<URLRequest> request(cast<URLRequest>(copied));
  if (s.delegate) request = s.delegate->willSendRequest(*this, request, nullptr);
  if (!s.alive()) return;
  // A null request from the delegate ends the load through cancel(), with no finish or failure
  // call.
  if (!request) {
    cancel();
    return;
  }
  load(request);
}

void URLConnection::load(Ref<URLRequest> request) {
  State& s = *s_;
  s.request = request;
  URL* url = request->url();
  // Checks run in this order: a missing URL, an unsupported scheme, then a refused port.
  if (!url) return failWithCode(URLError::kBadURL);
  if (!canHandleRequest(*request)) return failWithCode(URLError::kUnsupportedURL);
  if (RestrictedPorts::refuses(*url)) return failWithCode(URLError::kUnsupportedURL, RestrictedPorts::kDescription);

  using Policy = URLRequest::CachePolicy;
  const Policy policy = request->cachePolicy();
  // ReloadRevalidatingCacheData is handled like the protocol policy: only a fresh entry is used.
  const bool protocolPolicy = policy == Policy::UseProtocolCachePolicy || policy == Policy::ReloadRevalidatingCacheData;
  // The two ReturnCacheData policies consult the cache for any URL and method. The protocol
  // policies consult it only for an http(s) GET. Any other policy skips the cache.
  if (s.cache && (policy == Policy::ReturnCacheDataDontLoad || policy == Policy::ReturnCacheDataElseLoad ||
                  (protocolPolicy && isHTTP(*url) && request->HTTPMethod() == "GET"))) {
    Ref<CachedURLResponse> cached = s.cache->cachedResponseForRequest(*request);
    if (!s.alive()) return;
    // A hit is delivered as response, data and finish, without succeed(), so it is not stored
    // again.
    if (cached && cached->response() &&
        (policy == Policy::ReturnCacheDataDontLoad || policy == Policy::ReturnCacheDataElseLoad || isFresh(*cached))) {
      if (!deliverResponse(cached->response())) return;
      if (!deliverData(cached->data()->bytes(), cached->data()->length())) return;
      return finishLoading();
    }
    // A DontLoad request that finds no entry fails; it never goes to the network.
    if (policy == Policy::ReturnCacheDataDontLoad) return failWithCode(URLError::kResourceUnavailable);
  } else if (policy == Policy::ReturnCacheDataDontLoad) {
    return failWithCode(URLError::kResourceUnavailable);
  }

  // Reached only when the cache gave no answer.
  if (url->schemeIs("data")) return loadData();
  if (url->schemeIs("file")) return loadFile();
  startHTTP();
}

void URLConnection::loadData() {
  URL* url = s_->request->url();
  auto parsed = parseDataURL(*url);
  if (!parsed) return failWithCode(URLError::kBadURL, "The data: URL is malformed.");
  // The expected length is the decoded byte count.
  auto response = URLResponse::responseWithURL(url, parsed->mime, int64_t(parsed->bytes.size()), parsed->charset);
  if (!deliverResponse(response)) return;
  if (!deliverData(parsed->bytes.data(), parsed->bytes.size())) return;
  finishLoading();
}

void URLConnection::loadFile() {
  State& s = *s_;
  URL* url = s.request->url();
  if (!url->host().empty() && url->lowercaseHost() != "localhost") return failWithCode(URLError::kUnsupportedURL);
  const std::string path = url->path();
  // An embedded NUL is rejected because it would cut the path short at the system call.
  if (path.empty() || path.find('\0') != std::string::npos) return failWithCode(URLError::kBadURL);
  // Regular files only: a FIFO would block the loop, a device never end. Read in pieces, so no bound.
  Ref<Error> failure;
  uint64_t size = 0;
  // The bound is the maximum uint64_t, so files of any size are accepted.
  s.fd = FileManager::openRegularFile(path, &failure, std::numeric_limits<uint64_t>::max(), &size);
  if (s.fd < 0) {
    // A failure without an Error falls back to EIO, which maps to kUnknown.
    const long err = failure ? failure->code() : EIO;
    if (err == EISDIR) return failWithCode(URLError::kFileIsDirectory);
    // ENOENT or ENOTDIR means the file does not exist; EACCES or EPERM means no permission; any
    // other errno is unknown.
    const long code = err == ENOENT || err == ENOTDIR ? URLError::kFileDoesNotExist
                      : err == EACCES || err == EPERM ? URLError::kNoPermissionsToReadFile
                                                      : URLError::kUnknown;
    return failWithCode(code, {}, failure);
  }
  // The MIME type comes from the path extension, and the expected length from the size reported
  // when the file was opened.
  auto response = URLResponse::responseWithURL(url, mimeTypeForExtension(url->pathExtension()),
                                               static_cast<int64_t>(size), std::nullopt);
  if (!deliverResponse(response)) return;
  readFileChunk();
}

// One piece per loop pass, so a large file neither stalls the loop nor keeps a cancel waiting.
void URLConnection::readFileChunk() {
  State& s = *s_;
  // After a cancel, a queued piece does nothing here.
  if (!s.alive() || s.fd < 0) return;
  std::vector<uint8_t> buffer(kFileChunk);
  ssize_t n;
  do {
    n = ::read(s.fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  // A read interrupted by a signal is retried (EINTR); any other error fails the load with the
  // POSIX error for the path.
  if (n < 0) return failWithCode(URLError::kUnknown, {}, Error::posixError(errno, s.request->url()->path()));
  // Zero bytes means end of file: the descriptor is closed before finishing.
  if (n == 0) {
    ::close(s.fd);
    s.fd = -1;
    return finishLoading();
  }
  if (!deliverData(buffer.data(), size_t(n))) return;
  Ref<URLConnection> keep(this);
  // The next piece is queued behind other loop work; keep holds the connection until it runs.
  s.loop->perform([keep] { keep->readFileChunk(); }, false, {s.mode});
}

// ---- HTTP

Ref<HTTPMessage> URLConnection::buildMessage() {
  // Builds the wire request from the current request and returns null when HTTPMessage refuses it
  // (startHTTP reports that as a method that is not valid).
  State& s = *s_;
  URLRequest& request = *s.request;
  URL* url = request.url();
  Ref<HTTPMessage> message = HTTPMessage::requestWithMethod(request.HTTPMethod(), url);
  if (!message) return nullptr;
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    // The framing is the stream's to write, from the body actually sent.
    const std::string n = lower(name);
    if (n == "content-length" || n == "transfer-encoding") continue;
    message->setHeaderField(name, value);
  }
  // Stored cookies are added only when the request allows cookies and sets no Cookie header of its
  // own.
  if (request.HTTPShouldHandleCookies() && !message->hasHeaderField("Cookie")) {
    auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*url);
    if (!cookies.empty()) message->setHeaderField("Cookie", HTTPCookie::cookieHeaderValue(cookies));
  }
  if (!message->hasHeaderField("Accept")) message->setHeaderField("Accept", "*/*");
  if (!message->hasHeaderField("Accept-Encoding")) message->setHeaderField("Accept-Encoding", "gzip, deflate");
  // A remembered Basic answer goes only to the origin it was made for, and never overrides an
  // explicit Authorization header.
  if (!s.authorization.empty() && s.authorizationOrigin == originOf(*url) && !message->hasHeaderField("Authorization"))
    message->setHeaderField("Authorization", s.authorization);
  // Userinfo in the URL also counts as signing in. deliverHTTPResponse reads this flag to keep the
  // response out of the cache.
  s.sentCredentials = message->hasHeaderField("Authorization") || message->hasHeaderField("Proxy-Authorization") ||
                      URLCache::hasCredentials(*url);
  const std::string& method = request.HTTPMethod();
  Data* body = request.HTTPBody();
  if (body && body->length() > 0) {
    message->setBody(Data::dataWithBytes(body->bytes(), body->length()));
    // Content-Type defaults to form encoding only for POST.
    if (method == "POST" && !message->hasHeaderField("Content-Type"))
      message->setHeaderField("Content-Type", "application/x-www-form-urlencoded");
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // POST, PUT and PATCH without a body send an explicit zero length.
    message->setHeaderField("Content-Length", "0");
  }
  return message;
}

void URLConnection::startHTTP() {
  State& s = *s_;
  // Resets everything tied to the previous exchange. Incrementing exchange means events from the
  // old stream are ignored.
  closeStream();
  ++s.exchange;
  s.headProcessed = false;
  s.streamEnded = false;
  s.decoder.reset();
  s.cacheable = false;
  s.cacheData = nullptr;
  URL* url = s.request->url();
  if (url->host().empty()) return failWithCode(URLError::kBadURL);
  Ref<HTTPMessage> message = buildMessage();
  if (!message) return failWithCode(URLError::kBadURL, "The request cannot be sent: its method is not valid.");
  Ref<HTTPReadStream> stream = HTTPReadStream::streamWithRequest(message);
  WeakRef<URLConnection> weak(this);
  const uint64_t exchange = s.exchange;
  // The handler holds only a weak reference and its exchange number, so a stale or orphaned stream
  // cannot act.
  stream->setClient(kStreamEvents, [weak, exchange](InputStream&, InputStream::Event event) {
    if (Ref<URLConnection> c = weak.lock()) c->streamEvent(exchange, event);
  });
  stream->scheduleInRunLoop(*s.loop, s.mode);
  s.stream = stream;
  s.lastWritten = 0;
  // The timer is armed before open, so a connect that never completes still times out.
  armTimer();
  if (!stream->open()) return fail(URLError::fromNetworkError(stream->streamError().get(), url));
}

void URLConnection::streamEvent(uint64_t exchange, unsigned event) {
  State& s = *s_;
  // A failure here runs stop(), which releases the self-reference; this local keeps the object
  // alive until the handler returns.
  Ref<URLConnection> keep(this);
  if (!s.alive() || exchange != s.exchange || !s.stream) return;
  s.lastActivity = Clock::now();
  // A stream error fails the load even if the head has not been processed.
  if (event == InputStream::kEventErrorOccurred)
    return fail(URLError::fromNetworkError(s.stream->streamError().get(), s.request->url()));
  if (event == InputStream::kEventEndEncountered) s.streamEnded = true;
  // The head is processed on the first event of any kind, including the end event.
  if (!s.headProcessed) {
    s.headProcessed = true;
    processHead();
    if (!s.alive() || exchange != s.exchange) return;
  }
  if (s.pendingChallenge) return;  // the body waits in the stream until the challenge is answered
  readAvailable();
  // completeHTTP runs only after the end was seen and everything readable was read.
  if (s.alive() && exchange == s.exchange && s.streamEnded) completeHTTP();
}

void URLConnection::processHead() {
  State& s = *s_;
  // A missing head counts as a bad server response.
  Ref<HTTPMessage> head = s.stream->responseHeader();
  if (!head) return failWithCode(URLError::kBadServerResponse);
  URL* url = s.request->url();
  HTTPURLResponse::HeaderFields fields;
  for (const auto& f : head->headerFields()) fields.emplace_back(f.name, f.value);
  auto response = HTTPURLResponse::responseWithURL(url, head->statusCode(), head->version(), std::move(fields));
  // Cookies are stored before redirects and challenges are handled, so Set-Cookie on a 302 or a
  // 401 still takes effect.
  if (s.request->HTTPShouldHandleCookies()) {
    auto cookies = HTTPCookie::cookiesWithSetCookieHeaders(head->setCookieHeaders(), *url);
    if (!cookies.empty())
      HTTPCookieStorage::sharedHTTPCookieStorage().setCookies(cookies, *url, s.request->mainDocumentURL());
  }
  const int status = head->statusCode();
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  // A redirect status without Location, or a 401 without WWW-Authenticate, is delivered as an
  // ordinary response.
  if (redirect && head->hasHeaderField("Location")) return redirectTo(response, head->valueForHeaderField("Location"));
  if (status == 401 && head->hasHeaderField("WWW-Authenticate")) return challenge(response);
  deliverHTTPResponse(response);
}

void URLConnection::deliverHTTPResponse(Ref<HTTPURLResponse> response) {
  State& s = *s_;
  const int status = response->statusCode();
  const std::string& method = s.request->HTTPMethod();
  // HEAD, 204 and 304 carry no body, so no decoder is set up for them.
  const bool hasBody = method != "HEAD" && status != 204 && status != 304;
  if (hasBody)
    if (auto coding = response->valueForHTTPHeaderField("Content-Encoding"))
      s.decoder = URLContentDecoder::decoderForContentEncoding(*coding);
  // An answer to a signed-in request is the account's own, and a request that ignores every cache
  // keeps out of them too.
  s.cacheable = s.cache && method == "GET" && status == 200 && !s.sentCredentials &&
                s.request->cachePolicy() != URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData &&
                !noStore(response->valuesForHTTPHeaderField("Cache-Control")) &&
                !noStore({s.request->valueForHTTPHeaderField("Cache-Control").value_or("")}) &&
                (s.cache->memoryCapacity() > 0 || s.cache->diskCapacity() > 0);
  // For example, a GET that returns 200 with Cache-Control: max-age=60, sent without credentials,
  // is gathered. If the request itself says no-store, it is not.
  if (s.cacheable) s.cacheData = MutableData::data();
  deliverResponse(response);
}

void URLConnection::readAvailable() {
  State& s = *s_;
  // The buffer is allocated on the first read and kept for the rest of the connection.
  if (s.readBuffer.empty()) s.readBuffer.resize(kReadSize);
  const uint64_t exchange = s.exchange;
  while (s.alive() && exchange == s.exchange && s.stream) {
    const long n = s.stream->read(s.readBuffer.data(), s.readBuffer.size());
    // Zero or a negative count ends this pass. The next stream event, or the end flag, decides
    // what follows.
    if (n <= 0) return;
    if (!s.decoder) {
      if (!deliverData(s.readBuffer.data(), size_t(n))) return;
      continue;
    }
    std::string inflated;
    // A decode failure fails the whole load.
    if (!s.decoder->decode(s.readBuffer.data(), size_t(n), &inflated)) return failWithCode(URLError::kCannotDecodeContentData);
    if (!deliverData(inflated.data(), inflated.size())) return;
  }
}

void URLConnection::completeHTTP() {
  State& s = *s_;
  // When the decoder's finish() reports false, the load fails as undecodable content.
  if (s.decoder && !s.decoder->finish()) return failWithCode(URLError::kCannotDecodeContentData);
  // The stream is closed before succeed(), so the delegate's final calls see no open stream.
  closeStream();
  succeed();
}

void URLConnection::redirectTo(Ref<HTTPURLResponse> response, const std::string& location) {
  State& s = *s_;
  URL* from = s.request->url();
  // Location is resolved against the current URL, strictly first and then leniently. If neither
  // works, the redirect response itself becomes the answer.
  Ref<URL> target = URL::URLWithString(location, from);
  if (!target) target = URL::lenientURLWithString(location, from);
  if (!target) return deliverHTTPResponse(response);  // nowhere to go: the response is the answer
  // The count covers the whole connection, so the redirect that makes it exceed kMaximumRedirects
  // fails the load.
  if (++s.redirects > kMaximumRedirects) return failWithCode(URLError::kHTTPTooManyRedirects);
  if (!isHTTP(*target)) return failWithCode(URLError::kUnsupportedURL, "A redirect leads to an unsupported URL.");
  // A target without a fragment inherits the current URL's fragment.
  if (!target->hasFragment() && from->hasFragment())
    if (auto withFragment = URL::URLWithString(target->absoluteString() + "#" + from->fragment()))
      target = withFragment;

  const int status = response->statusCode();
  const std::string& method = s.request->HTTPMethod();
  // 303 turns every method except HEAD into GET. 301 and 302 turn only POST into GET. 307 and 308
  // keep the method and body. For example, a POST answered with 302 becomes a GET without body or
  // content headers.
  const bool toGET = status == 303 ? method != "HEAD" : ((status == 301 || status == 302) && method == "POST");
  // Across origins, the request's own Authorization header is dropped. The remembered Basic answer
  // is already scoped by origin in buildMessage.
  const bool crossing = crossesOrigin(*from, *target);
  // Built through the public constructor, so the request hooks see redirects too.
  Ref<URLRequest> next(new URLRequest(target, s.request->cachePolicy(), s.request->timeoutInterval()));
  // Headers are copied with primitiveSetValue, keeping their names as the current request spells
  // them.
  for (const auto& [name, value] : s.request->allHTTPHeaderFields()) {
    const std::string n = lower(name);
    if (crossing && n == "authorization") continue;
    if (toGET && (n == "content-type" || n == "content-length" || n == "content-encoding")) continue;
    URLRequest::primitiveSetValue(*next, value, name);
  }
  next->setHTTPMethod(toGET ? "GET" : method);
  if (!toGET && s.request->HTTPBody()) next->setHTTPBody(s.request->HTTPBody());
  next->setHTTPShouldHandleCookies(s.request->HTTPShouldHandleCookies());
  if (URL* main = s.request->mainDocumentURL()) next->setMainDocumentURL(main);

  Ref<URLRequest> chosen = next;
  if (s.delegate) chosen = s.delegate->willSendRequest(*this, next, response.get());
  if (!s.alive()) return;
  // A null from the delegate makes the redirect response, and its body on the current stream, the
  // result.
  if (!chosen) return deliverHTTPResponse(response);
  closeStream();
  ++s.exchange;
  // Goes through load() again, so the new URL is checked for scheme and port and may be answered
  // from the cache.
  load(chosen);
}

void URLConnection::challenge(Ref<HTTPURLResponse> response) {
  State& s = *s_;
  URL* url = s.request->url();
  auto challenges = parseChallenges(response->valuesForHTTPHeaderField("WWW-Authenticate"));
  if (challenges.empty()) return deliverHTTPResponse(response);
  const Challenge* chosen = &challenges.front();
  // A Basic challenge is preferred wherever it appears; otherwise the first challenge is used.
  for (const auto& c : challenges)
    if (c.scheme == "basic") {
      chosen = &c;
      break;
    }
  // The space is keyed by host, port, scheme, realm and method; its description keys the attempts
  // map.
  auto space = make<URLProtectionSpace>(url->host(), portOf(*url), url->lowercaseScheme(), chosen->realm,
                                        methodForScheme(chosen->scheme));
  const std::string spaceKey = space->description();
  const bool basic = chosen->scheme == "basic";
  Ref<URLCredential> proposed;
  if (url->hasUser()) proposed = URLCredential::credentialWithUser(url->user(), url->password());

  s.challengeResponse = response;
  s.challengeMethod = chosen->scheme;
  // Credentials in the URL are tried automatically once per connection, and only for Basic when
  // the request sends no Authorization header of its own.
  if (proposed && basic && !s.triedURLCredential && !s.request->valueForHTTPHeaderField("Authorization")) {
    s.triedURLCredential = true;
    return retryWithCredential(*proposed, spaceKey);
  }
  // A delegate that cannot handle the space leaves the 401 as the answer.
  if (!s.delegate || !s.delegate->canAuthenticateAgainstProtectionSpace(*this, *space)) {
    if (!s.alive()) return;
    s.challengeResponse = nullptr;
    return deliverHTTPResponse(response);
  }
  if (!s.alive()) return;
  // The challenge carries the number of earlier attempts for this space and any credential taken
  // from the URL.
  auto challenge = make<URLAuthenticationChallenge>(space, proposed, s.attempts[spaceKey], response, this);
  s.pendingChallenge = challenge;
  // The time-out does not run while the delegate decides.
  if (s.timer) s.timer->invalidate();
  // The timer comes back through armTimer in handleAnswer or in the next startHTTP.
  s.timer = nullptr;
  s.delegate->didReceiveAuthenticationChallenge(*this, *challenge);
}

// Every caller checks that the scheme is Basic. The answer is remembered for this origin, and a
// new exchange starts on a fresh stream.
void URLConnection::retryWithCredential(const URLCredential& credential, const std::string& spaceKey) {
  State& s = *s_;
  ++s.attempts[spaceKey];
  s.authorization = basicAuthorization(credential.user(), credential.password());
  s.authorizationOrigin = originOf(*s.request->url());
  s.challengeResponse = nullptr;
  startHTTP();
}

void URLConnection::answer(URLAuthenticationChallenge& challenge, Answer kind, Ref<URLCredential> credential) {
  // An unscheduled connection ignores answers.
  if (!s_->loop) return;
  // Only the address is kept: handleAnswer acts when it is the pending challenge, which it holds.
  Ref<URLConnection> keep(this);
  // May be called from any thread. The answer hops to the loop, which compares this address with
  // the pending challenge.
  const void* id = &challenge;
  s_->loop->perform([keep, id, kind, credential] { keep->handleAnswer(id, kind, credential); }, false, {s_->mode});
}

void URLConnection::handleAnswer(const void* id, Answer kind, Ref<URLCredential> credential) {
  State& s = *s_;
  // A late, repeated or foreign answer is ignored, because the pending challenge must match and is
  // cleared here.
  if (!s.alive() || !s.pendingChallenge || s.pendingChallenge.get() != id) return;
  Ref<URLAuthenticationChallenge> held = std::move(s.pendingChallenge);
  URLAuthenticationChallenge& challenge = *held;
  Ref<HTTPURLResponse> response = std::move(s.challengeResponse);
  const bool basic = s.challengeMethod == "basic";
  const std::string spaceKey = challenge.protectionSpace().description();
  // Default handling tries the proposed credential once, only for Basic; otherwise it goes on
  // without credentials.
  if (kind == Answer::Default) {
    URLCredential* proposed = challenge.proposedCredential();
    if (proposed && basic && !s.triedURLCredential) {
      s.triedURLCredential = true;
      return retryWithCredential(*proposed, spaceKey);
    }
    kind = Answer::ContinueWithout;
  }
  if (kind == Answer::Cancel) return failWithCode(URLError::kUserCancelledAuthentication);
  // UseCredential for a scheme other than Basic, or without a credential, falls through to the
  // 401.
  if (kind == Answer::UseCredential && credential && basic) return retryWithCredential(*credential, spaceKey);
  // Without credentials (or with ones for a scheme only Basic is answered with), the 401 is the answer.
  armTimer();
  // The 401's body has been waiting in the stream: it is read now, and the load completes if the
  // end was already seen.
  deliverHTTPResponse(response);
  if (!s.alive()) return;
  const uint64_t exchange = s.exchange;
  readAvailable();
  if (s.alive() && exchange == s.exchange && s.streamEnded) completeHTTP();
}

void URLConnection::useCredential(URLCredential& credential, URLAuthenticationChallenge& challenge) {
  // The credential is rebuilt from its user, password and persistence before the hop to the loop.
  answer(challenge, Answer::UseCredential,
         URLCredential::credentialWithUser(credential.user(), credential.password(), credential.persistence()));
}

void URLConnection::continueWithoutCredentialForAuthenticationChallenge(URLAuthenticationChallenge& challenge) {
  answer(challenge, Answer::ContinueWithout, nullptr);
}

void URLConnection::cancelAuthenticationChallenge(URLAuthenticationChallenge& challenge) {
  answer(challenge, Answer::Cancel, nullptr);
}

void URLConnection::performDefaultHandlingForAuthenticationChallenge(URLAuthenticationChallenge& challenge) {
  answer(challenge, Answer::Default, nullptr);
}

// ---- Time-out

void URLConnection::armTimer() {
  State& s = *s_;
  // Only the first call creates a timer. Later calls just move lastActivity, and timerFired pushes
  // the deadline back from it.
  s.lastActivity = Clock::now();
  if (s.timer) return;
  scheduleTimer(s.request->timeoutInterval());
}

void URLConnection::scheduleTimer(double seconds) {
  State& s = *s_;
  // The timer holds only a weak reference, so a pending time-out does not keep the connection
  // alive.
  WeakRef<URLConnection> weak(this);
  s.timer = Timer::timer(seconds, false, [weak](Timer&) {
    if (Ref<URLConnection> c = weak.lock()) c->timerFired();
  });
  s.loop->addTimer(s.timer.get(), s.mode);
}

void URLConnection::timerFired() {
  State& s = *s_;
  s.timer = nullptr;
  // Nothing times out while a challenge waits or when no stream exists. file: and data: loads
  // never arm the timer.
  if (!s.alive() || s.pendingChallenge || !s.stream) return;
  const double now = Clock::now();
  const uint64_t written = s.stream->requestBytesWritten();
  // A change in bytes written counts as activity, so a slow upload keeps the load alive.
  if (written != s.lastWritten) {
    s.lastWritten = written;
    s.lastActivity = now;
  }
  const double due = s.lastActivity + s.request->timeoutInterval();
  // For example, with a 60 s interval and the last activity 45 s ago, the timer is rescheduled for
  // 15 s. Within tolerance of the deadline, the load times out.
  if (due > now + Timer::kTolerance) return scheduleTimer(due - now);
  failWithCode(URLError::kTimedOut);
}

// ---- Synchronous loading

namespace {

// One bound for the whole process, read and written from any thread.
std::atomic<uint64_t> gMaximumSynchronousDataLength{URLConnection::kDefaultMaximumSynchronousDataLength};

class SynchronousDelegate : public URLConnectionDelegate {
 public:
  // Each response starts an empty buffer.
  void didReceiveResponse(URLConnection&, URLResponse& r) override {
    response = Ref<URLResponse>(&r);
    data = MutableData::data();
  }
  void didReceiveData(URLConnection& connection, Data& d) override {
    const uint64_t bound = URLConnection::maximumSynchronousDataLength();
    // The bound is checked before appending; a failed allocation is also treated as a refusal.
    bool refused = data->length() + d.length() > bound;
    if (!refused) {
      try {
        data->appendData(d);
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }
    if (!refused) return;
    // A body (or gzip bomb) larger than memory is refused with a clear error, not an abort.
    URL* url = connection.currentRequest() ? connection.currentRequest()->url() : nullptr;
    // Called from a delegate callback on the loop, so the load stops at once and no further
    // callbacks arrive.
    connection.cancel();
    data = MutableData::data();
    error = URLError::make(
        URLError::kDataLengthExceedsMaximum, url,
        format("The response body is too large to be held in memory (more than %llu bytes)",
               static_cast<unsigned long long>(bound)));
    end();
  }
  void didFinishLoading(URLConnection&) override { end(); }
  void didFailWithError(URLConnection&, Error& e) override {
    error = Ref<Error>(&e);
    end();
  }
  void end() {
    // done is what the runner checks; stopping the current loop makes its runMode call return.
    done = true;
    RunLoop::current().stop();
  }

  Ref<URLResponse> response;
  Ref<MutableData> data = MutableData::data();
  Ref<Error> error;
  bool done = false;
};

}  // namespace

uint64_t URLConnection::maximumSynchronousDataLength() { return gMaximumSynchronousDataLength.load(); }

void URLConnection::setMaximumSynchronousDataLength(uint64_t length) { gMaximumSynchronousDataLength.store(length); }

Ref<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                Ref<Error>* error) {
  return sendSynchronousRequest(request, response, error, [](URLConnection& connection, const std::function<bool()>& done) {
    RunLoop& loop = RunLoop::current();
    // The loop is set before start() because scheduleInRunLoop is ignored afterwards. Only sources
    // in this private mode run, so other work on the thread waits.
    connection.scheduleInRunLoop(loop, kSynchronousRunLoopMode);
    connection.start();
    while (!done()) loop.runMode(kSynchronousRunLoopMode, RunLoop::kDistantFuture);
  });
}

Ref<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                Ref<Error>* error, double totalSeconds) {
  bool late = false;
  Ref<Data> data = sendSynchronousRequest(
      request, response, error, [&](URLConnection& connection, const std::function<bool()>& done) {
        RunLoop& loop = RunLoop::current();
        // Unlike the inactivity timer, this is a deadline for the whole load.
        const double end = Clock::now() + totalSeconds;
        connection.scheduleInRunLoop(loop, kSynchronousRunLoopMode);
        // late is evaluated only when done() is false, so a load that ended before the deadline
        // keeps late false.
        connection.start();
        while (!done() && !(late = Clock::now() >= end)) loop.runMode(kSynchronousRunLoopMode, end);
        if (late) connection.cancel();
      });
  // After a deadline, whatever was gathered is replaced by a time-out error and no response.
  if (!late) return data;
  if (response) *response = nullptr;
  if (error) *error = URLError::make(URLError::kTimedOut, request.url());
  return nullptr;
}

Ref<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                Ref<Error>* error, const SynchronousRunner& run) {
  // The delegate lives on this stack frame; run must not return before the load has ended.
  SynchronousDelegate delegate;
  // Created unstarted, so the runner can pick the loop and mode first.
  Ref<URLConnection> connection(new URLConnection(request, &delegate, false));
  run(*connection, [&delegate] { return delegate.done; });
  if (response) *response = delegate.response;
  if (error) *error = delegate.error;
  // Any error, a refusal for size included, gives null data.
  if (delegate.error) return nullptr;
  return delegate.data;
}

}  // namespace kit
