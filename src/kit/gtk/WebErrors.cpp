/*
 * Turns WebKit and GIO load failures into kit Error objects in the URL or WebKit error domain,
 * each with a description and, when one is given, the failing URL. fromGError picks a kit code
 * from the GError's domain and code, while untrustedCertificate and restrictedPort build fixed
 * errors. All of them go through make, which fills in the user-info dictionary.
 */
#include "kit/gtk/WebErrors.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "kit/foundation/Dictionary.h"
#include "kit/foundation/String.h"
#include "kit/foundation/URL.h"
#include "kit/net/RestrictedPorts.h"
#include "kit/ui/WebView.h"

namespace kit::gtk {

// The info always holds the description. An empty failingURL adds neither URL key, and a string
// that URLWithString rejects keeps only the string key.
Ref<Error> WebErrors::make(const std::string& domain, long code, const std::string& description,
                           const std::string& failingURL) {
  auto info = MutableDictionary::dictionary();
  info->setObject(String::string(description), Error::kLocalizedDescriptionKey);
  if (!failingURL.empty()) {
    info->setObject(String::string(failingURL), kFailingURLStringKey);
    if (Ref<URL> url = URL::URLWithString(failingURL)) info->setObject(url, Error::kURLErrorKey);
  }
  return Error::errorWithDomain(domain, code, info);
}

Ref<Error> WebErrors::untrustedCertificate(const std::string& failingURL) {
  return make(WebView::kURLErrorDomain, kServerCertificateUntrusted,
              "The certificate for this server is invalid.", failingURL);
}

Ref<Error> WebErrors::restrictedPort(const std::string& failingURL) {
  return make(WebView::kWebKitErrorDomain, WebView::kWebKitErrorCannotUseRestrictedPort, RestrictedPorts::kDescription,
              failingURL);
}

Ref<Error> WebErrors::fromGError(const GError* error, const std::string& failingURL) {
  // A null error or a null message gets the fixed text "The load failed.", and a null error also
  // maps to kUnknown in the URL domain.
  const std::string message = error && error->message ? error->message : "The load failed.";
  if (!error) return make(WebView::kURLErrorDomain, kUnknown, message, failingURL);
  const int code = error->code;
  // Each WebKit network code is mapped one by one, and any other code in that domain becomes
  // kUnknown rather than passing through.
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return make(WebView::kURLErrorDomain, WebView::kURLErrorCancelled, message, failingURL);
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return make(WebView::kURLErrorDomain, WebView::kURLErrorUnsupportedURL, message, failingURL);
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        return make(WebView::kURLErrorDomain, WebView::kURLErrorFileDoesNotExist, message, failingURL);
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return make(WebView::kURLErrorDomain, kCannotConnectToHost, message, failingURL);
      default:
        return make(WebView::kURLErrorDomain, kUnknown, message, failingURL);
    }
  }
  // WebKit cannot show a URL of a scheme it has no loader for: an unsupported URL.
  if (error->domain == WEBKIT_POLICY_ERROR && code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)
    return make(WebView::kURLErrorDomain, WebView::kURLErrorUnsupportedURL, message, failingURL);
  // Other policy errors and all plugin errors keep their GError code unchanged, now in the WebKit
  // domain.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR)
    return make(WebView::kWebKitErrorDomain, code, message, failingURL);
  if (error->domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED:
        return make(WebView::kURLErrorDomain, WebView::kURLErrorCancelled, message, failingURL);
      case G_IO_ERROR_TIMED_OUT:
        return make(WebView::kURLErrorDomain, kTimedOut, message, failingURL);
      case G_IO_ERROR_HOST_NOT_FOUND:
        return make(WebView::kURLErrorDomain, kCannotFindHost, message, failingURL);
      // A refused connection and an unreachable host both become kCannotConnectToHost, as WebKit's
      // transport error does.
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return make(WebView::kURLErrorDomain, kCannotConnectToHost, message, failingURL);
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return make(WebView::kURLErrorDomain, kNotConnectedToInternet, message, failingURL);
      default:
        return make(WebView::kURLErrorDomain, kUnknown, message, failingURL);
    }
  }
  // Every resolver error counts as a host not found, and every TLS error as a failed secure
  // connection, whatever its code.
  if (error->domain == G_RESOLVER_ERROR)
    return make(WebView::kURLErrorDomain, kCannotFindHost, message, failingURL);
  if (error->domain == G_TLS_ERROR)
    return make(WebView::kURLErrorDomain, kSecureConnectionFailed, message, failingURL);
  // Errors from any other domain become kUnknown but keep the GError's message.
  return make(WebView::kURLErrorDomain, kUnknown, message, failingURL);
}

}  // namespace kit::gtk
