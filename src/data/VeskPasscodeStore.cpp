/*
 * Keeps the passcode-lock code in the keychain under one fixed service and account. passcode (and
 * through it isOn) and setPasscode first run moveOldPasscode, so a code found in user defaults is
 * carried into the keychain before anything else. removePasscode deletes the settings copy
 * outright instead of moving it. Failures are printed to stderr and returned to the caller.
 */
#include "data/VeskPasscodeStore.h"

#include <cstdio>

#include "data/KeychainUtils.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/KeychainStatus.h"

namespace tolva {
namespace {

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

std::string describe(const kit::Error* e) { return e ? e->localizedDescription() : "unknown error"; }

// Moves a code found in the settings into the keychain; one already in the
// keychain wins. Answers the code to use when the move failed.
std::optional<std::string> moveOldPasscode() {
  if (!defaults().exists(VeskPasscodeStore::kOldSettingsKey)) return std::nullopt;
  std::string old = defaults().stringForKey(VeskPasscodeStore::kOldSettingsKey);
  kit::Ref<kit::Error> error;
  // An empty stored value is not written to the keychain, but is still removed from the settings
  // below.
  if (!old.empty() &&
      !KeychainUtils::storeUsername(std::string(VeskPasscodeStore::kAccount), old,
                                    std::string(VeskPasscodeStore::kService), false, &error)) {
    std::fprintf(stderr, "Tolva: the passcode could not be moved into the keychain (%s); it stays in the "
                 "settings for now\n", describe(error.get()).c_str());
    // The settings key stays, so the next call tries the move again, and meanwhile the old code
    // keeps locking.
    return old;
  }
  defaults().removeObjectForKey(VeskPasscodeStore::kOldSettingsKey);
  defaults().synchronize();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> VeskPasscodeStore::passcode() {
  // A code that could not be moved is answered without reading the keychain.
  if (std::optional<std::string> unmoved = moveOldPasscode()) return unmoved;
  kit::Ref<kit::Error> error;
  std::optional<std::string> code =
      KeychainUtils::getPasswordForUsername(std::string(kAccount), std::string(kService), &error);
  if (!code && error)
    std::fprintf(stderr, "Tolva: the passcode could not be read from the keychain: %s\n", describe(error.get()).c_str());
  return code;
}

bool VeskPasscodeStore::isOn() {
  std::optional<std::string> code = passcode();
  // The length is counted by kit::String rather than by std::string's byte count.
  return code && kit::String(*code).length() == 4;
}

bool VeskPasscodeStore::setPasscode(const std::string& code) {
  // The move's result is ignored; the new code is then stored with overwrite set to true.
  moveOldPasscode();
  kit::Ref<kit::Error> error;
  if (KeychainUtils::storeUsername(std::string(kAccount), code, std::string(kService), true, &error)) return true;
  std::fprintf(stderr, "Tolva: the passcode could not be kept in the keychain: %s\n", describe(error.get()).c_str());
  return false;
}

bool VeskPasscodeStore::removePasscode() {
  if (defaults().exists(kOldSettingsKey)) {
    defaults().removeObjectForKey(kOldSettingsKey);
    defaults().synchronize();
  }
  kit::Ref<kit::Error> error;
  if (KeychainUtils::deleteItemForUsername(std::string(kAccount), std::string(kService), &error) ||
      (error && error->code() == kit::kKeychainItemNotFound))
    return true;
  std::fprintf(stderr, "Tolva: the passcode could not be removed from the keychain: %s\n",
               describe(error.get()).c_str());
  return false;
}

}  // namespace tolva
