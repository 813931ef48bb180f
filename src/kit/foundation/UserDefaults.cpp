/*
 * Keeps a settings dictionary backed by a property-list file, loaded lazily under mutex_, with
 * registered defaults as a fallback that is never saved. A FileStamp (path, size, content hash)
 * tells whether the memory copy still matches the file, so a reload can skip re-reading it.
 * setObject() stores an immutable, repaired copy of each value and tracks every entry's encoded
 * size. A value that would push the file past fileSizeLimit_ is parked in waiting_ and retried
 * once room is made. Changes post a notification and schedule a background autosave. write()
 * snapshots under mutex_, writes outside it, and marks the copy clean only if generation_ did not
 * move meanwhile.
 */
#include "kit/foundation/UserDefaults.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

// Settings hold private things (browsing history, account names).
constexpr mode_t kFileMode = 0600;

// Equal and of the same type all the way down: storing integer 1 over true
// is a change even though the two compare equal.
bool sameValue(const Object* a, const Object* b) {
  if (a == b) return true;
  if (!a || !b || a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case Kind::Number: {
      auto* x = static_cast<const Number*>(a);
      auto* y = static_cast<const Number*>(b);
      // A bool and an integer, or numbers with different type letters, count as different even
      // when isEqual() says they are equal.
      return x->isBool() == y->isBool() && x->typeLetter() == y->typeLetter() && x->isEqual(y);
    }
    case Kind::Array: {
      auto* x = static_cast<const Array*>(a);
      auto* y = static_cast<const Array*>(b);
      if (x->count() != y->count()) return false;
      for (size_t i = 0, n = x->count(); i < n; ++i)
        if (!sameValue(x->objectAtIndex(i), y->objectAtIndex(i))) return false;
      return true;
    }
    case Kind::Dictionary: {
      auto* x = static_cast<const Dictionary*>(a);
      auto* y = static_cast<const Dictionary*>(b);
      // With equal counts, every key of x finding an equal value in y means both hold the same
      // keys; a key missing from y gives null, which fails sameValue().
      if (x->count() != y->count()) return false;
      bool same = true;
      x->enumerate([&](Object* k, Object* v, bool& stop) {
        if (!sameValue(v, y->objectForKey(k))) same = false, stop = true;
      });
      return same;
    }
    // Other kinds have no nested values whose types could differ, so plain equality decides.
    default: return a->isEqual(b);
  }
}

// The file's header, footer and root dictionary tags, with room to spare.
constexpr uint64_t kFileFraming = 1024;

// What the entry key → value adds to the file: its key line and its value,
// one level deep. The key line is "\t<key>…</key>\n", six bytes shorter
// than the same text written as a string value.
std::optional<uint64_t> entryLength(std::string_view key, const Object* value, Ref<Error>* error = nullptr) {
  std::optional<uint64_t> v = PropertyList::encodedLength(value, 1, error);
  if (!v) return std::nullopt;
  std::optional<uint64_t> k = PropertyList::encodedLength(str(std::string(key)).get(), 1);
  // When the key cannot be encoded as a string value, the key line falls back to a bound of six
  // bytes per key byte plus 13; for example, a 5-byte key counts as 43.
  return *v + (k ? *k - 6 : key.size() * 6 + 13);
}

// entryLength() of an array value, measured element by element: an element
// `known` holds is not measured again. Fills `elements` with the array's
// container elements and their lengths (left empty for any other value).
std::optional<uint64_t> arrayEntryLength(std::string_view key, const Object* value,
                                         const std::map<const Object*, UserDefaults::KnownElement>* known,
                                         std::map<const Object*, UserDefaults::KnownElement>& elements,
                                         Ref<Error>* error) {
  auto* array = dynamic_cast<const Array*>(value);
  // Empty arrays and other values are measured whole.
  if (!array || array->empty()) return entryLength(key, value, error);
  // A non-empty array is its opening and closing lines around its elements,
  // each written at the next depth on its own.
  static const Ref<String> one = str("");
  const std::optional<uint64_t> frame = entryLength(key, make<Array>(std::vector<Ref<Object>>{one}).get());
  // The frame is the length of a one-element array entry minus that element's own length at depth
  // 2; each real element's length is then added on top.
  uint64_t total = *frame - *PropertyList::encodedLength(one.get(), 2);
  for (size_t i = 0, n = array->count(); i < n; ++i) {
    Object* element = array->objectAtIndex(i);
    const bool container = dynamic_cast<const Array*>(element) || dynamic_cast<const Dictionary*>(element);
    std::optional<uint64_t> bytes;
    // Only container elements are looked up by identity, since only they are recorded in
    // `elements`.
    if (container && known)
      if (auto it = known->find(element); it != known->end()) bytes = it->second.bytes;
    if (!bytes) bytes = PropertyList::encodedLength(element, 2);
    if (!bytes) {
      elements.clear();
      // Measuring the whole value again is what fills *error with the failing element's position.
      return entryLength(key, value, error);  // says where in the whole value
    }
    total += *bytes;
    if (container) elements.insert_or_assign(element, UserDefaults::KnownElement{Ref<Object>(element), *bytes});
  }
  return total;
}

