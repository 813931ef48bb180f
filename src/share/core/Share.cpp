/*
 * Keeps the sharing helper's state in one lazily created Share: the share screen being presented,
 * favourites and exclusions in user defaults, credentials through CredentialKeychain, and an
 * offline queue of shares to send later. The queue folder holds a property-list file of entries,
 * one blob file per entry named by its uid, and an append-only journal of add and remove records.
 * getOfflineQueueList reads the list and applies the journal, and saveOfflineQueueList writes the
 * result back and removes the journal. addToOfflineQueue writes the blob and then journals an add.
 * flushOfflineQueue starts ShareOfflineSharer operations on a one-at-a-time queue, and
 * offlineReplayEnded journals a remove or backs the service off.
 */
#include "share/core/Share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "http/Reachability.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/HTTPDate.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ClassRegistry.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/SecureRandom.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "share/core/CredentialKeychain.h"
#include "share/core/ShareColor.h"
#include "share/core/ShareConfiguration.h"
#include "share/core/ShareOfflineSharer.h"
#include "share/core/ShareSharerDelegate.h"

namespace tolva {
namespace {

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

// The single Share, created by currentHelper and cleared by resetForTesting.
kit::Ref<Share>& instance() {
  static kit::Ref<Share> shared;
  return shared;
}

// A cache of the sharers property list, filled by sharersDictionary.
kit::Ref<kit::Dictionary>& sharers() {
  static kit::Ref<kit::Dictionary> dictionary;
  return dictionary;
}

// A null array gives an empty list, and elements that are not strings are skipped.
std::vector<std::string> stringsOf(const kit::Array* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (kit::Object* o : *array)
    if (auto* s = kit::cast<kit::String>(o)) out.push_back(s->str());
  return out;
}

kit::Ref<kit::Array> arrayOf(const std::vector<std::string>& names) {
  auto out = kit::MutableArray::array();
  for (const auto& n : names) out->addObject(kit::str(n));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The names the user excluded, read from user defaults under kExcludedKey.
std::vector<std::string> excluded() { return stringsOf(defaults().arrayForKey(Share::kExcludedKey).get()); }

// A blob is named by its entry's uid and sits directly in the queue folder. offlineQueuePath also
// creates the folder when it is missing.
std::string blobPath(const std::string& uid) { return Share::offlineQueuePath() + "/" + uid; }

// Gives "" for anything that is not a dictionary holding a string uid.
std::string entryUid(kit::Object* entry) {
  auto* d = kit::cast<kit::Dictionary>(entry);
  auto* uid = d ? kit::cast<kit::String>(d->objectForKey("uid")) : nullptr;
  return uid ? uid->str() : std::string();
}

// Appends the current seconds since 1970, giving "<path>.unreadable-<seconds>", so set-asides made
// in different seconds get different names.
std::string setAsideName(const std::string& path) {
  return kit::format("%@.unreadable-%lld", path,
                     static_cast<long long>(kit::Clock::now() + kit::Clock::kReferenceDateOffset1970));
}

// The journal's records: {"add": entry} or {"remove": uid}, each written as
// the decimal length of its property list, a newline, the property list and
// a newline.
struct Journal {
  bool present = false;
  // A journal file that exists but cannot be read at all is present, damaged and has no records.
  bool damaged = false;  // records past the first unreadable one are lost
  std::vector<kit::Ref<kit::Dictionary>> records;
};

// A property list of 120 bytes gives "120\n", then the 120 bytes, then "\n". The result is empty
// when the record cannot be written, and appendToJournal treats that as a failure.
std::string journalRecordBytes(const kit::Dictionary* record) {
  kit::Ref<kit::Data> xml = kit::PropertyList::write(record);
  if (!xml) return {};
  return std::to_string(xml->length()) + "\n" + std::string(xml->view()) + "\n";
}

Journal readJournal() {
  Journal journal;
  kit::Ref<kit::Error> failure;
  kit::Ref<kit::Data> bytes = kit::FileManager::readFile(Share::offlineQueueJournalPath(), &failure);
  // A missing journal is neither present nor damaged, so callers skip applying it.
  if (!bytes) {
    journal.present = kit::FileManager::fileExists(Share::offlineQueueJournalPath());
    journal.damaged = journal.present;
    return journal;
  }
  journal.present = true;
  const std::string_view all = bytes->view();
  size_t at = 0;
  while (at < all.size()) {
    const size_t newline = all.find('\n', at);
    // When no newline follows, digits is empty, and reading stops as damage.
    const std::string_view digits = all.substr(at, newline == std::string_view::npos ? 0 : newline - at);
    // Only one to twelve decimal digits are accepted. This keeps stoull in range and treats signs,
    // spaces or a torn length line as damage.
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      journal.damaged = true;
      break;
    }
    const size_t length = std::stoull(std::string(digits));
    const size_t start = newline + 1;
    // The record must fit in what remains and be followed by its newline. "5\nabcde" at the end of
    // the file is damaged because start + length equals the size. The first test keeps start +
    // length from overflowing.
    if (length > all.size() - start || start + length >= all.size() || all[start + length] != '\n') {
      journal.damaged = true;
      break;
    }
    // A readable property list that is not a dictionary also ends reading.
    kit::Ref<kit::Object> read = kit::PropertyList::read(all.substr(start, length));
    auto* record = kit::cast<kit::Dictionary>(read.get());
    if (!record) {
      journal.damaged = true;
      break;
    }
    journal.records.emplace_back(record);
    at = start + length + 1;
  }
  return journal;
}

// The uids the journal adds.
std::set<std::string> addedUids(const Journal& journal) {
  std::set<std::string> uids;
  for (const auto& record : journal.records)
    if (kit::Object* entry = record->objectForKey("add")) uids.insert(entryUid(entry));
  return uids;
}

// The list with the journal applied: an entry added again (the journal
// outlived a list written with it) is there once, and a removal of an entry
// not there does nothing.
void applyJournal(kit::MutableArray& list, const Journal& journal) {
  std::vector<kit::Ref<kit::Object>> entries;
  std::unordered_map<std::string, size_t> index;
  // An entry with an empty uid is not indexed, so it is always kept and no removal can reach it.
  // For a repeated uid, only the first entry is kept, in its first position.
  auto add = [&](kit::Object* entry) {
    const std::string uid = entryUid(entry);
    if (!uid.empty() && !index.emplace(uid, entries.size()).second) return;
    entries.emplace_back(entry);
  };
  for (kit::Object* entry : list) add(entry);
  for (const auto& record : journal.records) {
    if (kit::Object* entry = record->objectForKey("add")) {
      add(entry);
    } else if (auto* uid = kit::cast<kit::String>(record->objectForKey("remove"))) {
      auto it = index.find(uid->str());
      if (it == index.end()) continue;
      // A removal nulls the slot instead of erasing it, so the positions stored in index stay
      // valid. Example: list [A, B] with journal add C, remove A, add A ends as [B, C, A].
      entries[it->second] = nullptr;
      index.erase(it);
    }
  }
  // The list is rebuilt in place, so the caller's array holds the result.
  list.removeAllObjects();
  for (auto& entry : entries)
    if (entry) list.addObject(std::move(entry));
}

}  // namespace

// ---- The instance

Share* Share::currentHelper() {
  if (!instance()) instance() = kit::Ref<Share>(new Share());
  return instance().get();
}

// Replays are cancelled and the main run loop is pumped for up to 10 seconds until the queue is
// empty. Then delayed calls aimed at the instance are cancelled before it is dropped.
void Share::resetForTesting() {
  if (Share* s = instance().get()) {
    if (s->offlineQueue_) {
      // Replays call the main thread and wait for it: keep it running meanwhile.
      s->offlineQueue_->cancelAllOperations();
      kit::OperationQueue* queue = s->offlineQueue_.get();
      kit::RunLoop::main().runUntil([queue] { return queue->operationCount() == 0; }, 10);
    }
    kit::RunLoop::main().cancelPreviousPerformRequests(s);
  }
  instance() = nullptr;
  // The next sharersDictionary call reads the bundle again.
  sharers() = nullptr;
}

// Creates the helper if needed. A root set here wins over the window search in
// getCurrentRootViewController.
void Share::setRootViewController(kit::ViewController* root) { currentHelper()->rootViewController_ = root; }

kit::BarStyle Share::barStyle() {
  const std::string name = ShareConfiguration::stringValue("barStyle");
  // Both black names map to Black. A missing or unrecognized configuration value gives the default
  // style.
  if (name == "UIBarStyleBlack" || name == "UIBarStyleBlackOpaque") return kit::BarStyle::Black;
  if (name == "UIBarStyleBlackTranslucent") return kit::BarStyle::BlackTranslucent;
  return kit::BarStyle::Default;
}

kit::ViewController::ModalPresentationStyle Share::modalPresentationStyle() {
  using S = kit::ViewController::ModalPresentationStyle;
  const std::string name = ShareConfiguration::stringValue("modalPresentationStyle");
  if (name == "UIModalPresentationFullScreen") return S::FullScreen;
  if (name == "UIModalPresentationPageSheet") return S::PageSheet;
  if (name == "UIModalPresentationFormSheet") return S::FormSheet;
  // Any other value gives CurrentContext.
  return S::CurrentContext;
}

kit::ViewController::ModalTransitionStyle Share::modalTransitionStyle() {
  using S = kit::ViewController::ModalTransitionStyle;
  const std::string name = ShareConfiguration::stringValue("modalTransitionStyle");
  if (name == "UIModalTransitionStyleFlipHorizontal") return S::FlipHorizontal;
  if (name == "UIModalTransitionStyleCrossDissolve") return S::CrossDissolve;
  if (name == "UIModalTransitionStylePartialCurl") return S::PartialCurl;
  // Any other value gives CoverVertical.
  return S::CoverVertical;
}

// ---- Favourites

std::string Share::favoritesKey(ShareShareType type) {
  // The key is the prefix followed by the numeric type: prefix "fav" and type 2 give "fav2".
  return kit::format("%@%i", ShareConfiguration::stringValue("favsPrefixKey"), static_cast<int>(type));
}

std::vector<std::string> Share::favoriteSharersForType(ShareShareType type) {
  std::vector<std::string> favorites;
  // A stored list wins. Otherwise the configured default for the type is stored, so later calls
  // read from defaults, and an unknown type stores an empty list.
  if (kit::Ref<kit::Array> stored = defaults().arrayForKey(favoritesKey(type))) {
    favorites = stringsOf(stored.get());
  } else {
    switch (type) {
      case ShareShareTypeURL: favorites = ShareConfiguration::stringListValue("defaultFavoriteURLSharers"); break;
      case ShareShareTypeText: favorites = ShareConfiguration::stringListValue("defaultFavoriteTextSharers"); break;
      case ShareShareTypeImage: favorites = ShareConfiguration::stringListValue("defaultFavoriteImageSharers"); break;
      case ShareShareTypeFile: favorites = ShareConfiguration::stringListValue("defaultFavoriteFileSharers"); break;
      default: break;
    }
    setFavorites(favorites, type);
  }

  std::vector<std::string> listed;
  // Collects every name listed in any section of the sharers dictionary. Favourites found nowhere
  // are pruned, and the pruned list is stored.
  sharersDictionary()->enumerate([&](kit::Object*, kit::Object* section, bool&) {
    for (const auto& name : stringsOf(kit::cast<kit::Array>(section))) listed.push_back(name);
  });
  const size_t before = favorites.size();
  std::erase_if(favorites, [&](const std::string& name) { return !contains(listed, name); });
  if (favorites.size() != before) setFavorites(favorites, type);

  // Exclusions apply only once their key exists. Excluded names are pruned too, and the result is
  // stored.
  if (defaults().exists(kExcludedKey)) {
    const std::vector<std::string> off = excluded();
    const size_t count = favorites.size();
    std::erase_if(favorites, [&](const std::string& name) { return contains(off, name); });
    if (favorites.size() != count) setFavorites(favorites, type);
  }
  return favorites;
}

// Moves the class to the front and trims to maxFavCount: favourites [A, B, C] with C pushed and a
// maximum of 2 give [C, A]. Does nothing when auto-ordering is off or the class is excluded, and a
// maximum of 0 or less empties the list.
void Share::pushOnFavorites(const std::string& className, ShareShareType type) {
  if (!ShareConfiguration::boolValue("autoOrderFavoriteSharers")) return;
  if (contains(excluded(), className)) return;
  std::vector<std::string> favorites = favoriteSharersForType(type);
  std::erase(favorites, className);
  favorites.insert(favorites.begin(), className);
  const long max = ShareConfiguration::integerValue("maxFavCount");
  while (static_cast<long>(favorites.size()) > max && !favorites.empty()) favorites.pop_back();
  setFavorites(favorites, type);
}

void Share::setFavorites(const std::vector<std::string>& classNames, ShareShareType type) {
  defaults().setArray(arrayOf(classNames).get(), favoritesKey(type));
}

kit::Ref<kit::Object> Share::getUserExclusions() {
  // Exclusions sit under the favourites prefix followed by "Exclusions" and may be any object.
  return defaults().objectForKey(kit::format("%@Exclusions", ShareConfiguration::stringValue("favsPrefixKey")));
}

void Share::setUserExclusions(const kit::Object* exclusions) {
  const std::string key = kit::format("%@Exclusions", ShareConfiguration::stringValue("favsPrefixKey"));
  // A null value removes the key.
  if (exclusions)
    defaults().setObject(exclusions, key);
  else
    defaults().removeObjectForKey(key);
}

// ---- Credentials

std::string Share::authService(const std::string& sharerId) {
  // Credentials are grouped per sharer under a service named authPrefix followed by the sharer id,
  // and key names the value within that service.
  return kit::format("%@%@", ShareConfiguration::stringValue("authPrefix"), sharerId);
}

std::optional<std::string> Share::getAuthValueForKey(const std::string& key, const std::string& sharerId) {
  return CredentialKeychain::passwordForService(authService(sharerId), key);
}

void Share::setAuthValue(const std::string& value, const std::string& key, const std::string& sharerId) {
  CredentialKeychain::setPassword(value, authService(sharerId), key);
}

void Share::removeAuthValueForKey(const std::string& key, const std::string& sharerId) {
  CredentialKeychain::deletePasswordForService(authService(sharerId), key);
}

void Share::logoutOfAll() {
  // Only the names under "services" in the sharers dictionary are logged out.
  for (const auto& name : stringsOf(kit::cast<kit::Array>(sharersDictionary()->objectForKey("services"))))
    logoutOfService(name);
}

void Share::logoutOfService(const std::string& className) {
  // A name the registry doesn't know (a sharer not built here) has nothing to log out of.
  (void)kit::ClassRegistry::shared().callClassFunction(className, "logout");
}

kit::Dictionary* Share::sharersDictionary() {
  if (!sharers()) {
    // Read once from the bundle resource named by sharersPlistName. A missing file or
    // non-dictionary content gives an empty dictionary, which is cached as well, so nothing is
    // retried until a reset.
    const std::string path = kit::Bundle::mainBundle()->pathForResource(
        ShareConfiguration::stringValue("sharersPlistName"), "");
    kit::Ref<kit::Object> read = path.empty() ? nullptr : kit::PropertyList::readFromFile(path);
    auto* d = kit::cast<kit::Dictionary>(read);
    sharers() = d ? kit::Ref<kit::Dictionary>(d) : kit::Dictionary::dictionary();
  }
  return sharers().get();
}

void Share::setSharersDictionaryForTesting(kit::Ref<kit::Dictionary> dictionary) { sharers() = std::move(dictionary); }

kit::Ref<kit::Error> Share::error(const std::string& description, kit::Ref<kit::Error> underlying) {
  // Every error built here has code 1 in kErrorDomain.
  return kit::Error::errorWithDescription(kErrorDomain, 1, description, std::move(underlying));
}

kit::Ref<kit::Error> Share::laterError(int status, const std::optional<std::string>& retryAfter) {
  // Only a status that statusMeansLater accepts gives an error; any other status gives null.
  if (!statusMeansLater(status)) return nullptr;
  auto info = kit::MutableDictionary::dictionary();
  info->setObject(kit::str("The service asked to try again later (HTTP " + std::to_string(status) + ")"),
                  kit::Error::kLocalizedDescriptionKey);
  // A Retry-After value that parses is kept under kRetryAfterKey, where backOffService looks for
  // it.
  if (std::optional<double> seconds = retryAfter ? retryAfterSeconds(*retryAfter) : std::nullopt)
    info->setObject(kit::Number::numberWithDouble(*seconds), kRetryAfterKey);
  return kit::Error::errorWithDomain(kLaterDomain, status, info);
}

// Edge spaces and tabs are trimmed first. "120" gives 120, more than nine digits give
// kMaximumRetryAfter, and anything else is parsed as a date and turned into seconds from now,
// never negative. A blank or unparsable value gives nullopt.
std::optional<double> Share::retryAfterSeconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Any number of digits: more than a day reads as a day (the bound applies anyway).
    if (value.size() > 9) return kMaximumRetryAfter;
    return static_cast<double>(std::stol(std::string(value)));
  }
  std::optional<double> date = kit::HTTPDate::parseCookieDate(value);
  if (!date) return std::nullopt;
  return std::max(0.0, *date - kit::Clock::now());
}

