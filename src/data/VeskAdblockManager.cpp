/*
 * Keeps the ad-block filter list as mutable entry dictionaries and turns it into immutable
 * snapshots that checks on any thread read without touching the list. load takes the stored array
 * from user defaults or, failing that, parses the bundled default text. rebuildPredicates gives
 * each entry with a pattern an AdblockPredicate that keeps the former counter, and publishFilters
 * gathers the enabled entries' predicates into a snapshot stamped with a new generation. Checks
 * reach that snapshot through a per-thread cache keyed on the generation and count hits on the
 * predicates; foldHits moves those counts into the entries' "hitcount" before the list is read,
 * stored or sorted.
 */
#include "data/VeskAdblockManager.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/VeskMiscObject.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/WebContentFilter.h"

namespace tolva {
namespace {

constexpr const char* kFilter = "filter";
constexpr const char* kDisabled = "disabled";
constexpr const char* kHitcount = "hitcount";
// Holds a live AdblockPredicate object, not a property-list value; store strips it before anything
// reaches user defaults.
constexpr const char* kPredicate = "predicate";

// Snapshot generations are unique in the process, so a thread's cached
// snapshot can never be mistaken for another manager's.
std::atomic<uint64_t> gGenerations{0};
// Set once in sharedInstance, so existingInstance can reach the manager without creating it.
std::atomic<VeskAdblockManager*> gInstance{nullptr};

// True for an empty line or one of spaces and tabs only; filtersFromText strips a trailing CR
// before asking.
bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

VeskAdblockManager* VeskAdblockManager::sharedInstance() {
  // A function-local static, so the lambda runs once even when several threads ask first.
  static VeskAdblockManager* instance = [] {
    auto* m = new VeskAdblockManager();
    m->retain();  // kept for the life of the process
    // Registered before publishFilters on the last step, so that call's existingInstance() == this
    // test holds and the first list reaches the web views. The constructor's own publish ran
    // before this and skipped them.
    gInstance.store(m, std::memory_order_release);
    // Requests the web views refused themselves count like any other check,
    // on the entry they name: the URL is not matched again.
    kit::WebContentFilter::setBlockedHandler(
        [](const std::string&, const std::string& pattern) { sharedInstance()->countBlocked(pattern); });
    // The token lives in switchObserver_ for as long as the manager, which is the life of the
    // process.
    m->switchObserver_ = kit::NotificationCenter::defaultCenter().addObserver(
        VeskMiscObject::kAdblockSwitchedNotification, nullptr, [](const kit::Notification& n) {
          // Tests' own app-state objects switch nothing the web views see.
          if (n.object() == VeskMiscObject::existingInstance()) adblockSwitched();
        });
    m->publishFilters();
    return m;
  }();
  return instance;
}

// 0 also when the key holds no Number, so an entry without "disabled" counts as enabled and one
// without "hitcount" as never hit.
long VeskAdblockManager::integerOf(const kit::Dictionary& entry, const char* key) {
  auto* n = entry.get<kit::Number>(key);
  return n ? n->integerValue() : 0;
}

VeskAdblockManager* VeskAdblockManager::existingInstance() { return gInstance.load(std::memory_order_acquire); }

VeskAdblockManager::VeskAdblockManager() { load(); }

void VeskAdblockManager::load() {
  kit::UserDefaults& defaults = kit::UserDefaults::standardUserDefaults();
  kit::Ref<kit::Object> stored = defaults.objectForKey(kFilterKey);
  std::printf("arr : %s\n", stored ? stored->description().c_str() : "(null)");
  kit::Ref<kit::MutableArray> list;
  // A stored array wins even when it is empty. Entries are copied mutable because
  // rebuildPredicates and foldHits write into them.
  if (auto* array = kit::cast<kit::Array>(stored.get())) {
    list = kit::MutableArray::array();
    for (kit::Object* item : *array) {
      auto* entry = kit::cast<kit::Dictionary>(item);
      if (!entry) continue;  // not an entry: nothing could match it
      list->addObject(kit::Ref<kit::Object>(entry->mutableCopy()));
    }
  } else {
    // Only when nothing, or no array, is stored under the key.
    list = defaultFilters();
  }
  filters_ = list;
  rebuildPredicates();
}

// Counts still waiting on the old predicates are not folded in: the old entries are replaced
// whole.
void VeskAdblockManager::resetForTesting() { load(); }

kit::Ref<kit::MutableArray> VeskAdblockManager::filtersFromText(std::string_view text) {
  kit::Ref<kit::MutableArray> list = kit::MutableArray::array();
  size_t start = 0;
  // The loop runs once past the last newline: "a\nb" gives lines "a" and "b", and "a\n" gives "a"
  // and then an empty line that isBlank drops.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBlank(line)) {
      auto entry = kit::MutableDictionary::dictionary();
      entry->setObject(kit::str(std::string(line)), kFilter);
      entry->setObject(kit::Number::numberWithInt(0), kDisabled);
      list->addObject(entry);
    }
    // When end was set to the text's size, start goes past it and the loop ends.
    start = end + 1;
  }
  return list;
}

