/*
 * Builds and runs one HTTP call to the social service and turns its answer into either a parsed
 * object or an error for the delegate. connect serializes the text params into the URL, adds a
 * multipart body for POST, and starts a URL connection with this object as its delegate. The
 * connection callbacks fill responseText_, status_ and retryAfter_, and didFinishLoading hands the
 * body to handleResponseData. That method parses the JSON, reclassifies the error from the HTTP
 * status, and ends in failWithError or requestDidLoad. Every change of state_ passes through
 * setState, which informs the optional observer.
 */
#include "share/social/SNRequest.h"

#include <cstdio>
#include <cstdlib>

#include "http/HttpFormDataRequest.h"
#include "json/small/SmallJSON.h"
#include "kit/foundation/Array.h"
#include "kit/foundation/Dictionary.h"
#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/ui/Image.h"
#include "share/core/Share.h"
#include "share/core/ShareReply.h"
#include "share/oauth/OAURLEncodingAdditions.h"

namespace tolva {
namespace {

// Values of these two types only ever go into a multipart part, never into the URL.
bool isBinary(const kit::Object* value) {
  return dynamic_cast<const kit::Image*>(value) || dynamic_cast<const kit::Data*>(value);
}

// A string gives its own text, any other object its description, and a null value the empty
// string.
std::string textOf(const kit::Object* value) {
  if (auto* s = dynamic_cast<const kit::String*>(value)) return s->str();
  return value ? value->description() : std::string();
}

// A quoted form-data parameter value, escaped as the engine's forms escape theirs.
std::string quotedName(const std::string& name) {
  return "\"" + HttpFormDataRequest::quotedParameterText(name) + "\"";
}

// A userInfo holding only "error_msg", used for the literal "false" answer.
kit::Ref<kit::Dictionary> messageInfo(const std::string& message) {
  kit::Ref<kit::MutableDictionary> info = kit::MutableDictionary::dictionary();
  info->setObject(kit::String::string(message), "error_msg");
  return info;
}

// A failure of the client's own making, readable in an alert.
kit::Ref<kit::Error> clientError(const std::string& message) {
  // Both keys carry the same text, so code reading either the service's "error_msg" or the
  // localized description finds it; the code is always kClientErrorCode.
  kit::Ref<kit::MutableDictionary> info = kit::MutableDictionary::dictionary();
  info->setObject(kit::String::string(message), "error_msg");
  info->setObject(kit::String::string(message), kit::Error::kLocalizedDescriptionKey);
  return SNRequest::formError(SNRequest::kClientErrorCode, info);
}

// The failure for an answer that says "later": the body's error details
// when it has them, the client's own code unless the service gave a numeric
// one, and Share::laterError below.
kit::Ref<kit::Error> laterError(const kit::Error* bodyError, int status, const std::optional<std::string>& retryAfter) {
  // Starts from a copy of every userInfo entry of the body's error and then fills only what is
  // missing: for status 503 with no body message, error_msg and the localized description both
  // become "The service answered HTTP 503".
  kit::Ref<kit::MutableDictionary> info = kit::MutableDictionary::dictionary();
  if (bodyError)
    bodyError->userInfo()->enumerate([&](kit::Object* key, kit::Object* value, bool&) {
      info->setObject(kit::Ref<kit::Object>(value), kit::Ref<kit::Object>(key));
    });
  if (!info->get<kit::String>("error_msg"))
    info->setObject(kit::String::string("The service answered HTTP " + std::to_string(status)), "error_msg");
  if (!info->objectForKey(kit::Error::kLocalizedDescriptionKey))
    info->setObject(kit::Ref<kit::Object>(info->objectForKey("error_msg")), kit::Error::kLocalizedDescriptionKey);
  info->setObject(Share::laterError(status, retryAfter), kit::Error::kUnderlyingErrorKey);
  // A body error with kGenericErrorCode (an "error" key without a number) becomes
  // kClientErrorCode, and so does a missing body error; a code the service gave, such as 4, is
  // kept.
  const bool ownCode = bodyError && bodyError->code() != SNRequest::kGenericErrorCode;
  return SNRequest::formError(ownCode ? bodyError->code() : SNRequest::kClientErrorCode, info);
}

}  // namespace

// The constructor is private, so this factory is the way to obtain a request, already held by a
// Ref; it starts in Ready and sends nothing until connect.
kit::Ref<SNRequest> SNRequest::getRequestWithParams(Params params, std::string httpMethod, SNRequestDelegate* delegate,
                                                    std::string url) {
  return kit::Ref<SNRequest>(new SNRequest(std::move(params), std::move(httpMethod), delegate, std::move(url)));
}

SNRequest::SNRequest(Params params, std::string httpMethod, SNRequestDelegate* delegate, std::string url)
    : delegate_(delegate), url_(std::move(url)), httpMethod_(std::move(httpMethod)), params_(std::move(params)) {}

// A connection still running when the last reference goes is cancelled.
SNRequest::~SNRequest() {
  if (connection_) connection_->cancel();
}

std::string SNRequest::serializeURL(const std::string& base, const Params& params, const std::string& httpMethod) {
  const char* separator = base.find('?') != std::string::npos ? "&" : "?";
  std::string pairs;
  for (const auto& [name, value] : params) {
    // Binary values are left out of the URL for every method; only GET also prints a warning,
    // since it has no body to carry them.
    if (isBinary(value.get())) {
      if (httpMethod == "GET") std::fprintf(stderr, "can not use GET to upload a file\n");
      continue;
    }
    pairs += (pairs.empty() ? "" : "&") + name + "=" + OAURLEncodingAdditions::URLEncodedString(textOf(value.get()));
  }
  return base + separator + pairs;
}

kit::Ref<kit::Error> SNRequest::formError(long code, kit::Ref<kit::Dictionary> userInfo) {
  return kit::Error::errorWithDomain(kErrorDomain, code, std::move(userInfo));
}

// Literal "true" becomes {"result": "true"}; literal "false" gives an error and a null result;
// text SmallJSON cannot parse gives null without setting an error; a value that is not a
// dictionary, such as an array, is returned as is.
kit::Ref<kit::Object> SNRequest::parseJsonResponse(const kit::Data& data, kit::Ref<kit::Error>* error) {
  std::string text(data.view());
  if (text == "true") {
    kit::Ref<kit::MutableDictionary> result = kit::MutableDictionary::dictionary();
    result->setObject(kit::String::string("true"), "result");
    return result;
  }
  if (text == "false") {
    if (error) *error = formError(kGenericErrorCode, messageInfo("This operation can not be completed"));
    return {};
  }
  SmallJSON json;
  kit::Ref<kit::Object> parsed = json.objectWithString(text);
  if (!parsed) return {};
  auto* dict = dynamic_cast<kit::Dictionary*>(parsed.get());
  if (!dict) return parsed;
  kit::Ref<kit::Dictionary> info(dict);
  // An "error" key gives kGenericErrorCode with the whole dictionary as userInfo, and a null
  // result.
  if (dict->objectForKey("error")) {
    if (error) *error = formError(kGenericErrorCode, info);
    return {};
  }
  // A Number code is taken directly, anything else is parsed in base 10: "190" gives 190, text
  // with no leading digits gives 0. The result is null even when no error pointer is given.
  if (kit::Object* code = dict->objectForKey("error_code")) {
    if (error) {
      long number = kGenericErrorCode;
      if (auto* n = dynamic_cast<kit::Number*>(code))
        number = static_cast<long>(n->longLongValue());
      else
        number = std::strtol(textOf(code).c_str(), nullptr, 10);
      *error = formError(number, info);
    }
    return {};
  }
  // A message or reason without a code sets the error yet still returns the dictionary;
  // handleResponseData then treats the answer as a failure.
  if (error && (dict->objectForKey("error_msg") || dict->objectForKey("error_reason")))
    *error = formError(kGenericErrorCode, info);
  return parsed;
}

// Text parts come first in name order, then each binary part, every part closed by endLine. Text
// params also reach the URL through serializeURL, so a POST carries them twice. With no params the
// body is "--B\r\n", and the final resize turns it into "--B--\r\n".
kit::Ref<kit::Data> SNRequest::generatePostBody() const {
  const std::string endLine = std::string("\r\n--") + kBoundary + "\r\n";
  std::string body = std::string("--") + kBoundary + "\r\n";
  std::vector<std::pair<std::string, kit::Object*>> binaries;
  for (const auto& [name, value] : params_) {
    if (isBinary(value.get())) {
      binaries.emplace_back(name, value.get());
      continue;
    }
    body += "Content-Disposition: form-data; name=" + quotedName(name) + "\r\n\r\n" + textOf(value.get()) + endLine;
  }
  for (const auto& [name, value] : binaries) {
    // A file part carries its field name too, which multipart/form-data requires.
    body += "Content-Disposition: form-data; name=" + quotedName(name) + "; filename=" + quotedName(name) + "\r\n";
    // If pngData gives nothing, the image part keeps its headers with empty content.
    if (auto* image = dynamic_cast<kit::Image*>(value)) {
      body += "Content-Type: image/png\r\n\r\n";
      if (kit::Ref<kit::Data> png = image->pngData()) body += png->view();
    } else {
      body += "Content-Type: content/unknown\r\n\r\n";
      body += static_cast<kit::Data*>(value)->view();
    }
    body += endLine;
  }
  // The closing delimiter, without which a strict server drops the last part.
  body.resize(body.size() - 2);
  body += "--\r\n";
  return kit::Data::dataWithString(body);
}

void SNRequest::setState(State s) {
  // The observer may drop its reference to us: stay alive for the rest of the call.
  kit::Ref<SNRequest> keep(this);
  state_ = s;
  if (stateObserver_) stateObserver_(*this);
}

// A request that already has a connection ignores the call; finishing or failing clears
// connection_, so a finished request can connect again. requestLoading fires before the address
// check, so a bad address gives requestLoading and then requestDidFailWithError.
void SNRequest::connect() {
  if (connection_) return;
  // The delegate calls below may release the last outside reference.
  kit::Ref<SNRequest> keep(this);
  if (delegate_) delegate_->requestLoading(*this);
  kit::Ref<kit::URL> url = kit::URL::URLWithString(serializeURL(url_, params_, httpMethod_));
  if (!url) {
    failWithError(clientError("Bad request address").get());
    return;
  }
  kit::URLRequest request(url, kit::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kTimeoutInterval);
  request.setValue("SocialConnect", "User-Agent");
  request.setHTTPMethod(httpMethod_);
  if (httpMethod_ == "POST") {
    request.setValue(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
    request.setHTTPBody(generatePostBody());
  }
  connection_ = kit::Ref<kit::URLConnection>(new kit::URLConnection(request, this, true));
  setState(Loading);
}

void SNRequest::didReceiveResponse(kit::URLConnection&, kit::URLResponse& response) {
  // Each response starts a fresh buffer, dropping data from an earlier response on the same
  // connection; a response that is not HTTP gives status 0, which handleResponseData never treats
  // as a refusal.
  responseText_ = kit::MutableData::data();
  auto* http = dynamic_cast<kit::HTTPURLResponse*>(&response);
  status_ = http ? http->statusCode() : 0;
  retryAfter_ = http ? http->valueForHTTPHeaderField("Retry-After") : std::nullopt;
  if (delegate_) delegate_->requestDidReceiveResponse(*this, response);
}

void SNRequest::didReceiveData(kit::URLConnection& connection, kit::Data& data) {
  if (!responseText_) responseText_ = kit::MutableData::data();
  // When ShareReply::append refuses the chunk, the connection is cancelled and the request fails
  // along the same path as a network error.
  if (ShareReply::append(*responseText_, data)) return;
  connection.cancel();
  didFailWithError(connection, *ShareReply::tooLongError(connection.originalRequest()->url()));
}

void SNRequest::didFinishLoading(kit::URLConnection&) {
  kit::Ref<SNRequest> keep(this);
  // A load that delivered no response or data is handled as an empty body.
  kit::Ref<kit::MutableData> body = responseText_ ? responseText_ : kit::MutableData::data();
  handleResponseData(*body);
  responseText_ = nullptr;
  connection_ = nullptr;
  // A failure raised inside handleResponseData leaves the state Error, so Complete does not
  // overwrite it. A delegate that declines parsed answers never reaches failWithError, so its
  // request ends Complete even with error_ set.
  if (state_ != Error) setState(Complete);
}

void SNRequest::didFailWithError(kit::URLConnection&, kit::Error& error) {
  kit::Ref<SNRequest> keep(this);
  // Cleared first so loading() is already false when the delegate hears of the failure.
  responseText_ = nullptr;
  connection_ = nullptr;
  failWithError(&error);
}

void SNRequest::failWithError(kit::Error* error) {
  // Only the first failure reaches the delegate; once the state is Error, later failures are
  // dropped.
  if (state_ == Error) return;
  if (delegate_) delegate_->requestDidFailWithError(*this, error);
  setState(Error);
}

void SNRequest::handleResponseData(kit::Data& data) {
  // The raw body goes out before parsing, whatever wantsParsedAnswers returns.
  if (delegate_) delegate_->requestDidLoadRawResponse(*this, &data);
  kit::Ref<kit::Error> error;
  kit::Ref<kit::Object> result = parseJsonResponse(data, &error);
  if (Share::statusMeansLater(status_)) {
    // An outage or a busy service, whatever its body says: a failed request
    // to try again later, never a login problem.
    error = laterError(error.get(), status_, retryAfter_);
  } else if (!error && status_ != 0 && (status_ < 200 || status_ > 299)) {
    // A refusal the body does not explain (an error page, a proxy's answer) is
    // still a failure, though no login problem.
    error = clientError("The service answered HTTP " + std::to_string(status_));
  }
  // Kept even when the delegate takes no parsed answers, so error() can still be read afterwards.
  error_ = error;
  if (!delegate_ || !delegate_->wantsParsedAnswers()) return;
  if (error) {
    failWithError(error.get());
    return;
  }
  // An array as it is; a body that is no JSON as the raw data.
  if (result)
    delegate_->requestDidLoad(*this, result.get());
  else
    delegate_->requestDidLoad(*this, &data);
}

}  // namespace tolva