double Share::offlineResumeTime(const std::string& sharerId) {
  const auto& waits = currentHelper()->serviceWaits_;
  auto it = waits.find(sharerId);
  // A service that never backed off resumes at 0, so offlineServiceWaits is false for it.
  return it == waits.end() ? 0 : it->second.resumeTime;
}

bool Share::offlineServiceWaits(const std::string& sharerId) { return kit::Clock::now() < offlineResumeTime(sharerId); }

// Uses the first retry-after found along the error's underlying chain, clamped to [0,
// kMaximumRetryAfter]. Failing that, it doubles per past failure: after 3 failures the wait is 8 ×
// kFirstOfflineBackOff, capped at kMaximumOfflineBackOff. The resume time only ever moves later,
// and the flush is then rescheduled.
void Share::backOffService(const std::string& sharerId, const kit::Error* error) {
  Share* self = currentHelper();
  ServiceWait& service = self->serviceWaits_[sharerId];
  std::optional<double> wait;
  for (const kit::Error* e = error; e && !wait; e = e->underlyingError())
    if (auto* seconds = e->domain() == kLaterDomain ? e->userInfo()->get<kit::Number>(kRetryAfterKey) : nullptr)
      wait = std::clamp(seconds->doubleValue(), 0.0, kMaximumRetryAfter);
  if (!wait) {
    // Capping the doublings at 16 keeps 1 << doublings well inside int.
    const int doublings = std::min(service.failures, 16);
    wait = std::min(kFirstOfflineBackOff * static_cast<double>(1 << doublings), kMaximumOfflineBackOff);
  }
  ++service.failures;
  service.resumeTime = std::max(service.resumeTime, kit::Clock::now() + *wait);
  self->scheduleOfflineFlush();
}

