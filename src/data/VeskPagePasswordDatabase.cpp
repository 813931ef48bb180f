/*
 * Keeps each site's saved login in two user-defaults dictionaries and in the keychain. The entry
 * table holds a form's non-password fields, the status table holds the answer to the save
 * question, and the password itself is stored in the keychain with the site as its account. db()
 * and status_db() load their table under loadLock_ on first use. The methods that change a table
 * edit it in memory, then write the whole table back through storeEntries or storeStatus. Site
 * keys come from siteOf; savedSiteFor and saveOptionFor also look up bare-host keys.
 */
#include "data/VeskPagePasswordDatabase.h"

#include <algorithm>
#include <cstdio>

#include "data/KeychainUtils.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/KeychainStatus.h"
#include "kit/ui/Application.h"
#include "settings/PrefSettingsNotification.h"

namespace tolva {
namespace {

// Whether the browser offers to save logins; shared by every store.
bool gOptSavePassword = true;

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

// The keychain's reason, never the password.
void report(const char* what, const std::string& site, const kit::Error* error) {
  // A null error is reported as code 0.
  long code = error ? error->code() : 0;
  // The two KeychainUtils codes get their own wording; any other code is read as a keychain status
  // and described by kit.
  std::string why = code == KeychainUtils::kMissingArgument ? "the form has no password field"
                    : code == KeychainUtils::kNoPasswordData
                        ? "the keychain item holds no password"
                        : kit::keychainStatusDescription(static_cast<kit::KeychainStatus>(code));
  std::fprintf(stderr, "Tolva: %s for %s failed: %s (%ld)\n", what, site.c_str(), why.c_str(), code);
}

}  // namespace

VeskPagePasswordDatabase* VeskPagePasswordDatabase::sharedInstance() {
  // A function-local static is initialised once, even when first called from several threads at
  // the same time.
  static VeskPagePasswordDatabase* instance = [] {
    auto* store = new VeskPagePasswordDatabase();
    store->retain();  // kept for the life of the process
    return store;
  }();
  return instance;
}

VeskPagePasswordDatabase::VeskPagePasswordDatabase() {
  auto& center = kit::NotificationCenter::defaultCenter();
  // Captures this; the shared instance is retained for the whole process, so the callback cannot
  // outlive it.
  auto reread = [this](const kit::Notification&) { _settingsChanged(); };
  observers_.push_back(center.addObserver(kAppSettingChanged, nullptr, reread));
  observers_.push_back(center.addObserver(kit::Application::kDidBecomeActiveNotification, nullptr, reread));
}

VeskPagePasswordDatabase::~VeskPagePasswordDatabase() { observers_.clear(); }

bool VeskPagePasswordDatabase::opt_save_password() const { return gOptSavePassword; }

void VeskPagePasswordDatabase::_settingsChanged() {
  kit::UserDefaults::resetStandardUserDefaults();
  // When the key was never written, the flag keeps its current value, which starts as true.
  if (defaults().exists("opt_save_password")) gOptSavePassword = defaults().boolForKey("opt_save_password");
}

// ---- Tables

kit::Ref<kit::MutableDictionary> VeskPagePasswordDatabase::loadTable(const char* key, bool resetShownQuestions) {
  // Starts empty; when nothing is stored, this empty table is written at once, so the key exists
  // from then on.
  kit::Ref<kit::MutableDictionary> table = kit::MutableDictionary::dictionary();
  kit::Ref<kit::Dictionary> stored = defaults().dictionaryForKey(key);
  if (!stored) {
    defaults().setDictionary(table.get(), key);
    return table;
  }
  stored->enumerate([&](kit::Object* k, kit::Object* value, bool&) {
    // Mutable containers; leaves are kept as they are.
    kit::Ref<kit::Object> copy(value);
    if (kit::cast<kit::Dictionary>(value) || kit::cast<kit::Array>(value)) copy = value->mutableCopy();
    // A question left unanswered by an earlier run counts as not asked.
    if (resetShownQuestions) {
      auto* n = kit::cast<kit::Number>(value);
      // Only status_db passes true. The rewritten answer stays in memory until the next
      // storeStatus writes the table back.
      if (n && n->integerValue() == kPagePasswordQuestionShown) copy = kit::Number::numberWithInteger(kPagePasswordAsk);
    }
    table->setObject(copy, kit::Ref<kit::Object>(k));
  });
  return table;
}

kit::MutableDictionary* VeskPagePasswordDatabase::db() {
  // The lock covers only the first load, and the swap done in setDb and setStatus_db; callers use
  // the returned table after the lock is released.
  std::lock_guard<std::mutex> g(loadLock_);
  if (!db_) db_ = loadTable(kPasswordsKey, false);
  return db_.get();
}

kit::MutableDictionary* VeskPagePasswordDatabase::status_db() {
  std::lock_guard<std::mutex> g(loadLock_);
  if (!status_db_) status_db_ = loadTable(kStatusKey, true);
  return status_db_.get();
}

// Setting null makes the next db() read the table from user defaults again, which is what
// resetForTesting relies on.
void VeskPagePasswordDatabase::setDb(kit::MutableDictionary* table) {
  std::lock_guard<std::mutex> g(loadLock_);
  db_ = table;
}

void VeskPagePasswordDatabase::setStatus_db(kit::MutableDictionary* table) {
  std::lock_guard<std::mutex> g(loadLock_);
  status_db_ = table;
}

// Writes the whole status table, not just the changed key.
void VeskPagePasswordDatabase::storeStatus() { defaults().setDictionary(status_db(), kStatusKey); }

void VeskPagePasswordDatabase::storeEntries() { defaults().setDictionary(db(), kPasswordsKey); }

size_t VeskPagePasswordDatabase::count() { return db()->count(); }

// ---- Save options

std::string VeskPagePasswordDatabase::siteOf(const kit::URL& url) {
  const std::string scheme = url.lowercaseScheme();
  const std::string host = url.lowercaseHost();
  // An empty result means there is no site; every caller below treats "" that way.
  if ((scheme != "http" && scheme != "https") || host.empty()) return {};
  std::string site = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  const int defaultPort = scheme == "https" ? 443 : 80;
  if (url.port() && *url.port() != defaultPort) site += ":" + std::to_string(*url.port());
  return site;
}

namespace {

// The bare host an earlier version saved a login under, for a page on its
// scheme's default port; "" otherwise.
std::string legacySiteOf(const kit::URL& url) {
  if (VeskPagePasswordDatabase::siteOf(url).empty()) return {};
  const int defaultPort = url.schemeIs("https") ? 443 : 80;
  return url.port() && *url.port() != defaultPort ? std::string() : url.host();
}

}  // namespace

std::string VeskPagePasswordDatabase::savedSiteFor(const kit::URL& url) {
  const std::string site = siteOf(url);
  if (site.empty()) return {};
  // Keys are tried in order: the origin, then the bare host for a default-port page, then the bare
  // host whose stored "url" has the same origin.
  if (db()->objectForKey(site)) return site;
  const std::string legacy = legacySiteOf(url);
  if (!legacy.empty() && db()->objectForKey(legacy)) return legacy;
  // An HTTP login saved under the bare host names its page: it serves that page's origin too.
  auto* entry = db()->get<kit::Dictionary>(url.host());
  auto* saved = entry ? entry->get<kit::String>("url") : nullptr;
  kit::Ref<kit::URL> savedURL = saved ? kit::URL::URLWithString(saved->str()) : nullptr;
  return savedURL && siteOf(*savedURL) == site ? url.host() : std::string();
}

int VeskPagePasswordDatabase::saveOptionFor(const kit::URL& url) {
  const std::string legacy = legacySiteOf(url);
  // Only a "never" on the bare host overrides the origin's own answer; any other bare-host answer
  // is ignored.
  if (!legacy.empty() && getSaveOption(legacy) == kPagePasswordNeverAsk) return kPagePasswordNeverAsk;
  return getSaveOption(siteOf(url));
}

int VeskPagePasswordDatabase::getSaveOption(const std::string& site) {
  if (site.empty()) return kPagePasswordAsk;
  auto* n = status_db()->get<kit::Number>(site);
  // A stored number is cast to int as it is; a missing key or a non-number value counts as ask.
  return n ? static_cast<int>(n->integerValue()) : kPagePasswordAsk;
}

void VeskPagePasswordDatabase::setSaveOption(const std::string& site, int option) {
  if (site.empty()) return;
  status_db()->setObject(kit::Number::numberWithInteger(option), site);
  storeStatus();
}

kit::Ref<kit::Array> VeskPagePasswordDatabase::retrieveNeverAskURLs() {
  kit::Ref<kit::MutableArray> sites = kit::MutableArray::array();
  status_db()->enumerate([&](kit::Object* key, kit::Object* value, bool&) {
    auto* n = kit::cast<kit::Number>(value);
    if (n && n->integerValue() == kPagePasswordNeverAsk) sites->addObject(kit::Ref<kit::Object>(key));
  });
  // Returns null rather than an empty array.
  if (sites->count() == 0) return nullptr;
  return sites;
}

// ---- Entries

void VeskPagePasswordDatabase::updatePassword(const std::string& passwordKey, const kit::Dictionary* fields,
                                              const std::string& site,
                                              const std::vector<std::string>& otherPasswordKeys) {
  if (site.empty() || !fields) return;
  std::optional<std::string> password;
  // When the field is missing or is not a string, password stays empty and storeUsername is given
  // none.
  if (auto* value = fields->get<kit::String>(passwordKey)) password = value->str();

  kit::Ref<kit::Error> error;
  // The keychain is written first; the table is touched only after the keychain has accepted the
  // value.
  if (!KeychainUtils::storeUsername(site, password, std::string(kKeychainService), true, &error)) {
    report("Saving the password", site, error.get());
    return;
  }
  kit::Ref<kit::MutableDictionary> entry = kit::MutableDictionary::dictionary();
  entry->addEntriesFromDictionary(*fields);
  // Fields {user:"a", pw:"x", pw2:"y"} with passwordKey "pw" and other key "pw2" leave {user:"a",
  // password_key:"pw"}.
  entry->removeObjectForKey(passwordKey);
  for (const std::string& key : otherPasswordKeys) entry->removeObjectForKey(key);
  entry->setObject(kit::str(passwordKey), kPasswordKeyField);
  // Replaces any earlier entry for the site as a whole.
  db()->setObject(entry, site);
  storeEntries();
}

std::optional<std::string> VeskPagePasswordDatabase::retrieveIDCandidateFromSavedPassword(const std::string& site) {
  if (site.empty()) return std::nullopt;
  auto* entry = db()->get<kit::Dictionary>(site);
  if (!entry) return std::nullopt;
  std::optional<std::string> found;
  // Takes the first string pair that is not the marker. When several qualify, the dictionary's
  // enumeration order decides which one.
  entry->enumerate([&](kit::Object* key, kit::Object* value, bool& stop) {
    auto* k = kit::cast<kit::String>(key);
    auto* v = kit::cast<kit::String>(value);
    if (!k || !v || k->str() == kPasswordKeyField) return;
    found = v->str();
    stop = true;
  });
  return found;
}

std::optional<std::string> VeskPagePasswordDatabase::retrieveURLByIndex(size_t index) {
  kit::MutableDictionary* table = db();
  // Checked against count first so keys[index] stays in range; a key that is not a string answers
  // none.
  if (index >= table->count()) return std::nullopt;
  std::vector<kit::Ref<kit::Object>> keys = table->allKeys();
  auto* key = kit::cast<kit::String>(keys[index]);
  return key ? std::optional<std::string>(key->str()) : std::nullopt;
}

kit::Ref<kit::MutableDictionary> VeskPagePasswordDatabase::retrieveByURL(const std::string& site) {
  if (site.empty()) return nullptr;
  auto* entry = db()->get<kit::Dictionary>(site);
  if (!entry) return nullptr;
  kit::Ref<kit::MutableDictionary> fields = kit::MutableDictionary::dictionary();
  fields->addEntriesFromDictionary(*entry);
  auto* key = entry->get<kit::String>(kPasswordKeyField);
  // The password goes back under the field name the marker records. When the keychain returns
  // none, that field is simply absent.
  if (key && !key->empty()) {
    if (std::optional<std::string> password =
            KeychainUtils::getPasswordForUsername(site, std::string(kKeychainService)))
      fields->setObject(kit::str(*password), key->str());
  }
  // The marker is dropped so the result has the shape of the submitted form.
  fields->removeObjectForKey(kPasswordKeyField);
  return fields;
}

void VeskPagePasswordDatabase::deleteAllPasswords() {
  // Walk a copy: each delete changes the table.
  for (const kit::Ref<kit::Object>& key : db()->allKeys())
    if (auto* site = kit::cast<kit::String>(key)) deleteByURL(site->str());
}

void VeskPagePasswordDatabase::deleteByURL(const std::string& site) {
  if (site.empty() || !db()->objectForKey(site)) return;
  kit::Ref<kit::Error> error;
  // A keychain item that is already missing counts as deleted, so an entry whose password is gone
  // can still be removed.
  if (!KeychainUtils::deleteItemForUsername(site, std::string(kKeychainService), &error) &&
      !(error && error->code() == kit::kKeychainItemNotFound)) {
    report("Deleting the password", site, error.get());
    return;
  }
  // Both tables are changed in memory and then written back.
  status_db()->removeObjectForKey(site);
  db()->removeObjectForKey(site);
  storeStatus();
  storeEntries();
}

// ---- Tests

void VeskPagePasswordDatabase::setOptSavePasswordForTesting(bool on) { gOptSavePassword = on; }

void VeskPagePasswordDatabase::resetForTesting() {
  // The flag returns to its default, and both tables are dropped so they are read again.
  gOptSavePassword = true;
  setDb(nullptr);
  setStatus_db(nullptr);
}

}  // namespace tolva