kit::Ref<kit::MutableArray> VeskAdblockManager::defaultFilters() {
  kit::Ref<kit::String> text =
      kit::Bundle::mainBundle()->textOfResource(kDefaultListResource, "txt", kit::Bundle::TextEncoding::UTF8);
  // A missing or unreadable resource gives an empty list, not a failure.
  return text ? filtersFromText(text->str()) : kit::MutableArray::array();
}

// Entries without a predicate (empty pattern, or never rebuilt) are skipped. Example: hitcount 3
// and a predicate that counted 2 since the last fold give hitcount 5.
void VeskAdblockManager::foldHits() {
  if (!filters_) return;
  for (kit::Object* item : *filters_) {
    auto* entry = kit::cast<kit::MutableDictionary>(item);
    auto* predicate = entry ? entry->get<AdblockPredicate>(kPredicate) : nullptr;
    if (!predicate) continue;
    if (long hits = predicate->takeHits())
      entry->setObject(kit::Number::numberWithInteger(integerOf(*entry, kHitcount) + hits), kHitcount);
  }
}

kit::MutableArray* VeskAdblockManager::filters() {
  foldHits();
  return filters_.get();
}

// Hits are folded into the old list before it is let go. The new list is published without a
// rebuild, so its entries match only if they already carry predicates.
void VeskAdblockManager::setFilters(kit::Ref<kit::MutableArray> filters) {
  foldHits();
  filters_ = std::move(filters);
  publishFilters();
}

// Callers make sure filters_ is set. Flushing calls synchronize on the defaults.
void VeskAdblockManager::store(bool flush) {
  foldHits();
  kit::Ref<kit::MutableArray> plain = kit::MutableArray::array();
  for (kit::Object* item : *filters_) {
    auto* entry = kit::cast<kit::Dictionary>(item);
    if (!entry) continue;
    kit::Ref<kit::MutableDictionary> copy(kit::cast<kit::MutableDictionary>(entry->mutableCopy()));
    copy->removeObjectForKey(kPredicate);
    plain->addObject(copy);
  }
  kit::UserDefaults& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setObject(plain.get(), kFilterKey);
  if (flush) defaults.synchronize();
}

void VeskAdblockManager::saveState() {
  if (!filters_) return;
  store(true);
  // After storing, so edited patterns match from here on.
  rebuildPredicates();
}

void VeskAdblockManager::sortWithHitCount() {
  if (!filters_) return;
  foldHits();
  std::vector<kit::Ref<kit::Object>> entries = filters_->toVector();
  // Descending and stable: counts [2, 5, 2] become [5, 2, 2], the two 2s in their old order.
  // Non-dictionary items count as 0.
  std::stable_sort(entries.begin(), entries.end(), [](const kit::Ref<kit::Object>& a, const kit::Ref<kit::Object>& b) {
    auto* x = kit::cast<kit::Dictionary>(a.get());
    auto* y = kit::cast<kit::Dictionary>(b.get());
    return (x ? integerOf(*x, kHitcount) : 0) > (y ? integerOf(*y, kHitcount) : 0);
  });
  kit::Ref<kit::MutableArray> sorted = kit::MutableArray::array();
  for (auto& e : entries) sorted->addObject(e);
  filters_ = sorted;
  store(false);
  // Published because the order decides which entry matches first and gets the hit.
  publishFilters();
}