// Files are hashed a fixed run of bytes at a time, so that a file can be
// checked against a hash without being held in memory whole.
constexpr size_t kHashRun = size_t{1} << 20;

// Seeding with the size and hashing 1 MiB runs means fileHolds() can reproduce the value while
// reading the file run by run; for example, a 2.5 MiB file takes three runs.
uint64_t contentHash(std::string_view bytes) {
  uint64_t h = bytes.size();
  for (size_t at = 0; at < bytes.size(); at += kHashRun)
    h = hashCombine(h, std::hash<std::string_view>()(bytes.substr(at, kHashRun)));
  return h;
}

// Whether the file at path holds `size` bytes whose contentHash() is `hash`.
bool fileHolds(const std::string& path, uint64_t size, uint64_t hash) {
  uint64_t actual = 0;
  const int fd = FileManager::openRegularFile(path, nullptr, PropertyList::kMaxFileBytes, &actual);
  if (fd < 0) return false;
  bool same = actual == size;
  uint64_t h = size, total = 0;
  // The buffer holds size + 1 bytes when that is below a run, so a file that grew shows up as an
  // extra byte. Otherwise the runs line up with contentHash()'s runs so the hashes compare.
  std::vector<char> run(same ? static_cast<size_t>(std::min<uint64_t>(size + 1, kHashRun)) : 0);
  while (same) {
    size_t filled = 0;
    while (filled < run.size()) {
      const ssize_t n = ::read(fd, run.data() + filled, run.size() - filled);
      // Interrupted reads are retried; any other error or end of file stops filling this run.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) same = false;
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    if (!same || filled == 0) break;
    total += filled;
    h = hashCombine(h, std::hash<std::string_view>()(std::string_view(run.data(), filled)));
    // A short run means end of file; total > size means the file is larger than the stamp says.
    if (filled < run.size() || total > size) break;
  }
  ::close(fd);
  return same && total == size && h == hash;
}

bool isMissingFile(const Error* e) {
  return e && e->domain() == Error::kPOSIXErrorDomain && e->code() == ENOENT;
}

UserDefaults* gStandard = nullptr;

void saveStandardAtExit() {
  // Saves the standard instance when the process exits, since it is never destroyed.
  if (gStandard) gStandard->synchronize();
}

}  // namespace

// The size limit starts at the largest file PropertyList reads back.
UserDefaults::UserDefaults(std::string path)
    : path_(std::move(path)), registered_(MutableDictionary::dictionary()), fileSizeLimit_(PropertyList::kMaxFileBytes) {}

UserDefaults::~UserDefaults() {
  Ref<Error> err;
  // An error in kErrorDomain means the file was written but some values were left out; any other
  // error means nothing was saved.
  if (!synchronize(&err) && err)
    std::fprintf(stderr, "kit: settings in %s %s: %s\n", path_.c_str(),
                 err->domain() == kErrorDomain ? "were saved incomplete" : "could not be saved",
                 err->localizedDescription().c_str());
}

UserDefaults& UserDefaults::standardUserDefaults() {
  // Built once. The extra retain keeps it alive for the process, and the path is re-read from
  // pathProvider_ on every load.
  static UserDefaults* standard = [] {
    auto* d = new UserDefaults(std::string());
    d->retain();  // lives as long as the process
    d->pathProvider_ = [] { return Paths::preferencesFile(); };
    gStandard = d;
    std::atexit(saveStandardAtExit);
    return d;
  }();
  return *standard;
}

void UserDefaults::resetStandardUserDefaults() { standardUserDefaults().reload(); }

