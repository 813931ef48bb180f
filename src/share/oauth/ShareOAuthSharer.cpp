/*
 * Drives the three-legged OAuth 1.0 login for a sharer. tokenRequest fetches a request token,
 * tokenAuthorize shows the service's page in a ShareOAuthView, the view reports back through
 * tokenAuthorizeViewDidFinish or tokenAuthorizeCancelledView, and tokenAccess exchanges the
 * request token and any verifier for an access token. Each step either starts the next one or ends
 * with authDidFinish(false), in most cases after an alert. A usable access token is stored in
 * Share's auth values before the pending action is retried. restoreAccessToken rebuilds the token
 * from stored values, and tokenAccess(true) signs with the existing access token to refresh it.
 */
#include "share/oauth/ShareOAuthSharer.h"

#include "kit/foundation/Format.h"
#include "share/core/DeleteForURL.h"
#include "share/core/Share.h"
#include "share/core/ShareFunctions.h"
#include "share/oauth/OAMutableURLRequest.h"
#include "share/oauth/OAURLEncodingAdditions.h"
#include "share/oauth/ShareOAuthView.h"
#include "share/ui/ShareActivityIndicator.h"

namespace tolva {
namespace {

void showActivity(const ShareSharer& sharer, const std::string& text) {
  if (!sharer.quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(text);
}

void hideActivity() { ShareActivityIndicator::currentIndicator()->hide(); }

std::string text(kit::Data* data) { return data ? data->toString() : std::string(); }

}  // namespace

kit::Ref<OAMutableURLRequest> ShareOAuthSharer::signedRequest(kit::URL* url, kit::Ref<OAToken> token) {
  // The consumer is built once here and reused; restoreAccessToken rebuilds it unconditionally
  // from the current keys.
  if (!consumer_) consumer_ = kit::make<OAConsumer>(consumerKey_, secretKey_);
  auto request = kit::make<OAMutableURLRequest>(kit::Ref<kit::URL>(url), consumer_, std::move(token), "",
                                                signatureProvider_);
  // Every token-endpoint request goes out as POST.
  request->setHTTPMethod("POST");
  return request;
}

// ---- Request token

void ShareOAuthSharer::tokenRequest() {
  showActivity(*this, ShareLocalizedFormat("Connecting..."));
  kit::Ref<OAMutableURLRequest> request = signedRequest(requestURL_.get(), nullptr);
  // The callback is sent only when set and non-empty; tokenAuthorize later refuses to continue
  // without one.
  if (authorizeCallbackURL_ && !authorizeCallbackURL_->absoluteString().empty())
    request->setOAuthParameterName("oauth_callback", authorizeCallbackURL_->absoluteString());
  // A subclass hook that runs after oauth_callback is set and before the fetch starts.
  tokenRequestModifyRequest(*request);
  // The callbacks hold this reference, so the sharer lives until the reply arrives.
  kit::Ref<ShareOAuthSharer> self(this);
  OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
      request, [self](OAServiceTicket& t, kit::Data* d) { self->tokenRequestTicketDidFinishWithData(t, d); },
      [self](OAServiceTicket& t, kit::Error* e) { self->tokenRequestTicketDidFailWithError(&t, e); })
      ->start();
}

void ShareOAuthSharer::tokenRequestTicketDidFinishWithData(OAServiceTicket& ticket, kit::Data* data) {
  // A reply without a usable token (an error page, JSON, nothing) is a refusal.
  kit::Ref<OAToken> token = ticket.didSucceed() ? OAToken::tokenWithHTTPResponseBody(text(data)) : nullptr;
  // A failed ticket leaves token null, so an HTTP failure and an unusable body share one alert
  // through the failure handler.
  if (!token || !token->isUsable()) {
    tokenRequestTicketDidFailWithError(
        &ticket, Share::error(ShareLocalizedFormat("There was a problem requesting authorization from %@",
                                                   {sharerTitle()}))
                     .get());
    return;
  }
  hideActivity();
  requestToken_ = token;
  tokenAuthorize();
}

void ShareOAuthSharer::tokenRequestTicketDidFailWithError(OAServiceTicket*, const kit::Error* error) {
  // Keeps the sharer alive through authDidFinish, which may drop the last other reference.
  kit::Ref<ShareOAuthSharer> keep(this);
  hideActivity();
  alert(ShareLocalizedFormat("Request Error"),
        error ? error->localizedDescription() : ShareLocalizedFormat("There was an error while sharing"));
  // Each failure of the request step ends the login as unsuccessful.
  authDidFinish(false);
}

// ---- The user's decision

void ShareOAuthSharer::tokenAuthorize() {
  kit::Ref<ShareOAuthSharer> keep(this);
  // Both the callback and the request token are checked before the page URL is built.
  if (!authorizeURL_ || !authorizeCallbackURL_ || authorizeCallbackURL_->absoluteString().empty() || !requestToken_ ||
      requestToken_->key().empty()) {
    // Without a callback the redirect could never be caught; without a
    // request token the page has nothing to authorize.
    std::fprintf(stderr, "Sharing: %s has no authorization callback URL or request token\n", className().c_str());
    alert(ShareLocalizedFormat("Authorize Error"), ShareLocalizedFormat("There was an error while authorizing"));
    authDidFinish(false);
    return;
  }
  const std::string& page = authorizeURL_->absoluteString();
  const std::string key = OAURLEncodingAdditions::URLEncodedString(requestToken_->key());
  kit::Ref<kit::URL> url =
      kit::URL::URLWithString(page + (authorizeURL_->hasQuery() ? "&" : "?") + "oauth_token=" + key);
  auto view = kit::make<ShareOAuthView>(url, this);
  Share::currentHelper()->showViewController(view.get());
}

void ShareOAuthSharer::tokenAuthorizeViewDidFinish(ShareOAuthView*, bool success,
                                                   const std::optional<QueryParams>& queryParams,
                                                   const kit::Error* error) {
  kit::Ref<ShareOAuthSharer> keep(this);
  Share::currentHelper()->hideCurrentViewControllerAnimated(true);
  // An oauth_problem parameter fails the login even when the view reported success. The view's own
  // error text is used only when it reported failure and gave an error.
  if (!success || (queryParams && queryParams->count("oauth_problem"))) {
    alert(ShareLocalizedFormat("Authorize Error"),
          success || !error ? ShareLocalizedFormat("There was an error while authorizing")
                            : error->localizedDescription());
    authDidFinish(false);
    return;
  }
  // Kept so tokenAccess can read oauth_verifier; an absent query is kept as an empty map.
  authorizeResponseQueryVars_ = queryParams.value_or(QueryParams());
  // The access step reports how the login ended.
  tokenAccess();
}

void ShareOAuthSharer::tokenAuthorizeCancelledView(ShareOAuthView*) {
  kit::Ref<ShareOAuthSharer> keep(this);
  Share::currentHelper()->hideCurrentViewControllerAnimated(true);
  // Cancelling ends the login as failed without an alert.
  authDidFinish(false);
}

// ---- Access token

void ShareOAuthSharer::tokenAccess(bool refresh) {
  if (!refresh) showActivity(*this, ShareLocalizedFormat("Authenticating..."));
  // A refresh signs with the stored access token and sends no verifier; a first login signs with
  // the request token.
  kit::Ref<OAMutableURLRequest> request = signedRequest(accessURL_.get(), refresh ? accessToken_ : requestToken_);
  if (!refresh) {
    auto verifier = authorizeResponseQueryVars_.find("oauth_verifier");
    if (verifier != authorizeResponseQueryVars_.end())
      request->setOAuthParameterName("oauth_verifier", verifier->second);
  }
  // A subclass hook that runs after the verifier is added, so a subclass can add its own
  // parameters last.
  tokenAccessModifyRequest(*request);
  kit::Ref<ShareOAuthSharer> self(this);
  OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
      request, [self](OAServiceTicket& t, kit::Data* d) { self->tokenAccessTicketDidFinishWithData(t, d); },
      [self](OAServiceTicket& t, kit::Error* e) { self->tokenAccessTicketDidFailWithError(&t, e); })
      ->start();
}