// At most one delayed flush is pending. It is set for the earliest future resume time across
// services after the previous one is cancelled, and none is set when no service is waiting.
void Share::scheduleOfflineFlush() {
  const double now = kit::Clock::now();
  std::optional<double> earliest;
  for (const auto& [id, service] : serviceWaits_)
    if (service.resumeTime > now && (!earliest || service.resumeTime < *earliest)) earliest = service.resumeTime;
  kit::RunLoop::main().cancelPreviousPerformRequests(this, "flushOfflineQueue", nullptr);
  if (earliest)
    kit::RunLoop::main().performAfterDelay(this, "flushOfflineQueue", nullptr, *earliest - now, [] { flushOfflineQueue(); });
}

bool Share::connected() {
  kit::Ref<Reachability> internet = Reachability::reachabilityForInternetConnection();
  // When no reachability object can be made, the device counts as offline.
  return internet && internet->currentReachabilityStatus() != NetworkStatusNotReachable;
}

// ---- Offline queue

std::string Share::offlineQueuePath() {
  const std::string path = kit::Paths::dataRoot() + "/" + kOfflineQueueFolder;
  // Each path helper creates the folder when it is missing.
  if (!kit::FileManager::isDirectory(path)) kit::FileManager::createDirectory(path, true);
  return path;
}