void UserDefaults::discardStandardUserDefaultsForTesting() {
  UserDefaults* d = &standardUserDefaults();
  // Locks writeMutex_ before mutex_, in the same order as write(), and bumps generation_ so a
  // write already under way does not mark the cleared state clean or stamped.
  std::lock_guard<std::mutex> w(d->writeMutex_);
  std::lock_guard<std::mutex> g(d->mutex_);
  d->persistent_ = nullptr;
  d->stamp_.reset();
  d->recheck_ = false;
  d->registered_ = MutableDictionary::dictionary();
  d->dirty_ = false;
  d->writeBlocked_ = nullptr;
  d->leftOut_.clear();
  d->repairsReported_.clear();
  ++d->generation_;
}

std::string UserDefaults::path() const {
  std::lock_guard<std::mutex> g(mutex_);
  return path_;
}

void UserDefaults::ensureLoadedLocked() const {
  // Does nothing when already loaded, unless reload() asked for a recheck against the file.
  if (persistent_ && !recheck_) return;
  if (pathProvider_) path_ = pathProvider_();
  // Stale temporaries are swept once per path, not on every load.
  if (!path_.empty() && path_ != sweptPath_) {
    // Saves cut short by a crash or a kill leave their temporary files.
    sweptPath_ = path_;
    AtomicFile::removeStaleTemporaries(path_);
  }
  recheck_ = false;
  // A recheck keeps the memory copy when the file still has the stamped size and hash.
  if (persistent_ && stamp_ && stamp_->path == path_ && fileHolds(path_, stamp_->size, stamp_->hash)) return;
  stamp_.reset();
  persistent_ = MutableDictionary::dictionary();
  dirty_ = false;
  writeBlocked_ = nullptr;
  entriesMeasured_ = false;
  entryBytes_.clear();
  entriesTotal_ = 0;

  Ref<Error> err;
  Ref<Data> bytes;
  // `bytes` receives the raw file so its stamp can be taken without reading it again.
  Ref<Object> root = PropertyList::readFromFile(path_, PropertyList::Options::Immutable, &err, &bytes);
  if (auto* dict = cast<Dictionary>(root)) {
    persistent_->addEntriesFromDictionary(*dict);
    stamp_ = FileStamp{path_, bytes->length(), contentHash(bytes->view())};
    return;
  }
  // A missing file simply means empty settings that may be written.
  if (!root && isMissingFile(err.get())) return;

  std::string why = root ? "its root is a " + root->className() + ", not a dictionary" : err->localizedDescription();
  // A POSIX error is a read failure rather than damage, so the file is left in place and writes
  // are blocked.
  if (err && err->domain() == Error::kPOSIXErrorDomain) {
    // Unreadable but maybe fine: keep it, and do not write over it.
    writeBlocked_ = Error::errorWithDescription(
        Error::kPOSIXErrorDomain, err->code(),
        "settings are not saved because " + path_ + " could not be read: " + why, err);
    std::fprintf(stderr, "kit: the settings file %s could not be read (%s); going on with empty settings "
                 "and leaving the file alone\n", path_.c_str(), why.c_str());
    return;
  }
  Ref<Error> moveErr;
  // A damaged file is moved aside so the next save does not overwrite it. If that fails, writes
  // stay blocked so the file is not lost.
  std::string moved = AtomicFile::moveAside(path_, &moveErr);
  if (!moved.empty()) {
    std::fprintf(stderr, "kit: the settings file %s is damaged (%s); it was moved to %s and the program "
                 "goes on with empty settings\n", path_.c_str(), why.c_str(), moved.c_str());
    return;
  }
  writeBlocked_ = Error::errorWithDescription(
      PropertyList::kErrorDomain, PropertyList::kReadCorruptError,
      "settings are not saved because the damaged file " + path_ + " could not be moved aside", moveErr);
  std::fprintf(stderr, "kit: the settings file %s is damaged (%s) and could not be moved aside (%s); going "
               "on with empty settings without saving them\n", path_.c_str(), why.c_str(),
               moveErr ? moveErr->localizedDescription().c_str() : "unknown error");
}

Object* UserDefaults::lookupLocked(std::string_view key) const {
  ensureLoadedLocked();
  // A saved value takes precedence over a registered default.
  if (Object* o = persistent_->objectForKey(key)) return o;
  return registered_->objectForKey(key);
}

