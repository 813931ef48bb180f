#pragma once
// The ports web requests never go to: those of other protocols (mail, news, chat, remote login,
// file sharing and the like), where a page that names or redirects to such a port would make
// the browser send HTTP lines to a server that reads them as its own commands. Page loads, the
// URL loading system and the request engine refuse them before any connection, for a first
// request and a redirect alike.

#include "kit/foundation/URL.h"

namespace kit {

class RestrictedPorts {
 public:
  // The text every refusal carries.
  static constexpr const char* kDescription = "Not allowed to use restricted network port";

  static bool contains(long port) noexcept;
  // Whether an http or https URL names such a port. Other schemes are not judged here: the
  // web's loaders do not speak them.
  static bool refuses(const URL& url) noexcept;
};

}  // namespace kit