std::string Share::offlineQueueListPath() { return offlineQueuePath() + "/" + kOfflineQueueListFile; }

std::string Share::offlineQueueJournalPath() { return offlineQueueListPath() + ".journal"; }

// A uid becomes a file name in the queue folder. Allowing only letters, digits, '-', '_' and '.',
// up to 200 characters with no leading dot, keeps it one plain name with no slash and rules out
// "." and "..".
bool Share::isSafeUid(const std::string& uid) {
  if (uid.empty() || uid.size() > 200 || uid[0] == '.') return false;
  for (char c : uid) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Reads the list file and then applies the journal. Returns null when neither the file nor the
// journal exists, or when an unreadable list cannot be moved aside.
kit::Ref<kit::MutableArray> Share::getOfflineQueueList() {
  const std::string path = offlineQueueListPath();
  const Journal journal = readJournal();
  kit::Ref<kit::MutableArray> list;
  if (kit::FileManager::fileExists(path)) {
    kit::Ref<kit::Object> read = kit::PropertyList::readFromFile(path, kit::PropertyList::Options::MutableContainers);
    if (auto* array = kit::cast<kit::Array>(read)) {
      // The reader may still hand back an immutable array, which is then copied mutable.
      list = kit::cast<kit::MutableArray>(array) ? kit::Ref<kit::MutableArray>(kit::cast<kit::MutableArray>(array))
                                                 : kit::Ref<kit::MutableArray>(kit::cast<kit::MutableArray>(array->mutableCopy()));
    } else {
      // Keep what could not be read for a person to look at; the queue starts anew.
      const std::string aside = setAsideName(path);
      if (!kit::FileManager::moveItem(path, aside)) {
        std::fprintf(stderr, "Sharing: could not set the unreadable offline queue aside\n");
        return nullptr;
      }
      // The blobs it names go beside it (which they are cannot be read, so all
      // that are not being replayed nor queued since), where the orphan sweep
      // leaves them alone.
      const std::string blobsAside = aside + ".blobs";
      // Entries the journal added since still own their blobs, so those blobs stay.
      const std::set<std::string> queuedSince = addedUids(journal);
      if (auto names = kit::FileManager::contentsOfDirectory(offlineQueuePath())) {
        Share* self = currentHelper();
        for (const std::string& name : *names) {
          // Skips the list, journal and set-aside files, which all start with the list file name.
          // Also skips names that are not uids and blobs being replayed or queued since.
          if (name.rfind(kOfflineQueueListFile, 0) == 0 || !isSafeUid(name) || self->replaying_.count(name) ||
              queuedSince.count(name))
            continue;
          if (!kit::FileManager::isDirectory(blobsAside)) kit::FileManager::createDirectory(blobsAside, true);
          if (!kit::FileManager::moveItem(blobPath(name), blobsAside + "/" + name))
            std::fprintf(stderr, "Sharing: could not set a blob of the unreadable offline queue aside\n");
        }
      }
    }
  }
  if (!journal.present) return list;
  // A journal without a list file is applied to an empty list.
  if (!list) list = kit::MutableArray::array();
  applyJournal(*list, journal);
  if (journal.damaged) {
    // What could be read goes into the list file; the journal is kept for a
    // person to look at, and appending starts on a clean one.
    const std::string journalPath = offlineQueueJournalPath();
    if (!kit::PropertyList::writeToFile(list.get(), path, 0600) &&
        !kit::FileManager::moveItem(journalPath, setAsideName(journalPath)))
      std::fprintf(stderr, "Sharing: could not set the damaged offline queue journal aside\n");
  }
  return list;
}

bool Share::saveOfflineQueueList(const kit::Array* list) {
  if (!list || kit::PropertyList::writeToFile(list, offlineQueueListPath(), 0600)) return false;
  // Should the journal stay, applying it again changes nothing but entries
  // this list left out.
  const std::string journal = offlineQueueJournalPath();
  if (kit::FileManager::fileExists(journal)) kit::FileManager::removeItem(journal);
  return true;
}

bool Share::appendToJournal(const kit::Dictionary* record) {
  if (!journalChecked_) {
    // A damaged journal (a crash while appending) is cleared first, else what
    // is appended would be unreadable behind the damage.
    if (readJournal().damaged) getOfflineQueueList();
    journalChecked_ = true;
  }
  const std::string bytes = journalRecordBytes(record);
  if (bytes.empty()) return false;
  // O_APPEND adds each record at the end. O_NOFOLLOW refuses a symlink at the journal path, and
  // the fstat test below refuses anything but a regular file.
  const int fd = ::open(offlineQueueJournalPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat before {};
  bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  if (ok && !(kit::FileManager::writeAll(fd, bytes) && ::fdatasync(fd) == 0)) {
    // Not a torn record left behind for the next reader.
    if (::ftruncate(fd, before.st_size) != 0) journalChecked_ = false;
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool Share::addToOfflineQueue(ShareItem* item, const std::string& sharerId) {
  if (!item || !ShareConfiguration::boolValue("allowOffline")) return false;
  const long long seconds =
      static_cast<long long>(kit::Clock::now() + kit::Clock::kReferenceDateOffset1970);
  // The uid is sharerId-type-seconds-random. The random part is a signed 32-bit value and may
  // bring its own '-'. A sharer id with other characters fails isSafeUid, so its share is not
  // queued.
  const std::string uid = kit::format("%@-%i-%lld-%i", sharerId, static_cast<int>(item->shareType()), seconds,
                                      static_cast<int32_t>(kit::SecureRandom::uint32()));
  if (!isSafeUid(uid)) return false;

  kit::Ref<kit::Data> blob;
  // Images are kept as full-quality JPEG and files as their data; other types have no blob.
  if (item->shareType() == ShareShareTypeImage && item->image())
    blob = item->image()->jpegData(1.0);
  else if (item->shareType() == ShareShareTypeFile)
    blob = item->data();
  // The blob is written before the journal add, so a journaled entry does not name a blob that was
  // never written. If the journal add fails, the blob is removed.
  if (blob && !kit::FileManager::writeFile(blobPath(uid), blob->view(), nullptr, 0600)) return false;

  kit::Ref<kit::Dictionary> entry(new kit::Dictionary(
      {{"item", item->dictionaryRepresentation()}, {"sharer", kit::str(sharerId)}, {"uid", kit::str(uid)}}));
  if (!currentHelper()->appendToJournal(kit::Ref<kit::Dictionary>(new kit::Dictionary({{"add", entry}})).get())) {
    if (blob) kit::FileManager::removeItem(blobPath(uid));
    return false;
  }
  return true;
}

void Share::flushOfflineQueue() {
  // Stops when background work is stopping, when the folder was never made, or when offline.
  if (kit::BackgroundWork::stopping()) return;
  // Nothing was ever queued: don't even make the folder.
  if (!kit::FileManager::isDirectory(kit::Paths::dataRoot() + "/" + kOfflineQueueFolder)) return;
  if (!connected()) return;
  Share* self = currentHelper();
  kit::Ref<kit::MutableArray> list = getOfflineQueueList();
  if (!list) list = kit::MutableArray::array();

  // Entries that cannot be replayed here leave the list with their blobs.
  auto kept = kit::MutableArray::array();
  std::set<std::string> uids;
  bool dropped = false;
  for (kit::Object* entry : *list) {
    auto* d = kit::cast<kit::Dictionary>(entry);
    const std::string uid = entryUid(entry);
    auto* sharer = d ? kit::cast<kit::String>(d->objectForKey("sharer")) : nullptr;
    kit::Ref<ShareItem> item = d ? ShareItem::itemFromDictionary(kit::cast<kit::Dictionary>(d->objectForKey("item")))
                                 : nullptr;
    // An entry stays only if its uid is valid and unique in this pass, its item rebuilds, and its
    // sharer names an existing ShareSharer subclass. Any other entry is dropped, and its blob goes
    // in the sweep below.
    const bool usable = isSafeUid(uid) && !uids.count(uid) && sharer && item &&
                        kit::ClassRegistry::shared().isSubclassOf(sharer->str(), "ShareSharer") &&
                        kit::ClassRegistry::shared().classExists(sharer->str());
    if (!usable) {
      dropped = true;
      continue;
    }
    uids.insert(uid);
    kept->addObject(kit::Ref<kit::Object>(entry));
    // Entries already replaying, or whose service is waiting, stay in the list without starting.
    if (self->replaying_.count(uid) || offlineServiceWaits(sharer->str())) continue;
    if (!self->offlineQueue_) {
      self->offlineQueue_ = kit::make<kit::OperationQueue>();
      // One at a time, so that shares reach a service in the order they were made.
      self->offlineQueue_->setMaxConcurrentOperationCount(1);
      self->offlineQueue_->setName("ShareOfflineQueue");
    }
    // Marking the uid stops later flushes from starting it twice and keeps getOfflineQueueList
    // from setting its blob aside. offlineReplayEnded clears the mark.
    self->replaying_.insert(uid);
    auto op = kit::make<ShareOfflineSharer>(item, sharer->str(), uid);
    self->offlineQueue_->addOperation(op.get());
  }
  // The list is rewritten only when something was dropped or a journal exists to fold in.
  if (dropped || kit::FileManager::fileExists(offlineQueueJournalPath())) saveOfflineQueueList(kept.get());
  self->scheduleOfflineFlush();

  // A blob whose entry is gone (a crash between the two writes, a dropped
  // entry) is removed; the list file and what was set aside stay.
  if (auto names = kit::FileManager::contentsOfDirectory(offlineQueuePath())) {
    for (const std::string& name : *names) {
      // Skips list-prefixed names, which include everything set aside, as well as live uids and
      // names that are not uids.
      if (name.rfind(kOfflineQueueListFile, 0) == 0 || uids.count(name) || !isSafeUid(name)) continue;
      kit::FileManager::removeItem(blobPath(name));
    }
  }
}

void Share::stopOfflineReplays(double seconds) {
  // Acts only when an instance exists. It cancels the replays and pumps the main run loop for up
  // to the given seconds until they finish.
  Share* self = instance().get();
  kit::Ref<kit::OperationQueue> queue = self ? self->offlineQueue_ : nullptr;
  if (!queue) return;
  queue->cancelAllOperations();
  kit::RunLoop::main().runUntil([&queue] { return queue->operationCount() == 0; }, seconds);
}

void Share::offlineReplayEnded(const std::string& uid, OfflineReplayOutcome outcome, const kit::Error* error,
                               const std::string& sharerId) {
  Share* self = currentHelper();
  self->replaying_.erase(uid);
  // A sent share clears its service's failure count, so the next back-off starts from
  // kFirstOfflineBackOff.
  if (outcome == OfflineReplayOutcome::Sent) self->serviceWaits_[sharerId].failures = 0;
  if (outcome == OfflineReplayOutcome::FailedForNow) {
    backOffService(sharerId, error);
    // Per-share failures from too-many-requests answers are not counted. The alert fires only when
    // the count reaches kMaximumReplayFailures exactly, so it fires once.
    if (!ShareOfflineSharer::isTooManyRequests(error) && ++self->replayFailures_[uid] == kMaximumReplayFailures) {
      // The share keeps failing without an answer that ends it: it stays
      // queued and is tried again after its service's wait, and the person
      // hears of it once.
      ShareSharerDelegate::alertFailure(error);
    }
  }
  // Only Sent and FailedForGood leave the queue; any other outcome keeps the entry for a later
  // flush.
  if (outcome != OfflineReplayOutcome::Sent && outcome != OfflineReplayOutcome::FailedForGood) return;
  self->replayFailures_.erase(uid);
  if (!isSafeUid(uid)) return;
  // Should the removal not be written, the entry stays and its blob with it.
  if (!self->appendToJournal(kit::Ref<kit::Dictionary>(new kit::Dictionary({{"remove", kit::str(uid)}})).get())) return;
  kit::FileManager::removeItem(blobPath(uid));
}

void Share::flushOfflineQueueWhenConnected() {
  Share* self = currentHelper();
  // One reachability observer per helper, so repeat calls do nothing. Each change that finds the
  // device connected starts a flush.
  if (self->connectivity_) return;
  self->connectivity_ = Reachability::reachabilityForInternetConnection();
  if (!self->connectivity_) return;
  self->connectivityToken_ = kit::NotificationCenter::defaultCenter().addObserver(
      kReachabilityChangedNotification, self->connectivity_.get(), [](const kit::Notification&) {
        if (connected()) flushOfflineQueue();
      });
  self->connectivity_->startNotifier();
}

// ---- Presentation

void Share::assertionFailure(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

kit::ViewController* Share::getTopViewController(kit::ViewController* from) {
  kit::ViewController* top = from;
  while (top && top->modalViewController()) top = top->modalViewController();
  return top;
}

kit::ViewController* Share::rootViewForCustomUIDisplay() { return getTopViewController(getCurrentRootViewController()); }

// Tries, in order, the root set by setRootViewController, then the key window if it is at normal
// level (otherwise the first normal-level window). In that window it tries the controller owning
// the first subview, then the window's root controller, and gives null with a message when none is
// found.
kit::ViewController* Share::getCurrentRootViewController() {
  if (rootViewController_) return rootViewController_;
  kit::Application* app = kit::Application::sharedApplication();
  kit::Window* window = app->keyWindow();
  if (!window || window->windowLevel() != kit::Window::kLevelNormal) {
    window = nullptr;
    for (const auto& w : app->windows())
      if (w->windowLevel() == kit::Window::kLevelNormal) {
        window = w.get();
        break;
      }
  }
  if (window) {
    const auto& subviews = window->subviews();
    if (!subviews.empty())
      if (auto* vc = dynamic_cast<kit::ViewController*>(subviews.front()->nextResponder())) return vc;
    if (window->rootViewController()) return window->rootViewController();
  }
  assertionFailure(
      "Sharing: Could not find a root view controller.  You can assign one manually by calling "
      "[[Share currentHelper] setRootViewController:YOURROOTVIEWCONTROLLER].");
  return nullptr;
}

void Share::showViewController(kit::ViewController* controller) {
  if (!controller) return;
  // Holds the controller, since it may be parked in pendingView_ or wrapped before it is shown.
  kit::Ref<kit::ViewController> keep(controller);
  currentRootViewController_ = getCurrentRootViewController();
  kit::ViewController* top = getTopViewController(currentRootViewController_);
  if (!top) {
    assertionFailure("Sharing: There is no view controller to display from");
    return;
  }

  // Only one share screen is shown at a time. While one is up and can be dismissed, the new one
  // waits in pendingView_, a single dismissal starts, and viewWasDismissed later shows the waiting
  // screen.
  if (currentView_) {
    kit::ViewController* dismisser = currentView_->parentViewController();
    if (!dismisser) dismisser = currentView_->presentingViewController();
    if (dismisser) {
      pendingView_ = keep;
      if (!isDismissingView_) {
        isDismissingView_ = true;
        dismissCurrentFrom(dismisser, true, false);
      }
      return;
    }
    // The old screen is no longer shown anywhere (its dismissal is still
    // finishing): present the new one at once. That dismissal's completion no
    // longer concerns the new screen, which must be free to go in its turn.
    currentView_ = nullptr;
    isDismissingView_ = false;
    top = getTopViewController(currentRootViewController_);
  }

  // A controller that is not a navigation controller is wrapped in one, with its toolbar shown.
  kit::Ref<kit::NavigationController> nav(dynamic_cast<kit::NavigationController*>(controller));
  if (!nav) {
    nav = kit::NavigationController::withRootViewController(controller);
    nav->setToolbarHidden(false);
  }
  nav->setModalPresentationStyle(modalPresentationStyle());
  nav->setModalTransitionStyle(modalTransitionStyle());
  nav->navigationBar()->setBarStyle(barStyle());
  nav->toolbar()->setBarStyle(barStyle());
  kit::Ref<kit::Object> tint = ShareConfiguration::sharedInstance()->configurationValue("barTintForView:", controller);
  // The bar tint comes from configuration for each controller and applies only when it is a
  // ShareColor.
  if (auto* color = kit::cast<ShareColor>(tint)) nav->navigationBar()->setTintColor(color->color());

  top->presentModalViewController(nav.get(), true);
  currentView_ = nav;
  pendingView_ = nullptr;
}

void Share::hideCurrentViewControllerAnimated(bool animated) {
  if (isDismissingView_ || !currentView_) return;
  kit::ViewController* dismisser = currentView_->parentViewController();
  // The finished notification is announced only for a screen dismissed by its presenter rather
  // than by a parent.
  const bool announce = !dismisser;
  if (!dismisser) dismisser = currentView_->presentingViewController();
  // A screen with neither parent nor presenter is simply forgotten.
  if (!dismisser) {
    currentView_ = nullptr;
    return;
  }
  isDismissingView_ = true;
  dismissCurrentFrom(dismisser, animated, announce);
}

void Share::dismissCurrentFrom(kit::ViewController* dismisser, bool animated, bool announce) {
  kit::Ref<kit::ViewController> dismissed = currentView_;
  // The completion moves to the main run loop, posts when asked, and calls viewWasDismissed only
  // while the same screen is still current, so a screen that already reported its own
  // disappearance is not cleared twice.
  dismisser->dismissViewControllerAnimated(animated, [dismissed, announce] {
    kit::RunLoop::main().perform([dismissed, announce] {
      if (announce) kit::NotificationCenter::defaultCenter().postNotification(kHideCurrentViewFinishedNotification);
      // A screen that doesn't report its own disappearance (a plain screen
      // wrapped here) is done now.
      Share* self = currentHelper();
      if (self->currentView_ == dismissed) self->viewWasDismissed();
    });
  });
}

void Share::viewWasDismissed() {
  isDismissingView_ = false;
  currentView_ = nullptr;
  currentRootViewController_ = nullptr;
  // A waiting screen is shown after 0.02 seconds, replacing any show scheduled earlier.
  if (pendingView_) {
    kit::RunLoop::main().cancelPreviousPerformRequests(this, "showPendingView", nullptr);
    kit::RunLoop::main().performAfterDelay(this, "showPendingView", nullptr, 0.02, [] {
      currentHelper()->showPendingView();
    });
  }
}

void Share::screenDisappeared(kit::ViewController& screen) {
  // Screens hidden only along with their window are ignored. So are screens that are neither the
  // current one nor inside its navigation controller.
  if (screen.isHiddenOnlyWithItsWindow()) return;
  kit::ViewController* current = currentView_.get();
  if (current && current != &screen && current != screen.navigationController()) return;
  viewWasDismissed();
}

void Share::showPendingView() {
  if (!pendingView_) return;
  // Holds the pending screen because showViewController clears pendingView_ once it presents.
  kit::Ref<kit::ViewController> pending = pendingView_;
  showViewController(pending.get());
}

}  // namespace tolva
