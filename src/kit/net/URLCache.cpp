/*
 * Caches URL responses in two tiers under one mutex. The memory tier is a map plus a recency list,
 * and its eviction drops the least recently used entry first. The disk tier is a folder of entry
 * files named by the SHA-1 of the key; its index of sizes and use counters is built lazily from
 * the folder on first need. Lookups try memory, then disk, and a disk hit is copied back into
 * memory. Stores go to memory and, when the policy allows, to a new entry file. Requests or
 * responses carrying credentials are never read from or written to either tier.
 */
#include "kit/net/URLCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/security/Digest.h"

namespace kit {
namespace {

// Every entry file starts with these bytes; decodeEntry and storedKeyOf reject files that do not.
constexpr std::string_view kMagic = "kit.URLCache.1\n";
constexpr std::string_view kEntrySuffix = ".entry";
// Files with this prefix are deleted when the index is built.
constexpr std::string_view kTempPrefix = ".tmp-";

std::string resolveFolder(const std::string& path) {
  // A relative path is placed under the caches directory, and an empty one means the default.
  std::string p = path.empty() ? std::string(URLCache::kDefaultDiskPath) : path;
  if (p.front() == '/') return p;
  return Paths::cachesDirectory() + "/" + p;
}

// "no-store" among the directives of every Cache-Control field.
bool saysNoStore(const std::vector<std::string>& values) {
  // Splits on commas, trims spaces and tabs, then lowercases each token, so "max-age=0, No-Store"
  // yields "no-store". The loop condition also handles the token after a trailing comma and stops
  // once start passes the end.
  for (const auto& value : values) {
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      std::string token = value.substr(start, end - start);
      token.erase(0, token.find_first_not_of(" \t"));
      token.erase(token.find_last_not_of(" \t") + 1);
      std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (token == "no-store") return true;
      start = end + 1;
    }
  }
  return false;
}

// ---- Entry encoding: length-prefixed fields, a CRC-32 of everything before it at the end.

void putU64(std::string& out, uint64_t v) {
  // Little-endian: 258 is written as 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xff);
}
void putString(std::string& out, std::string_view s) {
  putU64(out, s.size());
  out.append(s);
}

// Reads the encoding back. Each read checks the bytes left and returns false on short input.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}
  bool u64(uint64_t* v) {
    if (b_.size() - at_ < 8) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= uint64_t(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  }
  bool u8(unsigned* v) {
    if (at_ >= b_.size()) return false;
    *v = static_cast<unsigned char>(b_[at_++]);
    return true;
  }
  bool string(std::string* s) {
    uint64_t n;
    // The length is compared with the bytes left rather than added to the position, so a huge
    // stored length cannot overflow.
    if (!u64(&n) || n > b_.size() - at_) return false;
    s->assign(b_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool atEnd() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

uint32_t crc(std::string_view bytes) {
  uLong c = crc32(0L, Z_NULL, 0);
  size_t at = 0;
  while (at < bytes.size()) {
    // zlib takes lengths as uInt, so the data is fed in chunks of at most 1 GiB. The chained CRC
    // equals one taken over the whole at once.
    const uInt n = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data() + at), n);
    at += n;
  }
  return static_cast<uint32_t>(c);
}

// Writes a whole file under a temporary name in the same folder, then renames it into place.
// The entry's checksum, not a flush, guards against a torn file after a crash: a cache entry is
// only worth keeping when it is whole, and losing one costs a reload.
bool writeEntryFile(const std::string& folder, const std::string& path, std::string_view bytes) {
  std::string temp = folder + "/" + std::string(kTempPrefix) + "XXXXXX";
  // mkstemp replaces the Xs with a unique suffix and creates the file.
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = ::close(fd) == 0 && done == bytes.size();
  // Any failure removes the temporary file, so the old entry at path, if any, stays as it was.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// A user name or password in the URL, or an Authorization header: the answer is that account's,
// and the URL would put the password into the key and the entry file.
bool carriesCredentials(const URLRequest& request) {
  const URL* url = request.url();
  // The mere presence of either header is enough; its value is not looked at.
  return (url && URLCache::hasCredentials(*url)) || request.valueForHTTPHeaderField("Authorization") ||
         request.valueForHTTPHeaderField("Proxy-Authorization");
}

bool keyHasCredentials(const std::string& key) {
  Ref<URL> url = URL::URLWithString(key);
  return url && URLCache::hasCredentials(*url);
}

// The key an entry file was stored under, read from the file's head alone.
std::optional<std::string> storedKeyOf(const std::string& path) {
  // The file's CRC is not checked here; only the magic and the length-prefixed key are read.
  const int fd = FileManager::openRegularFile(path);
  if (fd < 0) return std::nullopt;
  auto readAt = [fd](size_t length, size_t offset) {
    std::string out(length, '\0');
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    out.resize(done);
    return out;
  };
  // With the 15-byte magic this is 15 + 1 + 8 = 24 bytes.
  constexpr size_t kHead = kMagic.size() + 1 + 8;  // magic, kind, key length
  std::optional<std::string> key;
  const std::string head = readAt(kHead, 0);
  uint64_t length = 0;
  if (head.size() == kHead && head.compare(0, kMagic.size(), kMagic) == 0 &&
      Reader(std::string_view(head).substr(kMagic.size() + 1)).u64(&length) && length <= (1u << 20)) {
    std::string bytes = readAt(size_t(length), kHead);
    if (bytes.size() == length) key = std::move(bytes);
  }
  ::close(fd);
  return key;
}

bool isEntryName(const std::string& name) {
  // Exactly 40 hex digits (a SHA-1 in hex) followed by ".entry"; other names in the folder are
  // ignored.
  if (name.size() != 40 + kEntrySuffix.size() || name.compare(40, std::string::npos, kEntrySuffix) != 0) return false;
  return std::all_of(name.begin(), name.begin() + 40, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::mutex& sharedMutex() {
  // Heap-allocated and never destroyed, so the shared cache outlives static destruction.
  static std::mutex* m = new std::mutex();
  return *m;
}
Ref<URLCache>& sharedSlot() {
  static Ref<URLCache>* cache = new Ref<URLCache>();
  return *cache;
}

}  // namespace

URLCache::URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, const std::string& diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), folder_(resolveFolder(diskPath)) {}

URLCache::~URLCache() = default;

Ref<URLCache> URLCache::sharedURLCache() {
  std::lock_guard<std::mutex> g(sharedMutex());
  Ref<URLCache>& slot = sharedSlot();
  // Created lazily with the default sizes. After setSharedURLCache(nullptr), the next call makes a
  // fresh one.
  if (!slot) slot = Ref<URLCache>(new URLCache(kDefaultMemoryCapacity, kDefaultDiskCapacity, kDefaultDiskPath));
  return slot;
}

void URLCache::setSharedURLCache(Ref<URLCache> cache) {
  std::lock_guard<std::mutex> g(sharedMutex());
  sharedSlot() = std::move(cache);
}

std::string URLCache::keyForURL(const URL& url) {
  const std::string& s = url.absoluteString();
  return s.substr(0, s.find('#'));
}

bool URLCache::hasCredentials(const URL& url) { return url.hasUser() || url.hasPassword(); }

std::string URLCache::fileNameFor(const std::string& key) { return Digest::sha1Hex(key) + std::string(kEntrySuffix); }

uint64_t URLCache::memoryCost(const CachedURLResponse& cached) {
  // A fixed 256 plus the body, plus each header's name and value and 32 more. A 1000-byte body
  // with one header of 12 + 9 characters costs 256 + 1000 + 53 = 1309.
  uint64_t cost = 256 + cached.data()->length();
  if (auto* http = dynamic_cast<HTTPURLResponse*>(cached.response()))
    for (const auto& [name, value] : http->headerFields()) cost += name.size() + value.size() + 32;
  return cost;
}

// Layout: magic, kind byte (1 for HTTP), key, response URL, then either status, version and
// headers or MIME type, length and encoding, then policy byte, body and 4-byte CRC.
std::string URLCache::encodeEntry(const std::string& key, const CachedURLResponse& cached) {
  std::string out(kMagic);
  URLResponse* response = cached.response();
  auto* http = dynamic_cast<HTTPURLResponse*>(response);
  out += char(http ? 1 : 0);
  putString(out, key);
  // A response without a URL is stored under the key, so decoding always finds a URL.
  putString(out, response && response->url() ? response->url()->absoluteString() : key);
  if (http) {
    putU64(out, uint64_t(http->statusCode()));
    putString(out, http->HTTPVersion());
    putU64(out, http->headerFields().size());
    for (const auto& [name, value] : http->headerFields()) {
      putString(out, name);
      putString(out, value);
    }
  } else {
    putString(out, response ? response->MIMEType() : std::string());
    // An unknown length goes through uint64 and comes back unchanged when decodeEntry casts it to
    // int64.
    putU64(out, uint64_t(response ? response->expectedContentLength() : URLResponse::kUnknownLength));
    const bool hasEncoding = response && response->textEncodingName();
    out += char(hasEncoding ? 1 : 0);
    putString(out, hasEncoding ? *response->textEncodingName() : std::string());
  }
  out += char(int(cached.storagePolicy()));
  putString(out, cached.data()->view());
  const uint32_t sum = crc(out);
  for (int i = 0; i < 4; ++i) out += char((sum >> (8 * i)) & 0xff);
  return out;
}

Ref<CachedURLResponse> URLCache::decodeEntry(std::string_view bytes, std::string* key) {
  // The CRC covers everything except its own last four bytes; any mismatch, unknown kind, status
  // above 999, policy above 2 or trailing byte rejects the whole entry.
  if (bytes.size() < kMagic.size() + 4 || bytes.substr(0, kMagic.size()) != kMagic) return nullptr;
  std::string_view body = bytes.substr(0, bytes.size() - 4);
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum |= uint32_t(static_cast<unsigned char>(bytes[body.size() + i])) << (8 * i);
  if (sum != crc(body)) return nullptr;
  Reader r(body.substr(kMagic.size()));
  unsigned kind, policy;
  std::string storedKey, urlText, data;
  if (!r.u8(&kind) || kind > 1 || !r.string(&storedKey) || !r.string(&urlText)) return nullptr;
  Ref<URL> url = URL::URLWithString(urlText);
  if (!url) return nullptr;
  Ref<URLResponse> response;
  if (kind == 1) {
    uint64_t status, count;
    std::string version;
    if (!r.u64(&status) || status > 999 || !r.string(&version) || !r.u64(&count)) return nullptr;
    HTTPURLResponse::HeaderFields fields;
    for (uint64_t i = 0; i < count; ++i) {
      std::string name, value;
      if (!r.string(&name) || !r.string(&value)) return nullptr;
      fields.emplace_back(std::move(name), std::move(value));
    }
    response = HTTPURLResponse::responseWithURL(url, int(status), version, std::move(fields));
  } else {
    std::string mime, encoding;
    uint64_t length;
    unsigned hasEncoding;
    if (!r.string(&mime) || !r.u64(&length) || !r.u8(&hasEncoding) || !r.string(&encoding)) return nullptr;
    response = URLResponse::responseWithURL(url, mime, int64_t(length),
                                            hasEncoding ? std::optional<std::string>(encoding) : std::nullopt);
  }
  if (!r.u8(&policy) || policy > 2 || !r.string(&data) || !r.atEnd()) return nullptr;
  if (key) *key = storedKey;
  return CachedURLResponse::cachedResponse(response, Data::dataWithString(data),
                                           static_cast<CachedURLResponse::StoragePolicy>(policy));
}

// ---- Memory tier

void URLCache::removeMemory(std::string key) {
  auto it = memory_.find(key);
  if (it == memory_.end()) return;
  memoryUsage_ -= it->second.cost;
  memoryOrder_.erase(it->second.order);
  memory_.erase(it);
}

void URLCache::putMemory(const std::string& key, Ref<CachedURLResponse> cached) {
  // The old entry for the key is dropped first so its cost is not counted twice. A response larger
  // than the whole capacity is not kept, and the old entry is gone either way.
  removeMemory(key);
  const uint64_t cost = memoryCost(*cached);
  if (cost > memoryCapacity_) return;
  memoryOrder_.push_front(key);
  memory_.emplace(key, MemoryEntry{std::move(cached), cost, memoryOrder_.begin()});
  memoryUsage_ += cost;
  // The new entry is at the front and costs no more than the capacity, so eviction from the back
  // stops before reaching it.
  evictMemory();
}

void URLCache::evictMemory() {
  while (memoryUsage_ > memoryCapacity_ && !memoryOrder_.empty()) removeMemory(memoryOrder_.back());
}

// ---- Disk tier

void URLCache::loadDiskIndex() {
  if (diskLoaded_) return;
  // Set before scanning, so a missing or unreadable folder is not scanned again.
  diskLoaded_ = true;
  auto names = FileManager::contentsOfDirectory(folder_);
  if (!names) return;
  struct Found {
    std::string name;
    uint64_t size;
    double modified;
  };
  std::vector<Found> found;
  for (const auto& name : *names) {
    if (name.compare(0, kTempPrefix.size(), kTempPrefix) == 0) {
      // Left by a write that did not finish.
      FileManager::removeItem(pathFor(name));
      continue;
    }
    if (!isEntryName(name)) continue;
    auto attributes = FileManager::attributesOfItem(pathFor(name));
    if (!attributes || attributes->isDirectory || attributes->isSymbolicLink) continue;
    // Kept by an earlier version that stored answers to signed-in requests.
    if (auto key = storedKeyOf(pathFor(name)); key && keyHasCredentials(*key)) {
      FileManager::removeItem(pathFor(name));
      continue;
    }
    found.push_back({name, attributes->size,
                     attributes->modificationDate ? attributes->modificationDate->timeIntervalSinceReferenceDate() : 0});
  }
  // Sorting by modification time gives the oldest file the smallest use counter, so it is evicted
  // first. A file without a date counts as time 0 and goes first.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified < b.modified; });
  for (const auto& f : found) {
    disk_[f.name] = DiskEntry{f.size, ++useCounter_};
    diskUsage_ += f.size;
  }
  evictDisk();
}

// Taken by value for the same reason as removeMemory: callers pass keys that live in disk_.
void URLCache::removeDisk(std::string fileName) {
  auto it = disk_.find(fileName);
  if (it == disk_.end()) return;
  diskUsage_ -= it->second.size;
  disk_.erase(it);
  FileManager::removeItem(pathFor(fileName));
}

void URLCache::evictDisk() {
  while (diskUsage_ > diskCapacity_ && !disk_.empty()) {
    // A linear scan for the smallest use counter, repeated once per removed file.
    auto oldest = std::min_element(disk_.begin(), disk_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    removeDisk(oldest->first);
  }
}

// ---- Public operations

Ref<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
  // Requests with credentials never hit, even when an entry exists for the bare URL.
  if (!request.url() || carriesCredentials(request)) return nullptr;
  const std::string key = keyForURL(*request.url());
  std::lock_guard<std::mutex> g(mutex_);
  if (auto it = memory_.find(key); it != memory_.end()) {
    // A memory hit moves the key to the front of the recency list, so it is evicted last.
    memoryOrder_.splice(memoryOrder_.begin(), memoryOrder_, it->second.order);
    return it->second.cached;
  }
  loadDiskIndex();
  const std::string name = fileNameFor(key);
  auto it = disk_.find(name);
  if (it == disk_.end()) return nullptr;
  Ref<Data> bytes = FileManager::readFile(pathFor(name));
  std::string storedKey;
  Ref<CachedURLResponse> cached = bytes ? decodeEntry(bytes->view(), &storedKey) : nullptr;
  // Comparing the stored key guards against two keys sharing a digest. A file for another key is
  // kept and only ignored.
  if (!cached || storedKey != key) {
    // Damaged, or (never in practice) another URL with the same digest.
    if (!cached) removeDisk(name);
    return nullptr;
  }
  it->second.lastUse = ++useCounter_;
  // The modification time carries the order of use over to the next start.
  ::utimensat(AT_FDCWD, pathFor(name).c_str(), nullptr, 0);
  // Only entries whose policy is Allowed are copied into memory.
  if (cached->storagePolicy() == CachedURLResponse::StoragePolicy::Allowed) putMemory(key, cached);
  return cached;
}

void URLCache::storeCachedResponse(Ref<CachedURLResponse> cached, const URLRequest& request) {
  if (!cached || !cached->response() || !request.url() || carriesCredentials(request)) return;
  // A response whose own URL carries a user or password is refused even when the request did not
  // carry one.
  if (cached->response()->url() && hasCredentials(*cached->response()->url())) return;
  if (cached->storagePolicy() == CachedURLResponse::StoragePolicy::NotAllowed) return;
  if (auto* http = dynamic_cast<HTTPURLResponse*>(cached->response()))
    if (saysNoStore(http->valuesForHTTPHeaderField("Cache-Control"))) return;
  const std::string key = keyForURL(*request.url());
  std::lock_guard<std::mutex> g(mutex_);
  // Memory takes the response whenever storing is allowed at all, including when the policy is not
  // Allowed.
  putMemory(key, cached);
  loadDiskIndex();
  const std::string name = fileNameFor(key);
  // The old file goes before the new one is written, so a failed write leaves no stale entry
  // behind.
  removeDisk(name);
  if (cached->storagePolicy() != CachedURLResponse::StoragePolicy::Allowed || diskCapacity_ == 0) return;
  const std::string bytes = encodeEntry(key, *cached);
  // An entry larger than the whole disk capacity is not written, since eviction could never make
  // room for it.
  if (bytes.size() > diskCapacity_) return;
  if (!FileManager::createDirectory(folder_)) return;
  if (!writeEntryFile(folder_, pathFor(name), bytes)) return;
  disk_[name] = DiskEntry{bytes.size(), ++useCounter_};
  diskUsage_ += bytes.size();
  evictDisk();
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
  if (!request.url()) return;
  const std::string key = keyForURL(*request.url());
  std::lock_guard<std::mutex> g(mutex_);
  removeMemory(key);
  loadDiskIndex();
  removeDisk(fileNameFor(key));
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard<std::mutex> g(mutex_);
  memory_.clear();
  memoryOrder_.clear();
  memoryUsage_ = 0;
  loadDiskIndex();
  while (!disk_.empty()) removeDisk(disk_.begin()->first);
}

uint64_t URLCache::memoryCapacity() const {
  std::lock_guard<std::mutex> g(mutex_);
  return memoryCapacity_;
}

uint64_t URLCache::diskCapacity() const {
  std::lock_guard<std::mutex> g(mutex_);
  return diskCapacity_;
}

void URLCache::setMemoryCapacity(uint64_t bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  memoryCapacity_ = bytes;
  evictMemory();
}

void URLCache::setDiskCapacity(uint64_t bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  diskCapacity_ = bytes;
  // Before the index is loaded there is nothing to evict; loadDiskIndex applies the new capacity
  // when it runs.
  if (diskLoaded_) evictDisk();
}

uint64_t URLCache::currentMemoryUsage() const {
  std::lock_guard<std::mutex> g(mutex_);
  return memoryUsage_;
}

uint64_t URLCache::currentDiskUsage() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Loading the index fills lazy state, hence the cast. The first call may scan the folder and
  // delete files.
  const_cast<URLCache*>(this)->loadDiskIndex();
  return diskUsage_;
}

}  // namespace kit
