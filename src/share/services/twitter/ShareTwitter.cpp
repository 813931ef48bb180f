/*
 * Shares items to the service through ShareOAuthSharer's login, using either the web authorize
 * page or an xAuth username-and-password form whose values tokenAccessModifyRequest adds to the
 * access request. Before sharing, prepareItem turns the item into a status text. A URL link is
 * shortened asynchronously when shortener credentials are set, and the share resumes from
 * shortenURLFinished. send then posts a status, uploads an image through an echo-verified host and
 * posts its link, sets a profile image, or fetches the user's profile into user defaults. Refusals
 * go through handleUnsuccessfulTicket, which asks for a new login on authentication messages and
 * otherwise reports an error.
 */
#include "share/services/twitter/ShareTwitter.h"

#include <algorithm>
#include <cctype>

#include "json/fast/JSONDecoder.h"
#include "kit/foundation/ClassRegistry.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/String.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/ui/AlertView.h"
#include "share/core/NSNullsToEmptyStrings.h"
#include "share/core/Share.h"
#include "share/core/ShareConfiguration.h"
#include "share/core/ShareFunctions.h"
#include "share/oauth/OAMutableURLRequest.h"
#include "share/oauth/OAParameterAdditions.h"
#include "share/oauth/OAURLEncodingAdditions.h"
#include "share/services/ShareXMLResponseParser.h"
#include "share/ui/ShareActivityIndicator.h"
#include "share/ui/ShareFormController.h"
#include "share/ui/ShareFormControllerLargeTextField.h"

namespace tolva {
namespace {

constexpr const char* kProfilePath = "/1/account/verify_credentials.json";
constexpr const char* kProfileImagePath = "/1/account/update_profile_image.json";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips \n and \r from both ends only; spaces inside or around the text stay.
std::string trimLineBreaks(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == '\n' || s[b] == '\r')) ++b;
  return s.substr(b);
}

// An absolute http(s) URL without blanks.
bool isWebURL(const std::string& text) {
  // Any space or tab rejects the text before it is parsed.
  if (text.find_first_of(" \t") != std::string::npos) return false;
  kit::Ref<kit::URL> url = kit::URL::URLWithString(text);
  return url && (url->lowercaseScheme() == "http" || url->lowercaseScheme() == "https") && !url->host().empty();
}

std::string joinStatus(const std::string& text, const std::string& link) {
  // An empty text gives the link alone. Otherwise a space joins them, so Hi and L give Hi L.
  return text.empty() ? link : text + " " + link;
}

}  // namespace

ShareTwitter::Hosts& ShareTwitter::hosts() {
  // One Hosts instance is shared by all sharers and read whenever a URL is built.
  static Hosts h;
  return h;
}

ShareTwitter::ShareTwitter() {
  setConsumerKey(ShareConfiguration::stringValue("twitterConsumerKey"));
  setSecretKey(ShareConfiguration::stringValue("twitterSecret"));
  const std::string callback = ShareConfiguration::stringValue("twitterCallbackUrl");
  // An empty configured callback leaves the authorize callback unset, which tokenAuthorize
  // refuses.
  if (!callback.empty()) setAuthorizeCallbackURL(kit::URL::URLWithString(callback));
  xAuth_ = ShareConfiguration::boolValue("twitterUseXAuth");
  // The three token endpoints use the api host as it stands at construction.
  setRequestURL(kit::URL::URLWithString(apiURL("/oauth/request_token")));
  setAuthorizeURL(kit::URL::URLWithString(apiURL("/oauth/authorize")));
  setAccessURL(kit::URL::URLWithString(apiURL("/oauth/access_token")));
}

std::string ShareTwitter::apiURL(const std::string& path) const { return "https://" + hosts().api + path; }

// The status lives in the item's custom values under status, so it travels with the item.
std::string ShareTwitter::status() const { return item()->customStringForKey("status"); }

void ShareTwitter::setStatus(const std::string& status) { item()->setCustomValue(status, "status"); }

// ---- Starting