Ref<Object> UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> g(mutex_);
  return Ref<Object>(lookupLocked(key));
}

bool UserDefaults::exists(std::string_view key) const {
  std::lock_guard<std::mutex> g(mutex_);
  ensureLoadedLocked();
  // Only saved values count; registered defaults do not.
  return persistent_->objectForKey(key) != nullptr;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  // The getters convert between numbers and strings; any other type or a missing key gives false,
  // 0, or empty.
  if (auto* n = cast<Number>(o)) return n->boolValue();
  if (auto* s = cast<String>(o)) return s->boolValue();
  return false;
}

long UserDefaults::integerForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  if (auto* n = cast<Number>(o)) return n->integerValue();
  if (auto* s = cast<String>(o)) return static_cast<long>(s->longLongValue());
  return 0;
}

float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

double UserDefaults::doubleForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  if (auto* n = cast<Number>(o)) return n->doubleValue();
  if (auto* s = cast<String>(o)) return s->doubleValue();
  return 0;
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  if (auto* s = cast<String>(o)) return s->str();
  if (auto* n = cast<Number>(o)) return n->stringValue();
  return {};
}

Ref<Array> UserDefaults::arrayForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  // cast<>() gives null for a value of another type, so the result is null rather than a converted
  // value.
  return Ref<Array>(cast<Array>(o));
}

Ref<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  return Ref<Dictionary>(cast<Dictionary>(o));
}

Ref<Data> UserDefaults::dataForKey(std::string_view key) const {
  Ref<Object> o = objectForKey(key);
  return Ref<Data>(cast<Data>(o));
}

Ref<Dictionary> UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> g(mutex_);
  ensureLoadedLocked();
  auto all = MutableDictionary::dictionary();
  // Persistent entries are added second so they replace registered ones with the same key.
  all->addEntriesFromDictionary(*registered_);
  all->addEntriesFromDictionary(*persistent_);
  return make<Dictionary>(all->entries());
}

Ref<Dictionary> UserDefaults::persistentDomain() const {
  std::lock_guard<std::mutex> g(mutex_);
  ensureLoadedLocked();
  return make<Dictionary>(persistent_->entries());
}

