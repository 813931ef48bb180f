/*
 * Builds OAuth tokens from a service's form-encoded reply or from user defaults, checks whether a
 * parsed token is fit to keep, and writes a token's key and secret back to user defaults. One
 * helper names the stored entries, so reading and writing use the same names. The session handle
 * is parsed and checked but not stored here.
 */
#include "share/oauth/OAToken.h"

#include "kit/foundation/UTF8.h"
#include "kit/foundation/UserDefaults.h"
#include "share/oauth/OAURLEncodingAdditions.h"

namespace tolva {
namespace {

bool isTokenText(const std::string& text) {
  // Length is checked first, so the UTF-8 scan never runs over more than kMaximumLength bytes.
  return text.size() <= OAToken::kMaximumLength && text.find('\0') == std::string::npos && kit::utf8::isValid(text);
}

std::string defaultsKey(const std::string& provider, const std::string& prefix, const char* what) {
  return "OAUTH_" + prefix + "_" + provider + "_" + what;
}

}  // namespace

kit::Ref<OAToken> OAToken::tokenWithHTTPResponseBody(std::string_view body) {
  kit::Ref<OAToken> token(new OAToken());
  // Unknown names are skipped and a repeated name overwrites the earlier value, so the last one
  // wins. An empty body yields a token with all parts empty, which isUsable rejects.
  OAURLEncodingAdditions::forEachFormPair(body, [&](const std::string& name, const std::string& value) {
    if (name == "oauth_token")
      token->key_ = value;
    else if (name == "oauth_token_secret")
      token->secret_ = value;
    else if (name == "oauth_session_handle")
      token->sessionHandle_ = value;
  });
  return token;
}

bool OAToken::isUsable() const {
  // Key and secret must be non-empty, but an empty session handle passes, since isTokenText
  // accepts the empty string.
  return !key_.empty() && !secret_.empty() && isTokenText(key_) && isTokenText(secret_) && isTokenText(sessionHandle_);
}

kit::Ref<OAToken> OAToken::tokenWithUserDefaults(const std::string& provider, const std::string& prefix) {
  kit::UserDefaults& defaults = kit::UserDefaults::standardUserDefaults();
  const std::string keyName = defaultsKey(provider, prefix, "KEY");
  const std::string secretName = defaultsKey(provider, prefix, "SECRET");
  // Both entries must exist. An entry holding an empty string still counts, so the result can be a
  // token with an empty key.
  if (!defaults.objectForKey(keyName) || !defaults.objectForKey(secretName)) return {};
  return kit::Ref<OAToken>(new OAToken(defaults.stringForKey(keyName), defaults.stringForKey(secretName)));
}

void OAToken::storeInUserDefaults(const std::string& provider, const std::string& prefix) const {
  kit::UserDefaults& defaults = kit::UserDefaults::standardUserDefaults();
  defaults.setString(key_, defaultsKey(provider, prefix, "KEY"));
  defaults.setString(secret_, defaultsKey(provider, prefix, "SECRET"));
  defaults.synchronize();
}

}  // namespace tolva