void ShareTwitter::share() {
  kit::Ref<ShareTwitter> keep(this);
  // prepareItem returns false when it started a shortening request, and the share then resumes
  // from shortenURLFinished.
  if (prepareItem()) ShareOAuthSharer::share();
}

bool ShareTwitter::twitterFrameworkAvailable() const {
  return !ShareConfiguration::boolValue("forcePreIOS5TwitterAccess") &&
         kit::ClassRegistry::shared().classExists("TWTweetComposeViewController");
}

bool ShareTwitter::prepareItem() {
  switch (item()->shareType()) {
    case ShareShareTypeURL: return shortenURL();
    case ShareShareTypeImage: setStatus(item()->title()); return true;
    case ShareShareTypeText: setStatus(item()->text()); return true;
    // Other types keep whatever status they already have.
    default: return true;
  }
}

// Authorized means an access token is in memory or can be restored from storage.
bool ShareTwitter::isAuthorized() { return restoreAccessToken(); }

void ShareTwitter::promptAuthorization() {
  // xAuth logs in through the form; otherwise the web flow starts with a request token.
  if (xAuth_)
    authorizationFormShow();
  else
    tokenRequest();
}

void ShareTwitter::logout() {
  // The cached profile is removed before the OAuth logout.
  kit::UserDefaults::standardUserDefaults().removeObjectForKey(kUserInfoKey);
  ShareOAuthSharer::logout();
}

std::string ShareTwitter::authorizationFormCaption() const {
  return ShareLocalizedFormat("Create a free account at %@", {hosts().webDomain});
}

std::vector<kit::Ref<ShareFormFieldSettings>> ShareTwitter::authorizationFormFields() const {
  const std::string account = ShareConfiguration::stringValue("twitterUsername");
  // Without a configured account to follow, the base fields are used. Otherwise a follow switch
  // with value 1 is added to the username and password.
  if (account.empty()) return ShareOAuthSharer::authorizationFormFields();
  return {ShareFormFieldSettings::label(ShareLocalizedFormat("Username"), "username", ShareFormFieldTypeTextNoCorrect, ""),
          ShareFormFieldSettings::label(ShareLocalizedFormat("Password"), "password", ShareFormFieldTypePassword, ""),
          ShareFormFieldSettings::label(ShareLocalizedFormat("Follow %@", {account}), "followMe",
                                        ShareFormFieldTypeSwitch, "1")};
}

void ShareTwitter::authorizationFormValidate(ShareFormController* form) {
  // The form is recorded before tokenAccess, so tokenAccessModifyRequest can read its username and
  // password.
  setPendingForm(form);
  tokenAccess();
}

void ShareTwitter::tokenAccessModifyRequest(OAMutableURLRequest& request) {
  // Only an xAuth login with a pending form adds credentials.
  if (!xAuth_ || !pendingForm()) return;
  const ShareFormController::Values values = pendingForm()->formValues();
  OAParameterAdditions::setParameters(request, {{"x_auth_username", ShareFormController::valueOf(values, "username")},
                                                {"x_auth_password", ShareFormController::valueOf(values, "password")},
                                                {"x_auth_mode", "client_auth"}});
}

void ShareTwitter::tokenAccessTicketDidFinishWithData(OAServiceTicket& ticket, kit::Data* data) {
  kit::Ref<ShareTwitter> keep(this);
  if (xAuth_) {
    if (!ticket.didSucceed()) {
      // On an xAuth refusal, the reply body itself becomes the error text.
      tokenAccessTicketDidFailWithError(&ticket, Share::error(data ? data->toString() : std::string()).get());
      return;
    }
    if (pendingForm()) {
      const ShareFormController::Values values = pendingForm()->formValues();
      auto it = values.find("followMe");
      if (it != values.end()) item()->setCustomValue(it->second, "followMe");
      // This runs before the base class checks the token, so the form closes even if the reply
      // then proves unusable.
      setPendingForm(nullptr);
      Share::currentHelper()->hideCurrentViewControllerAnimated(true);
    }
  }
  // Both flows end in the base handler, which checks and stores the token and resumes the pending
  // action.
  ShareOAuthSharer::tokenAccessTicketDidFinishWithData(ticket, data);
}