void ShareOAuthSharer::tokenAccessTicketDidFinishWithData(OAServiceTicket& ticket, kit::Data* data) {
  kit::Ref<ShareOAuthSharer> keep(this);
  // A reply without a usable token is a refusal: the login stored so far stays.
  kit::Ref<OAToken> token = ticket.didSucceed() ? OAToken::tokenWithHTTPResponseBody(text(data)) : nullptr;
  // An unusable reply leaves accessToken_ and the stored values untouched.
  if (!token || !token->isUsable()) {
    tokenAccessTicketDidFailWithError(
        &ticket,
        Share::error(ShareLocalizedFormat("There was a problem requesting access from %@", {sharerTitle()})).get());
    return;
  }
  hideActivity();
  accessToken_ = token;
  // Stored before authDidFinish and tryPendingAction, so whatever they run finds the new token
  // both in memory and in storage.
  storeAccessToken();
  authDidFinish(true);
  tryPendingAction();
}

void ShareOAuthSharer::tokenAccessTicketDidFailWithError(OAServiceTicket*, const kit::Error* error) {
  kit::Ref<ShareOAuthSharer> keep(this);
  hideActivity();
  alert(ShareLocalizedFormat("Access Error"),
        error ? error->localizedDescription() : ShareLocalizedFormat("There was an error while sharing"));
  authDidFinish(false);
}

void ShareOAuthSharer::storeAccessToken() {
  if (!accessToken_) return;
  Share::setAuthValue(accessToken_->key(), "accessKey", sharerId());
  Share::setAuthValue(accessToken_->secret(), "accessSecret", sharerId());
  // The session handle is stored even when empty.
  Share::setAuthValue(accessToken_->sessionHandle(), "sessionHandle", sharerId());
}

void ShareOAuthSharer::deleteStoredAccessToken() {
  for (const char* key : {"accessKey", "accessSecret", "sessionHandle"}) Share::removeAuthValueForKey(key, sharerId());
}

void ShareOAuthSharer::logout() {
  deleteStoredAccessToken();
  accessToken_ = nullptr;
  // Cookies for the authorize page's URL are removed as well as the stored token.
  if (authorizeURL_) DeleteForURL::deleteCookiesForURL(authorizeURL_.get());
}

bool ShareOAuthSharer::restoreAccessToken() {
  consumer_ = kit::make<OAConsumer>(consumerKey_, secretKey_);
  // An in-memory token with a key is used as is; the consumer above is rebuilt either way.
  if (accessToken_ && !accessToken_->key().empty()) return true;
  std::optional<std::string> key = getAuthValueForKey("accessKey");
  std::optional<std::string> secret = getAuthValueForKey("accessSecret");
  // Only a missing value or an empty key means there is no login; an empty secret is accepted.
  if (!key || !secret || key->empty()) return false;
  accessToken_ = kit::make<OAToken>(*key, *secret);
  // The session handle is optional and set only when stored.
  if (std::optional<std::string> handle = getAuthValueForKey("sessionHandle")) accessToken_->setSessionHandle(*handle);
  return true;
}

void ShareOAuthSharer::refreshToken() {
  // The pending action is recorded before the refresh request starts.
  setPendingAction(SharePendingActionRefreshToken);
  tokenAccess(true);
}

}  // namespace tolva