bool UserDefaults::setObject(const Object* value, std::string_view key) {
  // Setting null is removing.
  if (!value) {
    removeObjectForKey(key);
    return true;
  }
  std::shared_ptr<const KnownElements> known;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The shared_ptr lets the previous value's element lengths be used after mutex_ is released.
    if (auto it = knownElements_.find(key); it != knownElements_.end()) known = it->second;
  }
  PropertyList::TextRepairs repairs;
  // Copying, repairing, and measuring happen outside mutex_. The predicate tells storableCopy()
  // which objects belonged to the key's previous value.
  Ref<Object> stored = known ? PropertyList::storableCopy(value, &repairs, [&known](const Object* o) {
    return known->count(o) > 0;
  }) : PropertyList::storableCopy(value, &repairs);
  Ref<Error> err;
  auto elements = std::make_shared<KnownElements>();
  const std::optional<uint64_t> length = arrayEntryLength(key, stored.get(), known.get(), *elements, &err);
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "kit: settings: the value for \"%.*s\" was refused: %s\n", static_cast<int>(key.size()),
                 key.data(), why.c_str());
    // Records the reason for write() to report; both callers hold mutex_.
    leftOut_.insert_or_assign(std::string(key), why);
    return false;
  };
  if (!length) {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    return refuse(err->localizedDescription());
  }
  bool changed = false;
  bool sayRepairs = false;
  bool madeRoom = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    // A file the next start would refuse as too large would lose every
    // setting, so the value that would push it past that is the one refused;
    // it waits for room, so a setting is never lost for another's size.
    measureEntriesLocked();
    auto old = entryBytes_.find(key);
    const uint64_t before = old == entryBytes_.end() ? 0 : old->second;
    const uint64_t others = entriesTotal_ - before;
    // Only growth is checked, so shrinking or equal values always fit. With others 900, length
    // 150, framing 1024 and a limit of 2000, 2074 exceeds the limit and the value is refused.
    if (*length > before && others + *length + kFileFraming > fileSizeLimit_) {
      waiting_.insert_or_assign(std::string(key), stored);
      askForRoom();
      // fileSizeLimit_ >> 20 gives whole MiB, rounded down.
      return refuse("the settings file would be larger than " + std::to_string(fileSizeLimit_ >> 20) +
                    " MiB, more than is read back at the next start; it is kept until there is room");
    }
    if (auto it = waiting_.find(key); it != waiting_.end()) waiting_.erase(it);
    // A shrinking value frees room for values that are waiting.
    madeRoom = *length < before && !waiting_.empty();
    // An array with no container elements leaves nothing to reuse, so the key's record is dropped.
    if (elements->empty())
      knownElements_.erase(std::string(key));
    else
      knownElements_.insert_or_assign(std::string(key), std::move(elements));
    // Only a real change by sameValue() updates sizes, marks the file stale, and bumps
    // generation_, so storing an equal value posts nothing and schedules no save.
    if (!sameValue(persistent_->objectForKey(key), stored.get())) {
      entriesTotal_ = others + *length;
      if (old == entryBytes_.end())
        entryBytes_.emplace(std::string(key), *length);
      else
        old->second = *length;
      persistent_->setObject(stored, key);
      stamp_.reset();
      dirty_ = true;
      ++generation_;
      changed = true;
    }
    // Entries lost to key repair are reported on save; a clean store clears any earlier report for
    // the key.
    if (repairs.lostEntries > 0)
      leftOut_.insert_or_assign(std::string(key), std::to_string(repairs.lostEntries) +
                                                      " entries whose keys became equal once repaired");
    else if (auto it = leftOut_.find(key); it != leftOut_.end())
      leftOut_.erase(it);
    // Repairs are reported only the first time for each key.
    sayRepairs = repairs.strings > 0 && repairsReported_.emplace(key).second;
  }
  if (sayRepairs)
    std::fprintf(stderr, "kit: settings: the value for \"%.*s\" held text that cannot be stored (%zu string%s, the "
                 "first at %s); it was replaced with U+FFFD\n", static_cast<int>(key.size()), key.data(),
                 repairs.strings, repairs.strings == 1 ? "" : "s", repairs.firstAt.c_str());
  // Called after mutex_ is released, since storeWaitingValues() calls setObject(), which locks it
  // again.
  if (changed) postChange();
  if (madeRoom) storeWaitingValues();
  // True even when nothing changed; false only when entries were lost to repair.
  return repairs.lostEntries == 0;
}

void UserDefaults::storeWaitingValues() {
  std::map<std::string, Ref<Object>, std::less<>> waiting;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Copied so setObject() can run without mutex_ held.
    waiting = waiting_;
  }
  // Each is set again as it was; one that still does not fit waits on.
  for (const auto& [key, value] : waiting) setObject(value.get(), key);
}

void UserDefaults::askForRoom() {
  // The exchange means only one request is queued at a time.
  if (!makeRoom_ || makeRoomAsked_.exchange(true)) return;
  WeakRef<UserDefaults> weak(this);
  // The weak reference keeps the queued task from keeping the settings alive.
  RunLoop::main().perform([weak] {
    Ref<UserDefaults> self = weak.lock();
    if (!self) return;
    // Cleared before the handler runs, so values it cannot make room for can ask again.
    self->makeRoomAsked_ = false;
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> g(self->mutex_);
      handler = self->makeRoom_;
    }
    // The handler is copied under the lock and called without it.
    if (handler) handler();
  });
}

void UserDefaults::setMakeRoomHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  makeRoom_ = std::move(handler);
  // Values refused before any handler was set get their request now.
  if (!waiting_.empty()) askForRoom();  // values refused before there was a handler
}