// ---- The status

bool ShareTwitter::shortenURL() {
  const std::string login = ShareConfiguration::stringValue("bitLyLogin");
  const std::string key = ShareConfiguration::stringValue("bitLyKey");
  const std::string link = item()->URL() ? item()->URL()->absoluteString() : std::string();
  // Without credentials or a connection, the status is built at once from the title and link, and
  // true lets share continue.
  if (login.empty() || key.empty() || !Share::connected()) {
    // The link as given: decoding it would post a different address.
    setStatus(joinStatus(item()->title(), link));
    return true;
  }
  if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedFormat("Shortening URL..."));
  kit::Ref<ShareTwitter> self(this);
  kit::Ref<ShareRequest> request(new ShareRequest(
      kit::URL::URLWithString(kit::format("https://%@/v3/shorten?login=%@&apikey=%@&longUrl=%@&format=txt",
                                          hosts().shortener, OAURLEncodingAdditions::URLEncodedString(login),
                                          OAURLEncodingAdditions::URLEncodedString(key),
                                          OAURLEncodingAdditions::URLEncodedString(link))),
      "", [self](ShareRequest& r) { self->shortenURLFinished(r); }, "GET", true));
  // false tells share to stop for now; shortenURLFinished continues the share.
  return false;
}

void ShareTwitter::shortenURLFinished(ShareRequest& request) {
  kit::Ref<ShareTwitter> keep(this);
  ShareActivityIndicator::currentIndicator()->hide();
  const std::string own = item()->URL() ? item()->URL()->absoluteString() : std::string();
  const std::string answer = trimLineBreaks(request.getResult());
  const int code = request.statusCode();
  // The item's text is preferred, and the title is used when the text is empty. For example, empty
  // text, title T and link L give T L.
  const std::string& text = item()->text().empty() ? item()->title() : item()->text();
  // This reply means the link is already short, so the item's own link is posted.
  if (answer == "ALREADY_A_BITLY_LINK") {
    setStatus(joinStatus(text, own));
  } else if (code >= 200 && code < 300 && isWebURL(answer)) {
    setStatus(joinStatus(text, answer));
  } else {
    if (!quiet()) {
      auto alert = kit::make<kit::AlertView>();
      alert->setTitle(ShareLocalizedFormat("Shorten URL Error"));
      alert->setMessage(ShareLocalizedFormat("We could not shorten the URL."));
      alert->setCancelButtonIndex(alert->addButtonWithTitle(ShareLocalizedFormat("Continue")));
      alert->show();
    }
    // Any other reply falls back to the item's own link, after an alert unless quiet.
    setStatus(joinStatus(text, own));
  }
  // Calls the base share directly, so prepareItem does not run again.
  ShareOAuthSharer::share();
}

// ---- The form

void ShareTwitter::show() {
  switch (item()->shareType()) {
    case ShareShareTypeURL:
    case ShareShareTypeImage:
    case ShareShareTypeText: showTwitterForm(); break;
    case ShareShareTypeUserInfo:
      // The profile fetch runs without UI, so quiet is set before sending.
      setQuiet(true);
      tryToSend();
      break;
    default: break;
  }
}

// The long-text editor: the status, at most 140 characters, 25 of them kept
// for the link of an attached picture.
void ShareTwitter::showTwitterForm() {
  auto form = kit::make<ShareFormControllerLargeTextField>(this);
  form->setText(status());
  form->setMaxTextLength(kMaxStatusLength);
  if (kit::Image* image = item()->image()) {
    form->setImage(image);
    form->setImageTextLength(25);
  }
  pushViewController(form.get(), false);
  Share::currentHelper()->showViewController(this);
}

void ShareTwitter::sendForm(ShareFormControllerLargeTextField* form) {
  if (!form) return;
  // The text view's current text wins over the form's stored text when a view exists.
  sendForm(form->textView() ? form->textView()->text() : form->text());
}

void ShareTwitter::sendDidCancel() { ShareSharer::sendDidCancel(); }

