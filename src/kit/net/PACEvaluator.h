#pragma once
// Runs a proxy auto-configuration script's FindProxyForURL(url, host) with the standard helper
// functions. The script engine cannot be interrupted from outside, so each evaluation runs in a
// small helper process ("tolva-pac") that is killed when the time is up.

#include <cstddef>
#include <optional>
#include <string>

#include "kit/foundation/Error.h"

namespace kit {

class PACEvaluator {
 public:
  // The longest script run, and so the most of one a fetch keeps.
  static constexpr size_t kMaximumScriptLength = size_t(4) << 20;
  // The helper is ended once its resident memory passes this: a script needs a few megabytes.
  static constexpr size_t kMaximumHelperResidentBytes = size_t(512) << 20;

  // The script's answer ("PROXY host:port; DIRECT"), or nullopt with an error (kit.net domain)
  // when the script is too long, fails, answers nothing, takes longer than `timeoutSeconds` or
  // more memory than the helper is allowed.
  static std::optional<std::string> findProxyForURL(const std::string& script, const std::string& url,
                                                    const std::string& host, double timeoutSeconds,
                                                    Ref<Error>* error = nullptr);
  // The helper's path: $TOLVA_PAC_HELPER, else "tolva-pac" beside the running program, else the
  // one the build made.
  static std::string helperPath();
};

}  // namespace kit