void UserDefaults::setBool(bool value, std::string_view key) { setObject(Number::numberWithBool(value), key); }
void UserDefaults::setInt(int value, std::string_view key) { setObject(Number::numberWithInt(value), key); }
void UserDefaults::setInteger(int64_t value, std::string_view key) {
  setObject(Number::numberWithLongLong(value), key);
}
void UserDefaults::setFloat(float value, std::string_view key) { setObject(Number::numberWithFloat(value), key); }
void UserDefaults::setDouble(double value, std::string_view key) {
  setObject(Number::numberWithDouble(value), key);
}
// Only setString passes on setObject()'s result.
bool UserDefaults::setString(std::string_view value, std::string_view key) {
  return setObject(str(std::string(value)), key);
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  bool changed = false;
  bool madeRoom = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    // Every record for the key goes, even when it has no saved value.
    if (auto it = leftOut_.find(key); it != leftOut_.end()) leftOut_.erase(it);
    if (auto it = knownElements_.find(key); it != knownElements_.end()) knownElements_.erase(it);
    if (auto it = waiting_.find(key); it != waiting_.end()) waiting_.erase(it);
    if (persistent_->objectForKey(key)) {
      // Sizes exist only once entries were measured; if they were not, the next measurement starts
      // fresh.
      if (auto it = entryBytes_.find(key); it != entryBytes_.end()) {
        entriesTotal_ -= it->second;
        entryBytes_.erase(it);
        madeRoom = !waiting_.empty();
      }
      persistent_->removeObjectForKey(key);
      stamp_.reset();
      dirty_ = true;
      ++generation_;
      changed = true;
    }
  }
  if (changed) postChange();
  if (madeRoom) storeWaitingValues();
}

void UserDefaults::registerDefaults(const Dictionary* defaults) {
  if (!defaults) return;
  bool changed = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    defaults->enumerate([&](Object* k, Object* v, bool&) {
      // Registered values are deep-copied as immutable; they do not set dirty_ and are never
      // written.
      Ref<Object> stored = PropertyList::immutableDeepCopy(v);
      if (sameValue(registered_->objectForKey(k), stored.get())) return;
      registered_->setObject(stored, Ref<Object>(k));
      changed = true;
    });
  }
  if (changed) postChange();
}

void UserDefaults::postChange() {
  NotificationCenter::defaultCenter().postNotification(kDidChangeNotification, this);
  double delay = autosaveDelay_.load();
  // A zero delay turns autosave off. The exchange keeps only one timer pending at a time.
  if (delay <= 0 || autosavePending_.exchange(true)) return;
  WeakRef<UserDefaults> weak(this);
  // The timer is set up on the main run loop, whatever thread made the change.
  RunLoop::performOnMainThread([weak, delay] {
    Ref<UserDefaults> self = weak.lock();
    if (!self) return;
    RunLoop::main().performAfterDelay(self.get(), "autosave", nullptr, delay, [weak] {
      if (Ref<UserDefaults> d = weak.lock()) {
        d->autosavePending_ = false;
        d->autosaveInBackground();
      }
    });
  });
}

// Zero and negative values both turn autosave off.
void UserDefaults::setAutosaveDelay(double seconds) { autosaveDelay_ = seconds > 0 ? seconds : 0; }

namespace {
// Autosave writes still under way anywhere in the process. The program ends
// through exit() wherever it ends, so an exit handler waits for them: a write
// cut off by static destruction would touch what is being torn down.
std::mutex gWritesMutex;
std::condition_variable gWritesEnded;
// Counts the background writes still running, under gWritesMutex.
int gWrites = 0;

void waitForWritesAtExit() {
  std::unique_lock<std::mutex> g(gWritesMutex);
  // The wait at exit is capped at ten seconds.
  gWritesEnded.wait_for(g, std::chrono::seconds(10), [] { return gWrites == 0; });
}
}  // namespace

void UserDefaults::autosaveInBackground() {
  // The exit handler is registered once, on the first autosave.
  static const bool waitsAtExit = std::atexit(waitForWritesAtExit) == 0;
  (void)waitsAtExit;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // A write already running is asked to run once more, so it writes the latest changes.
    if (autosaveWriting_) {
      autosaveAgain_ = true;
      return;
    }
    autosaveWriting_ = true;
  }
  Ref<UserDefaults> self(this);
  {
    std::lock_guard<std::mutex> g(gWritesMutex);
    ++gWrites;
  }
  std::thread([self]() mutable {
    for (;;) {
      // write() runs without mutex_; the loop repeats while changes asked for another pass.
      self->write(nullptr);
      std::lock_guard<std::mutex> g(self->mutex_);
      if (!self->autosaveAgain_) break;
      self->autosaveAgain_ = false;
    }
    {
      std::lock_guard<std::mutex> g(self->mutex_);
      self->autosaveWriting_ = false;
    }
    self->autosaveEnded_.notify_all();
    // The reference is dropped before the count is lowered, so a destructor that saves still
    // counts as a write the exit handler waits for.
    self = nullptr;
    std::lock_guard<std::mutex> g(gWritesMutex);
    if (--gWrites == 0) gWritesEnded.notify_all();
  }).detach();
}