std::optional<std::vector<kit::Ref<ShareFormFieldSettings>>> ShareTwitter::shareFormFieldsForType(int) {
  return std::vector<kit::Ref<ShareFormFieldSettings>>{
      ShareFormFieldSettings::label(ShareLocalizedFormat("Tweet"), "status", ShareFormFieldTypeText, status())};
}

void ShareTwitter::sendForm(const std::string& text) {
  setStatus(text);
  tryToSend();
}

bool ShareTwitter::validateItem() {
  if (item()->shareType() == ShareShareTypeUserInfo) return true;
  // Every other type needs a status value to be set.
  return item()->customValueForKey("status") != nullptr;
}

bool ShareTwitter::validateItemAfterUserEdit() {
  if (!validateItem()) return false;
  if (item()->shareType() == ShareShareTypeUserInfo) return true;
  // The limit is checked against kit::String's length, not the byte count of the std::string.
  return kit::String::string(status())->length() <= kMaxStatusLength;
}

// ---- Sending

kit::Ref<OAMutableURLRequest> ShareTwitter::apiRequest(const std::string& url, const std::string& method,
                                                       const std::string& realm) {
  // Signed with the consumer and the current access token; realm is passed through for the echo
  // request.
  auto request = kit::make<OAMutableURLRequest>(kit::URL::URLWithString(url), consumer(),
                                                kit::Ref<OAToken>(accessToken()), realm,
                                                kit::Ref<OASignatureProviding>(signatureProvider()));
  request->setHTTPMethod(method);
  return request;
}

void ShareTwitter::fetch(kit::Ref<OAMutableURLRequest> request,
                         std::function<void(OAServiceTicket&, kit::Data*)> finished,
                         std::function<void(OAServiceTicket&, kit::Error*)> failed) {
  OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(std::move(request), std::move(finished), std::move(failed))
      ->start();
}

bool ShareTwitter::send() {
  kit::Ref<ShareTwitter> keep(this);
  // Without a token, send returns false and sends nothing.
  if (!isAuthorized()) return false;
  // followMe clears the switch value before its request, so a later send does not follow again.
  if (xAuth_ && item()->customBoolForSwitchKey("followMe")) followMe();
  if (!validateItemAfterUserEdit()) return false;
  switch (item()->shareType()) {
    case ShareShareTypeUserInfo: sendUserInfo(); break;
    case ShareShareTypeImage: sendImage(); break;
    default: sendStatus(); break;
  }
  // sendDidStart runs once the requests are started, not after they finish.
  sendDidStart();
  return true;
}

void ShareTwitter::sendStatus() {
  kit::Ref<OAMutableURLRequest> request = apiRequest(apiURL("/1/statuses/update.json"), "POST");
  OAParameterAdditions::setParameters(*request, {{"status", status()}});
  sendFinishingRequest(request);
}

// A request whose success finishes the share; a refusal goes through the
// service's error handling.
void ShareTwitter::sendFinishingRequest(kit::Ref<OAMutableURLRequest> request) {
  kit::Ref<ShareTwitter> self(this);
  fetch(
      request,
      [self](OAServiceTicket& ticket, kit::Data* data) {
        // A completed ticket that did not succeed is a service refusal; a connection failure goes
        // to sendDidFailWithError.
        if (ticket.didSucceed())
          self->sendDidFinish();
        else
          self->handleUnsuccessfulTicket(ticket, data ? data->toString() : std::string());
      },
      [self](OAServiceTicket&, kit::Error* error) { self->sendDidFailWithError(error); });
}

void ShareTwitter::sendUserInfo() {
  kit::Ref<ShareTwitter> self(this);
  fetch(
      apiRequest(apiURL(kProfilePath), "GET"),
      [self](OAServiceTicket& ticket, kit::Data* data) {
        if (!ticket.didSucceed()) {
          self->handleUnsuccessfulTicket(ticket, data ? data->toString() : std::string());
          return;
        }
        // The profile must decode to a mutable dictionary; anything else is reported as an unknown
        // error.
        kit::Ref<kit::Object> parsed = JSONDecoder::decoder()->mutableObjectWithData(data);
        auto* profile = dynamic_cast<kit::MutableDictionary*>(parsed.get());
        if (!profile) {
          self->sendDidFailWithError(Share::error(ShareLocalizedFormat("Unknown Error")).get());
          return;
        }
        // Null values are turned into empty strings before the profile is put into user defaults.
        NSNullsToEmptyStrings::convertNSNullsToEmptyStrings(profile);
        kit::UserDefaults::standardUserDefaults().setDictionary(profile, kUserInfoKey);
        self->sendDidFinish();
      },
      [self](OAServiceTicket&, kit::Error* error) { self->sendDidFailWithError(error); });
}

