/*
 * Shows a settings page in a web view and decides, for each navigation, whether the web view may
 * load it. The constructor turns the given file string into a URL: a string with a scheme is
 * parsed as a URL, and any other string is looked up as a main-bundle resource by name and
 * extension. setWebView makes the controller the web view's delegate and the destructor detaches
 * it, while viewWillAppear starts the load. The navigation check lets http, https and bundle file
 * pages load, turns mailto links into a mail composer filled by parseMailto, and passes other
 * schemes to the system.
 */
#include "settings/PrefAppSettingsWebViewController.h"

#include <filesystem>

#include "kit/foundation/AsciiCase.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/URLEscaping.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/Application.h"
#include "settings/PrefSettingsRegistration.h"

namespace tolva {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Whether a file URL names something inside the program's own bundle.
bool isBundleFile(const kit::URL& url) {
  std::error_code ec;
  // Both paths are resolved through weakly_canonical, so a path such as bundle/../x is compared in
  // its resolved form; a failure on either path counts as outside the bundle.
  auto bundle = std::filesystem::weakly_canonical(kit::Bundle::mainBundle()->bundlePath(), ec);
  if (ec) return false;
  auto file = std::filesystem::weakly_canonical(url.path(), ec);
  if (ec) return false;
  auto rel = file.lexically_relative(bundle);
  // An empty relative path means there is no relation, and a leading ".." means the file lies
  // above or beside the bundle; a bundle /A/app and a file /A/app/p/x.html give "p/x.html", which
  // is accepted.
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// The second parameter is ignored.
PrefAppSettingsWebViewController::PrefAppSettingsWebViewController(const std::string& file, const std::string&)
    : kit::ViewController(kNibName) {
  registerPrefSettingsKit();
  if (!kit::URL::schemeOfString(file).empty()) {
    url_ = kit::URL::URLWithString(file);
    // When strict parsing fails, the lenient parser gets a second try, and url_ can still end up
    // null.
    if (!url_) url_ = kit::URL::lenientURLWithString(file);
  } else {
    // The extension is whatever follows the last dot: "help.en.html" gives name "help.en" and type
    // "html". With no dot the type is empty.
    size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string type = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    std::string path = kit::Bundle::mainBundle()->pathForResource(name, type);
    // A missing resource leaves url_ null, which viewWillAppear treats as nothing to load.
    if (!path.empty()) url_ = kit::URL::fileURLWithPath(path);
  }
}

PrefAppSettingsWebViewController::~PrefAppSettingsWebViewController() {
  // The delegate is cleared only while it is still this controller, so a web view that has since
  // moved to another delegate is left alone.
  if (webView_ && webView_->delegate() == this) webView_->setDelegate(nullptr);
}

void PrefAppSettingsWebViewController::setWebView(kit::WebView* webView) {
  // The same rule applies to the old web view when it is replaced; the new one always gets this
  // controller as its delegate.
  if (webView_ && webView_->delegate() == this) webView_->setDelegate(nullptr);
  webView_ = webView;
  if (webView) webView->setDelegate(this);
}

void PrefAppSettingsWebViewController::viewWillAppear(bool animated) {
  kit::ViewController::viewWillAppear(animated);
  view();
  if (!webView_) return;
  webView_->setScalesPageToFit(true);
  // A page that could not be found shows nothing rather than loading nothing at all.
  if (url_) webView_->loadRequest(kit::URLRequest::requestWithURL(url_).get());
}

void PrefAppSettingsWebViewController::viewDidUnload() {
  kit::ViewController::viewDidUnload();
  // Only the constructor sets url_, so after an unload every later appearance loads nothing.
  url_ = nullptr;
}

// Accepts at most one '?'. For example, "a@x?subject=Hi%20there&cc=b@x,c@x" gives to {"a@x"},
// subject "Hi there" and cc {"b@x", "c@x"}; "a?b?c" gives nullopt.
std::optional<PrefAppSettingsWebViewController::MailtoFields> PrefAppSettingsWebViewController::parseMailto(
    const std::string& resourceSpecifier) {
  std::vector<std::string> parts = split(resourceSpecifier, '?');
  if (parts.size() >= 3) return std::nullopt;
  MailtoFields fields;
  // The address is taken as written, escapes and all.
  if (!parts[0].empty()) fields.to.push_back(parts[0]);
  if (parts.size() == 2) {
    for (const std::string& piece : split(parts[1], '&')) {
      std::vector<std::string> pair = split(piece, '=');
      // A piece without exactly one '=', such as "flag" or "a=b=c", is skipped.
      if (pair.size() != 2) continue;
      std::string name = kit::asciiLowercase(pair[0]);
      // When unescaping fails, the raw text is kept.
      std::string value = kit::URLEscaping::replacePercentEscapes(pair[1]).value_or(pair[1]);
      if (name == "subject") {
        fields.subject = value;
      } else if (name == "body") {
        fields.body = value;
      } else if (name == "to") {
        // A "to" field adds to the address written before the '?', while cc and bcc replace any
        // earlier value, so the last cc= wins.
        for (auto& r : split(value, ',')) fields.to.push_back(r);
      } else if (name == "cc") {
        fields.cc = split(value, ',');
      } else if (name == "bcc") {
        fields.bcc = split(value, ',');
      }
    }
  }
  return fields;
}

bool PrefAppSettingsWebViewController::webViewShouldStartLoadWithRequest(kit::WebView&, kit::URLRequest& request,
                                                                        kit::WebViewNavigationType) {
  kit::URL* url = request.url();
  if (!url) return false;
  std::string scheme = url->lowercaseScheme();
  if (scheme == "mailto") {
    std::optional<MailtoFields> fields = parseMailto(url->resourceSpecifier());
    // A mailto with more than one '?' is blocked and no composer is shown.
    if (!fields) return false;
    kit::Ref<kit::MailComposeViewController> composer(new kit::MailComposeViewController());
    composer->setMailComposeDelegate(this);
    composer->setSubject(fields->subject);
    composer->setMessageBody(fields->body, false);
    composer->setCcRecipients(fields->cc);
    composer->setBccRecipients(fields->bcc);
    composer->setToRecipients(fields->to);
    presentViewController(composer.get(), true);
    // The web view never navigates to a mailto URL; the composer is presented instead and
    // mailComposeControllerDidFinish dismisses it.
    return false;
  }
  if (scheme == "http" || scheme == "https") return true;
  // A file URL loads only when it resolves to a path inside the main bundle.
  if (scheme == "file") return isBundleFile(*url);
  kit::Application* app = kit::Application::sharedApplication();
  // Any other scheme is never loaded in the web view. It goes to the system when the application
  // can open it, and otherwise it is dropped.
  if (app->canOpenURL(url)) app->openURLInSystem(url);
  return false;
}

void PrefAppSettingsWebViewController::webViewDidFinishLoad(kit::WebView& webView) {
  // After each finished load, the controller title becomes the page's document.title.
  setTitle(webView.stringByEvaluatingJavaScriptFromString("document.title"));
}

void PrefAppSettingsWebViewController::mailComposeControllerDidFinish(kit::MailComposeViewController& controller,
                                                                      kit::MailComposeResult, kit::Error*) {
  // The composer is dismissed whatever the result, and any error is ignored.
  controller.dismissViewControllerAnimated(true);
}

}  // namespace tolva
