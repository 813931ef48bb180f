#include "share/notes/EDAMClientFactory.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/THttpClient.h>
#include <thrift/transport/TSSLSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tolva {
namespace {

using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::DefaultClientAccessManager;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TSSLSocketFactory;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TVirtualTransport;

std::mutex gMutex;
EDAMClientFactory::Timeouts gTimeouts;
std::string gExtraRoots;
std::shared_ptr<TSSLSocketFactory> gTLS;  // one per process: it sets up OpenSSL

std::shared_ptr<TSSLSocketFactory> tlsFactory() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gTLS) {
    auto factory = std::make_shared<TSSLSocketFactory>();
    factory->authenticate(true);
    factory->access(std::make_shared<DefaultClientAccessManager>());
    for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
      try {
        factory->loadTrustedCertificates(bundle);
        break;
      } catch (const TException&) {
      }
    }
    if (!gExtraRoots.empty()) factory->loadTrustedCertificates(gExtraRoots.c_str());
    gTLS = factory;
  }
  return gTLS;
}

// The socket under the HTTP client, bounding each call as a whole: the
// call's request going out starts a deadline and a count of the answer's
// bytes, so neither a peer that keeps every wait under the receive time-out
// (a byte at a time) nor an answer without end can hold the call. (Thrift's
// own message size limit is not applied by its HTTP transport.)
class CallBoundTransport : public TVirtualTransport<CallBoundTransport> {
 public:
  using Clock = std::chrono::steady_clock;

  CallBoundTransport(std::shared_ptr<TSocket> socket, EDAMClientFactory::Timeouts timeouts)
      : socket_(std::move(socket)), timeouts_(timeouts) {}

  bool isOpen() const override { return socket_->isOpen(); }
  bool peek() override { return socket_->peek(); }
  void open() override { socket_->open(); }
  void close() override { socket_->close(); }
  void flush() override { socket_->flush(); }

  uint32_t read(uint8_t* buf, uint32_t len) {
    answering_ = true;
    socket_->setRecvTimeout(waitAllowed(timeouts_.receiveMs));
    const uint32_t got = socket_->read(buf, len);
    answerBytes_ += got;
    if (answerBytes_ > EDAMClientFactory::kMaximumAnswerLength)
      throw TTransportException(TTransportException::CORRUPTED_DATA, "The service's answer is too long");
    return got;
  }

  void write(const uint8_t* buf, uint32_t len) {
    if (answering_ || !started_) {
      // A new call: its request is the first thing written after an answer.
      started_ = true;
      answering_ = false;
      answerBytes_ = 0;
      deadline_ = Clock::now() + std::chrono::milliseconds(EDAMClientFactory::callTimeLimitMs(timeouts_));
    }
    socket_->setSendTimeout(waitAllowed(timeouts_.sendMs));
    socket_->write(buf, len);
  }

 private:
  // The socket's time-out for the next wait: its own, or what is left of the call's time.
  int waitAllowed(int ms) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) throw TTransportException(TTransportException::TIMED_OUT, "The service took too long to answer");
    return static_cast<int>(std::min<long long>(ms > 0 ? ms : left, left));
  }

  std::shared_ptr<TSocket> socket_;
  EDAMClientFactory::Timeouts timeouts_;
  Clock::time_point deadline_{};
  uint64_t answerBytes_ = 0;
  bool started_ = false;
  bool answering_ = false;
};

// The HTTP client telling an answer other than 200 by its status and
// Retry-After (Thrift's own says only "Bad Status").
class StatusHttpClient : public THttpClient {
 public:
  using THttpClient::THttpClient;