void ShareTwitter::followMe() {
  item()->setCustomValue(kit::Ref<kit::Object>(), "followMe");
  kit::Ref<OAMutableURLRequest> request = apiRequest(
      apiURL(kit::format("/1/friendships/create/%@.json",
                         OAURLEncodingAdditions::URLEncodedString(ShareConfiguration::stringValue("twitterUsername")))),
      "POST");
  // The follow request's result is ignored either way.
  fetch(request, [](OAServiceTicket&, kit::Data*) {}, [](OAServiceTicket&, kit::Error*) {});
}

kit::Ref<kit::Data> ShareTwitter::jpegForUpload(const kit::Image& image, int* tenths) {
  // Quality starts at 0.9 and drops by 0.1 while the JPEG is over kMaxImageBytes, stopping at 0.1.
  // A picture still too big at 0.1 is returned as that last JPEG.
  int quality = 9;
  kit::Ref<kit::Data> jpeg = image.jpegData(quality / 10.0);
  while (jpeg && jpeg->length() > kMaxImageBytes && quality > 1) {
    --quality;
    jpeg = image.jpegData(quality / 10.0);
  }
  // tenths reports the quality used, from 1 to 9.
  if (tenths) *tenths = quality;
  return jpeg;
}

void ShareTwitter::sendImage() {
  // A profile_update value on the item sends the picture as the profile image instead.
  if (item()->customValueForKey("profile_update")) {
    sendProfileImage();
    return;
  }
  // OAuth Echo: the image host checks the user with the service itself.
  kit::Ref<OAMutableURLRequest> profile = apiRequest(apiURL(kProfilePath), "GET", apiURL("/"));
  profile->prepare();
  kit::Ref<OAMutableURLRequest> upload =
      apiRequest(kit::format("https://%@/api/2/upload.xml", hosts().imageHost), "POST");
  upload->setValue(apiURL(kProfilePath), "X-Auth-Service-Provider");
  // An empty value is sent when signing gave no Authorization header.
  upload->setValue(profile->valueForHTTPHeaderField("Authorization").value_or(""), "X-Verify-Credentials-Authorization");
  upload->setValue(kit::format("multipart/form-data; boundary=%@", kBoundary), "Content-Type");

  // The body holds the image part, then a message part with the status, then the closing boundary.
  std::string body = kit::format("--%@\r\n", kBoundary);
  body += imagePart("media");
  body += kit::format("--%@\r\n", kBoundary);
  body += "Content-Disposition: form-data; name=\"message\"\r\n\r\n";
  body += status() + "\r\n";
  body += kit::format("--%@--\r\n", kBoundary);
  upload->setHTTPBody(kit::Data::dataWithString(body));

  kit::Ref<ShareTwitter> self(this);
  fetch(
      upload,
      [self](OAServiceTicket& ticket, kit::Data* data) {
        const std::string reply = data ? data->toString() : std::string();
        if (!ticket.didSucceed()) {
          self->handleUnsuccessfulTicket(ticket, reply);
          return;
        }
        // The link from the upload reply is appended to the status, which is then posted. A reply
        // without a link is handled as a refusal.
        if (std::optional<std::string> link = uploadedImageURL(reply)) {
          self->setStatus(joinStatus(self->status(), *link));
          self->sendStatus();
        } else {
          self->handleUnsuccessfulTicket(reply);
        }
      },
      [self](OAServiceTicket&, kit::Error* error) { self->sendDidFailWithError(error); });
}

