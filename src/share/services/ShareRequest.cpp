/*
 * Sends one HTTP request and collects its reply. It calls the isFinished callback when loading
 * ends, fails, is cut off for length, or cannot start because the URL is missing. While it runs,
 * the request holds a reference to itself in self_, which finish releases, so callers need not
 * keep it alive. The callback is moved out before it is called, so it runs at most once per start.
 * Reply headers are copied into headers_, and the body into data_ within ShareReply's bound.
 */
#include "share/services/ShareRequest.h"

#include "kit/foundation/String.h"
#include "kit/net/URLError.h"
#include "share/core/ShareReply.h"

namespace tolva {

ShareRequest::ShareRequest(kit::Ref<kit::URL> url, std::string params, IsFinished isFinished, std::string method,
                           bool autostart)
    : url_(std::move(url)), params_(std::move(params)), method_(std::move(method)), isFinished_(std::move(isFinished)) {
  if (autostart) start();
}

ShareRequest::~ShareRequest() {
  // A request still loading is cancelled as it goes away.
  if (connection_) connection_->cancel();
}

void ShareRequest::start() {
  // A request already running ignores a second start.
  if (self_) return;
  data_ = kit::MutableData::data();
  self_ = kit::Ref<ShareRequest>(this);
  if (!url_) {
    // Reported on a later turn, as a failed connection would be.
    error_ = kit::URLError::make(kit::URLError::kBadURL, nullptr);
    kit::Ref<ShareRequest> keep(this);
    // A zero delay posts finish to a later run loop turn, so the callback never fires from inside
    // start or the constructor.
    kit::RunLoop::current().performAfterDelay(this, "finish", nullptr, 0, [keep] { keep->finish(); });
    return;
  }
  kit::URLRequest request(url_, kit::URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData, kTimeoutInterval);
  if (headerFields_)
    headerFields_->enumerate([&](kit::Object* key, kit::Object* value, bool&) {
      auto* k = dynamic_cast<kit::String*>(key);
      auto* v = dynamic_cast<kit::String*>(value);
      if (k && v) request.setValue(v->str(), k->str());
    });
  // The body, and with it method_, is set only when params are non-empty; otherwise the request
  // keeps its default method.
  if (!params_.empty()) {
    request.setHTTPMethod(method_);
    request.setHTTPBody(kit::Data::dataWithString(params_));
    // Form pairs are what every service expects; a header given above wins.
    if (!request.valueForHTTPHeaderField("Content-Type"))
      request.setValue("application/x-www-form-urlencoded", "Content-Type");
  }
  connection_ = kit::Ref<kit::URLConnection>(new kit::URLConnection(request, this, true));
}

void ShareRequest::didReceiveResponse(kit::URLConnection&, kit::URLResponse& response) {
  response_ = kit::Ref<kit::HTTPURLResponse>(dynamic_cast<kit::HTTPURLResponse*>(&response));
  headers_ = kit::MutableDictionary::dictionary();
  if (response_)
    for (const auto& [name, value] : response_->headerFields()) headers_->setObject(kit::String::string(value), name);
  // Any bytes received before this response are dropped.
  data_ = kit::MutableData::data();
}

void ShareRequest::didReceiveData(kit::URLConnection& connection, kit::Data& data) {
  // append returns false once the body would pass ShareReply's bound; the request then ends as a
  // failure with no reply.
  if (ShareReply::append(*data_, data)) return;
  // A failed connection, as far as the callback can tell: no answer to read.
  connection.cancel();
  response_ = nullptr;
  data_ = kit::MutableData::data();
  error_ = ShareReply::tooLongError(url_.get());
  finish();
}

void ShareRequest::didFinishLoading(kit::URLConnection&) { finish(); }

void ShareRequest::didFailWithError(kit::URLConnection&, kit::Error& error) {
  error_ = kit::Ref<kit::Error>(&error);
  finish();
}

void ShareRequest::finish() {
  kit::Ref<ShareRequest> keep = std::move(self_);
  connection_ = nullptr;
  int status = statusCode();
  // Only 200 and 201 count as success.
  success_ = status == 200 || status == 201;
  IsFinished callback = std::move(isFinished_);
  isFinished_ = nullptr;
  if (callback) callback(*this);
}

const std::string& ShareRequest::getResult() {
  // Cached on first call, so data arriving afterwards would not change the result.
  if (!haveResult_) {
    result_ = data_ ? std::string(data_->view()) : std::string();
    haveResult_ = true;
  }
  return result_;
}

std::string ShareRequest::description() const {
  int status = statusCode();
  return "method: " + method_ + "\nurl: " + (url_ ? url_->absoluteString() : std::string()) + "\nparams: " + params_ +
         "\nresponse: " + std::to_string(status) + " (" + kit::HTTPURLResponse::localizedStringForStatusCode(status) +
         ")\ndata: " + (data_ ? std::string(data_->view()) : std::string());
}

}  // namespace tolva