void UserDefaults::waitForAutosave() {
  std::unique_lock<std::mutex> g(mutex_);
  // Returns at once when no autosave is running.
  autosaveEnded_.wait(g, [this] { return !autosaveWriting_; });
}

void UserDefaults::measureEntriesLocked() const {
  // Runs once per load; ensureLoadedLocked() resets the flag.
  if (entriesMeasured_) return;
  entriesMeasured_ = true;
  entryBytes_.clear();
  entriesTotal_ = 0;
  persistent_->enumerate([&](Object* k, Object* v, bool&) {
    auto* key = cast<String>(k);
    // Entries with non-string keys or values that cannot be measured are left out of the total.
    std::optional<uint64_t> length = key ? entryLength(key->view(), v) : std::nullopt;
    if (!length) return;
    entryBytes_.emplace(key->str(), *length);
    entriesTotal_ += *length;
  });
}

Ref<Error> UserDefaults::leftOutErrorLocked() const {
  if (leftOut_.empty()) return nullptr;
  std::string keys;
  // Every left-out key is named, but only the reason of the first key in map order is given.
  for (auto& [k, why] : leftOut_) keys += (keys.empty() ? "\"" : ", \"") + k + "\"";
  return Error::errorWithDescription(kErrorDomain, kValueLeftOutError,
                                     "the settings were saved without the last value set for " + keys + ": " +
                                         leftOut_.begin()->second);
}

bool UserDefaults::synchronize(Ref<Error>* error) {
  // Waiting first means an autosave's result is known before this write.
  waitForAutosave();
  return write(error);
}

bool UserDefaults::write(Ref<Error>* error) {
  if (error) *error = nullptr;
  // writeMutex_ serializes writers, so snapshots reach the disk in order.
  std::lock_guard<std::mutex> w(writeMutex_);
  Ref<Dictionary> snapshot;
  uint64_t generation;
  std::string path;
  Ref<Error> leftOut;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Nothing loaded means nothing to save.
    if (!persistent_) return true;
    leftOut = leftOutErrorLocked();
    // A clean copy still reports values that were left out.
    if (!dirty_) {
      if (error) *error = leftOut;
      return !leftOut;
    }
    if (writeBlocked_) {
      if (error) *error = writeBlocked_;
      return false;
    }
    // Values are immutable, so a shallow copy is a stable snapshot.
    snapshot = make<Dictionary>(persistent_->entries());
    generation = generation_;
    path = path_;
  }
  Ref<Error> err;
  Ref<Data> bytes = PropertyList::write(snapshot.get(), &err);
  // Encoding and the atomic write run outside mutex_, so readers and setters are not blocked.
  if (bytes) err = AtomicFile::write(path, bytes->view(), kFileMode);
  if (err) {
    if (error) *error = err;
    return false;
  }
  const FileStamp written{path, bytes->length(), contentHash(bytes->view())};
  bytes = nullptr;
  std::lock_guard<std::mutex> g(mutex_);
  // A change made during the write keeps dirty_ set. The stamp is taken only if the path did not
  // move meanwhile.
  if (generation_ == generation) {
    dirty_ = false;
    if (path_ == path) stamp_ = written;
  }
  if (error) *error = leftOut;
  return !leftOut;
}

bool UserDefaults::reload(Ref<Error>* error) {
  // Changes may land between the save and the drop; save again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    Ref<Error> err;
    bool saved = synchronize(&err);
    if (error) *error = err;
    // The file was written; what was left out is said in *error.
    if (!saved && err && err->domain() == kErrorDomain) saved = true;
    // ENOENT on save means the file's folder is gone; unsaved changes are then dropped rather than
    // retried.
    bool folderGone = !saved && isMissingFile(err.get());
    if (!saved && !folderGone) return false;
    std::lock_guard<std::mutex> g(mutex_);
    if (folderGone) {
      std::fprintf(stderr, "kit: the folder of %s is gone; unsaved settings were dropped\n", path_.c_str());
      dirty_ = false;
      stamp_.reset();
    }
    if (!dirty_) {
      // The next access reads the file again, unless it is the one the memory copy holds.
      if (stamp_)
        recheck_ = true;
      else
        persistent_ = nullptr;
      writeBlocked_ = nullptr;
      leftOut_.clear();
      return true;
    }
  }
  return false;
}

}  // namespace kit
