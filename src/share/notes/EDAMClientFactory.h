#pragma once
// Opens the note service's user-store and note-store clients: Thrift's HTTP
// client transport (POST, "application/x-thrift") over a socket with
// connect, send and receive time-outs, TLS with certificate and host-name
// checks for https, and the binary protocol writing non-strict message
// headers (reading both forms). Transports are opened before the first call.
// Each client is for one thread.
//
// What a peer can make a call cost is bounded: a string or binary in an
// answer, a list's length, an answer's total size, and the call's time
// (kCallTimeLimitMultiple times the receive time-out, however the answer is
// paced). Past a bound the call throws a TTransportException or
// TProtocolException.

#include <cstdint>
#include <memory>
#include <string>

#include <optional>

#include <thrift/transport/TTransportException.h>

#include "EDAMNoteStore.h"
#include "EDAMUserStore.h"
#include "kit/foundation/URL.h"

namespace tolva {

class EDAMClientFactory {
 public:
  // An HTTP answer other than 200 in place of the service's: its status and
  // Retry-After, so a caller can tell "later" from a refusal.
  class HTTPStatusException : public apache::thrift::transport::TTransportException {
   public:
    HTTPStatusException(int status, std::optional<std::string> retryAfter)
        : TTransportException("The service answered HTTP " + std::to_string(status)),
          status(status), retryAfter(std::move(retryAfter)) {}
    int status;
    std::optional<std::string> retryAfter;
  };

  struct Timeouts {
    int connectMs = 15000;
    int sendMs = 30000;
    int receiveMs = 60000;
  };
  // The service's answers hold tokens, ids, names and URLs (its own limit for
  // those is 4 KB), at most 250 notebooks, 100 tag names and 1000 resources.
  static constexpr int32_t kMaximumStringLength = 1024 * 1024;
  static constexpr int32_t kMaximumContainerSize = 10000;
  static constexpr uint64_t kMaximumAnswerLength = 16 * 1024 * 1024;
  static constexpr int kCallTimeLimitMultiple = 4;
  // The longest a call may take, request and answer together.
  static int callTimeLimitMs(const Timeouts& t);

  // Null with a reason in `error` when the URL is not http(s) or the
  // transport cannot be opened.
  static std::shared_ptr<edam::EDAMUserStoreClient> userStore(const kit::URL& url, std::string* error = nullptr);
  static std::shared_ptr<edam::EDAMNoteStoreClient> noteStore(const kit::URL& url, std::string* error = nullptr);

  static void setTimeouts(Timeouts t);
  static Timeouts timeouts();
  // PEM file of extra roots to trust besides the system's (tests' own CA).
  static void setExtraTrustedCertificates(std::string pemPath);

  // The protocol over an opened transport for `url` (exposed for tests).
  static std::shared_ptr<apache::thrift::protocol::TProtocol> openProtocol(const kit::URL& url, std::string* error);
};

}  // namespace tolva