 protected:
  bool parseStatusLine(char* status) override {
    const char* code = std::strchr(status, ' ');
    const int value = code ? std::atoi(code + 1) : 0;
    if (value == 200 || value == 100 || value < 100 || value > 599) return THttpClient::parseStatusLine(status);
    std::optional<std::string> retryAfter;
    // The header lines, up to the blank one; the body is left unread.
    for (int line = 0; line < 200; ++line) {
      const std::string_view header = readLine();
      if (header.empty()) break;
      constexpr std::string_view kName = "retry-after:";
      if (header.size() > kName.size() &&
          std::equal(kName.begin(), kName.end(), header.begin(),
                     [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        retryAfter = std::string(header.substr(kName.size()));
    }
    throw EDAMClientFactory::HTTPStatusException(value, retryAfter);
  }
};

// The binary protocol refusing a type byte that names no type, in the fields
// the client reads and in those it skips: Thrift's own reading turns any byte
// into its type enumeration, which a peer's byte outside it makes undefined.
class CheckedBinaryProtocol : public TBinaryProtocol {
 public:
  using TBinaryProtocol::TBinaryProtocol;

  uint32_t readFieldBegin_virt(std::string&, TType& fieldType, int16_t& fieldId) override {
    const uint32_t read = readType(fieldType);
    if (fieldType == apache::thrift::protocol::T_STOP) {
      fieldId = 0;
      return read;
    }
    return read + readI16(fieldId);
  }
  uint32_t readListBegin_virt(TType& elemType, uint32_t& size) override { return readType(elemType) + readSize(size); }
  uint32_t readSetBegin_virt(TType& elemType, uint32_t& size) override { return readType(elemType) + readSize(size); }
  uint32_t readMapBegin_virt(TType& keyType, TType& valType, uint32_t& size) override {
    const uint32_t read = readType(keyType);
    return read + readType(valType) + readSize(size);
  }
  // Thrift's skipping reads through the concrete protocol, past the checks
  // above: skip through the checked readers instead.
  uint32_t skip_virt(TType type) override { return apache::thrift::protocol::skip(static_cast<TProtocol&>(*this), type); }

 private:
  uint32_t readType(TType& type) {
    int8_t byte = 0;
    const uint32_t read = readByte(byte);
    using namespace apache::thrift::protocol;
    for (TType known : {T_STOP, T_VOID, T_BOOL, T_BYTE, T_DOUBLE, T_I16, T_I32, T_U64, T_I64, T_STRING, T_STRUCT,
                        T_MAP, T_SET, T_LIST, T_UTF8, T_UTF16})
      if (byte == static_cast<int8_t>(known)) {
        type = known;
        return read;
      }
    throw TProtocolException(TProtocolException::INVALID_DATA, "A field or element of no type");
  }
  // A container's length, as the library checks it.
  uint32_t readSize(uint32_t& size) {
    int32_t length = 0;
    const uint32_t read = readI32(length);
    if (length < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
    if (container_limit_ && length > container_limit_) throw TProtocolException(TProtocolException::SIZE_LIMIT);
    size = static_cast<uint32_t>(length);
    return read;
  }
};

}  // namespace

int EDAMClientFactory::callTimeLimitMs(const Timeouts& t) {
  return kCallTimeLimitMultiple * (t.receiveMs > 0 ? t.receiveMs : Timeouts().receiveMs);
}

void EDAMClientFactory::setTimeouts(Timeouts t) {
  std::lock_guard<std::mutex> lock(gMutex);
  gTimeouts = t;
}

EDAMClientFactory::Timeouts EDAMClientFactory::timeouts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gTimeouts;
}

void EDAMClientFactory::setExtraTrustedCertificates(std::string pemPath) {
  std::lock_guard<std::mutex> lock(gMutex);
  gExtraRoots = std::move(pemPath);
  gTLS.reset();  // made again with the new roots
}

std::shared_ptr<TProtocol> EDAMClientFactory::openProtocol(const kit::URL& url, std::string* error) {
  const std::string scheme = url.lowercaseScheme();
  const bool tls = scheme == "https";
  if ((!tls && scheme != "http") || url.host().empty()) {
    if (error) *error = "not an http(s) URL: " + url.absoluteString();
    return nullptr;
  }
  const int port = url.port().value_or(tls ? 443 : 80);
  std::string path = url.percentEncodedPath();
  if (path.empty()) path = "/";
  if (url.hasQuery()) path += "?" + url.query();
  Timeouts t = timeouts();
  try {
    std::shared_ptr<TSocket> socket = tls ? std::shared_ptr<TSocket>(tlsFactory()->createSocket(url.host(), port))
                                          : std::make_shared<TSocket>(url.host(), port);
    socket->setConnTimeout(t.connectMs);
    socket->setSendTimeout(t.sendMs);
    socket->setRecvTimeout(t.receiveMs);
    std::string hostHeader = url.host() + (url.port() ? ":" + std::to_string(port) : std::string());
    auto http = std::make_shared<StatusHttpClient>(std::make_shared<CallBoundTransport>(socket, t), hostHeader, path);
    http->open();
    // Non-strict headers on write, as the service's own clients send them; both read.
    return std::make_shared<CheckedBinaryProtocol>(http, kMaximumStringLength, kMaximumContainerSize, false, false);
  } catch (const TException& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

std::shared_ptr<edam::EDAMUserStoreClient> EDAMClientFactory::userStore(const kit::URL& url, std::string* error) {
  auto protocol = openProtocol(url, error);
  return protocol ? std::make_shared<edam::EDAMUserStoreClient>(protocol) : nullptr;
}

std::shared_ptr<edam::EDAMNoteStoreClient> EDAMClientFactory::noteStore(const kit::URL& url, std::string* error) {
  auto protocol = openProtocol(url, error);
  return protocol ? std::make_shared<edam::EDAMNoteStoreClient>(protocol) : nullptr;
}

}  // namespace tolva