void VeskAdblockManager::revertToDefault() {
  // Default entries carry no predicates, so every counter and hit count is gone.
  filters_ = defaultFilters();
  store(false);
  rebuildPredicates();
}

void VeskAdblockManager::rebuildPredicates() {
  if (filters_) {
    for (kit::Object* item : *filters_) {
      auto* entry = kit::cast<kit::MutableDictionary>(item);
      auto* pattern = entry ? entry->get<kit::String>(kFilter) : nullptr;
      if (!pattern || pattern->str().empty()) continue;
      auto* former = entry->get<AdblockPredicate>(kPredicate);
      // Passing the former counter keeps hits not yet folded across the rebuild.
      entry->setObject(kit::make<AdblockPredicate>(pattern->str(), former ? former->counter() : nullptr), kPredicate);
    }
  }
  publishFilters();
}

void VeskAdblockManager::publishFilters() {
  std::vector<kit::Ref<AdblockPredicate>> live;
  if (filters_) {
    for (kit::Object* item : *filters_) {
      auto* entry = kit::cast<kit::Dictionary>(item);
      // Any non-zero "disabled" leaves the entry out of the snapshot.
      if (!entry || integerOf(*entry, kDisabled) != 0) continue;
      if (auto* predicate = entry->get<AdblockPredicate>(kPredicate)) live.emplace_back(predicate);
    }
  }
  // The pre-increment makes the first generation 1, never the 0 a thread's empty cache starts
  // with.
  auto next = std::make_shared<const AdblockFilterSnapshot>(std::move(live), ++gGenerations);
  {
    std::lock_guard<std::mutex> g(snapshotMutex_);
    snapshot_ = next;
    // Written under the same lock as snapshot_, so a reader that sees the new generation also
    // fetches the new snapshot.
    generation_.store(next->generation(), std::memory_order_release);
  }
  // Only the registered shared manager updates the web views; during construction it is not
  // registered yet.
  if (existingInstance() == this) adblockSwitched();
}

void VeskAdblockManager::adblockSwitched() {
  VeskAdblockManager* manager = existingInstance();
  if (!manager) return;
  std::vector<std::string> patterns;
  VeskMiscObject* misc = VeskMiscObject::existingInstance();
  // With the switch off, or with no app-state object, the list stays empty, which clears the web
  // views' patterns.
  if (misc && misc->opt_adblock()) patterns = manager->snapshot()->patterns().patterns();
  kit::WebContentFilter::setBlockedURLPatterns(std::move(patterns));
}

std::shared_ptr<const AdblockFilterSnapshot> VeskAdblockManager::snapshot() const {
  std::lock_guard<std::mutex> g(snapshotMutex_);
  return snapshot_;
}

// The returned reference points into this thread's cache and stays valid until the thread calls
// again.
const std::shared_ptr<const AdblockFilterSnapshot>& VeskAdblockManager::currentSnapshot() const {
  // Each thread keeps the snapshot it last used and takes the lock only when
  // a newer one was published, so checks on many threads share no written
  // memory.
  struct Cached {
    uint64_t generation = 0;
    std::shared_ptr<const AdblockFilterSnapshot> snapshot;
  };
  thread_local Cached cached;
  if (cached.generation != generation_.load(std::memory_order_acquire) || !cached.snapshot) {
    cached.snapshot = snapshot();
    // Taken from the snapshot actually fetched, so the pair stays consistent even if another
    // publish came between the load and the lock.
    cached.generation = cached.snapshot->generation();
  }
  return cached.snapshot;
}

void VeskAdblockManager::countBlocked(std::string_view pattern) {
  // The list may have changed since the web view had it: an entry no longer
  // enabled counts nothing.
  if (AdblockPredicate* hit = currentSnapshot()->firstWithPattern(pattern)) hit->countHit();
}

bool VeskAdblockManager::checkWithFilter(std::string_view url, std::shared_ptr<const AdblockFilterSnapshot>* used) {
  const std::shared_ptr<const AdblockFilterSnapshot>& snapshot = currentSnapshot();
  if (used) *used = snapshot;
  // Only the first matching entry is counted, even when later entries would match too.
  AdblockPredicate* hit = snapshot->firstMatch(url);
  if (!hit) return false;
  hit->countHit();
  return true;
}

}  // namespace tolva