// The picture as the account's profile image: the image part alone. It is
// sent as a POST, which a request carrying a body must be.
void ShareTwitter::sendProfileImage() {
  kit::Ref<OAMutableURLRequest> upload = apiRequest(apiURL(kProfileImagePath), "POST");
  upload->setValue(kit::format("multipart/form-data; boundary=%@", kBoundary), "Content-Type");
  std::string body = kit::format("--%@\r\n", kBoundary);
  body += imagePart("image");
  body += kit::format("--%@--\r\n", kBoundary);
  upload->setHTTPBody(kit::Data::dataWithString(body));
  sendFinishingRequest(upload);
}

// The item's picture as one multipart part named `name`, boundary line excluded.
std::string ShareTwitter::imagePart(const char* name) const {
  std::string part = kit::format("Content-Disposition: form-data; name=\"%@\"; filename=\"upload.jpg\"\r\n", name);
  part += "Content-Type: image/jpg\r\n\r\n";
  // Without an image, or when encoding yields nothing, the part carries an empty body.
  if (item()->image())
    if (kit::Ref<kit::Data> jpeg = jpegForUpload(*item()->image())) part += jpeg->toString();
  return part + "\r\n";
}

std::optional<std::string> ShareTwitter::uploadedImageURL(std::string_view reply) {
  const std::string folded = lower(reply);
  const size_t open = folded.find("<url>");
  if (open == std::string::npos) return std::nullopt;
  // 5 is the length of <url>.
  const size_t start = open + 5;
  const size_t close = folded.find("</url>", start);
  if (close == std::string::npos) return std::nullopt;
  return std::string(reply.substr(start, close - start));
}

std::string ShareTwitter::errorMessage(std::string_view body) {
  // Takes the first "error" key and the quoted string after any spaces and colons, so {"error":
  // "Bad"} gives Bad.
  const size_t member = body.find("\"error\"");
  if (member != std::string_view::npos) {
    // 7 is the length of "error" with its quotes.
    size_t at = member + 7;
    while (at < body.size() && (body[at] == ' ' || body[at] == ':')) ++at;
    if (at < body.size() && body[at] == '"') {
      const size_t end = body.find('"', at + 1);
      if (end != std::string_view::npos) return std::string(body.substr(at + 1, end - at - 1));
    }
  }
  // Any other body, including one whose error value is not a string, gives this text.
  return "Unknown Error";
}

void ShareTwitter::handleUnsuccessfulTicket(const OAServiceTicket& ticket, const std::string& body) {
  auto* http = dynamic_cast<kit::HTTPURLResponse*>(ticket.response());
  // Without an HTTP response the status passed is 0. When laterError yields an error, the message
  // is reported with that error as its cause rather than as a plain failure.
  if (kit::Ref<kit::Error> later = Share::laterError(http ? http->statusCode() : 0,
                                                      http ? http->valueForHTTPHeaderField("Retry-After") : std::nullopt)) {
    sendDidFailWithError(kit::Error::errorWithDescription("Twitter", 2, errorMessage(body), later).get());
    return;
  }
  handleUnsuccessfulTicket(body);
}

void ShareTwitter::handleUnsuccessfulTicket(const std::string& body) {
  kit::Ref<ShareTwitter> keep(this);
  const std::string message = errorMessage(body);
  // These two messages ask for a new login with the send left pending, instead of reporting an
  // error.
  if (message == "Invalid / used nonce" || message == "Could not authenticate with OAuth.") {
    // The relogin is the one failure report: the share goes again after the new login.
    shouldReloginWithPendingAction(SharePendingActionSend);
    return;
  }
  // An XML reply whose first code element reads 401 also asks for a new login.
  kit::Ref<kit::Object> code = ShareXMLResponseParser::getValueForElement("code", kit::Data::dataWithString(body).get());
  if (auto* text = dynamic_cast<kit::String*>(code.get()); text && text->str() == "401") {
    shouldReloginWithPendingAction(SharePendingActionSend);
    return;
  }
  sendDidFailWithError(kit::Error::errorWithDescription("Twitter", 2, message).get());
}

}  // namespace tolva
