// The program entry: reads the command line, points kit at the program's
// resources and data, builds the main window and its application delegate
// from the main interface file and runs the start-up sequence.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpAuthenticationDialog.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ClassRegistry.h"
#include "kit/foundation/Dictionary.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gtk/Backend.h"
#include "kit/gtk/SingleInstance.h"
#include "kit/gtk/WebKitView.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLConnection.h"
#include "kit/security/FileKeychainStore.h"
#include "kit/security/Keychain.h"
#include "kit/ui/Application.h"
#include "kit/ui/Device.h"
#include "kit/ui/HeadlessWebView.h"
#include "kit/ui/InterfaceFile.h"
#include "kit/ui/Window.h"
#include "data/VeskFaviconDatabase.h"
#include "share/core/Share.h"
#include "shell/ShellRegistration.h"
#include "shell/VeskMultiTabView.h"
#include "shell/VeskWebAppDelegate.h"
#include "shell/VeskWebView.h"

namespace {

struct Options {
  bool headless = false;
  bool phone = false;
  std::vector<std::string> urls;  // each opens in a tab of its own
};

void usage(FILE* out) { std::fputs("usage: tolva [--headless] [--phone] [URL...]\n", out); }

// Returns false (after saying why) when the command line is not understood.
bool parse(int argc, char** argv, Options& opts) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--headless") == 0) {
      opts.headless = true;
    } else if (std::strcmp(a, "--phone") == 0) {
      opts.phone = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      usage(stdout);
      std::exit(0);
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "tolva: unknown option %s\n", a);
      return false;
    } else {
      opts.urls.push_back(a);
    }
  }
  return true;
}

// Text from pages and stored tabs as it may go to a terminal: control characters
// (C1 ones too) are written as \xNN, so a page cannot send escape sequences.
std::string printable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += static_cast<char>(c);
      continue;
    }
    if (c1) c = static_cast<unsigned char>(text[++i]);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  }
  return out;
}

// What the pages are loading, for the console.
void reportPages(tolva::VeskWebAppDelegate& delegate) {
  tolva::VeskWebViewController* main = delegate.viewController();
  if (!main || !main->multiTab()) return;
  for (const kit::Ref<tolva::VeskWebView>& page : main->multiTab()->tabs()) {
    kit::WebView* web = page->existingWebView();
    kit::URLRequest* request = web ? web->request() : nullptr;
    std::string where = request && request->url() ? request->url()->absoluteString()
                                                  : page->location() + " (not loaded yet)";
    std::printf("Tolva: tab %s\n", printable(where).c_str());
  }
}

// The text of the page's <title>, or "".
std::string titleOf(std::string_view html) {
  std::string lower(html);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  size_t open = lower.find("<title");
  if (open == std::string::npos) return {};
  size_t start = lower.find('>', open);
  size_t end = start == std::string::npos ? start : lower.find("</title", start);
  if (end == std::string::npos) return {};
  return std::string(html.substr(start + 1, end - start - 1));
}

// Headless, nothing renders pages: the page the user named is fetched here
// and its load played to the page view, so the whole road from request to
// finished page runs. Only the named page: the home page is never fetched.
void loadNamedPage(tolva::VeskWebAppDelegate& delegate) {
  tolva::VeskWebViewController* main = delegate.viewController();
  tolva::VeskWebView* page = main && main->multiTab() ? main->multiTab()->curView() : nullptr;
  auto* web = page ? dynamic_cast<kit::HeadlessWebView*>(page->existingWebView()) : nullptr;
  kit::URLRequest* request = web ? web->request() : nullptr;
  if (!request || !request->url()) return;
  std::string url = request->url()->absoluteString();
  web->fireDidStart();
  kit::Ref<kit::URLResponse> response;
  kit::Ref<kit::Error> error;
  // The start-up ends in bounded time whatever the page does: one that has not come whole within
  // the deadline (the request's time-out, or $TOLVA_HEADLESS_DEADLINE seconds) is given up.
  double deadline = request->timeoutInterval();
  if (const char* given = std::getenv("TOLVA_HEADLESS_DEADLINE"); given && std::atof(given) > 0)
    deadline = std::atof(given);
  kit::Ref<kit::Data> body = kit::URLConnection::sendSynchronousRequest(*request, &response, &error, deadline);
  if (!body) {
    std::printf("Tolva: could not load %s: %s\n", printable(url).c_str(),
                printable(error ? error->localizedDescription() : "unknown error").c_str());
    web->fireDidFail(error.get());
    return;
  }
  auto* http = kit::cast<kit::HTTPURLResponse>(response);
  web->setScriptAnswer("document.title", titleOf(body->view()));
  web->fireDidFinish();
  std::printf("Tolva: loaded %s (HTTP %d, %zu bytes, title \"%s\")\n", printable(url).c_str(),
              http ? http->statusCode() : 0, body->length(), printable(page->getTitle()).c_str());
}

// Where the program's resources are: installed, under the prefix beside its
// bin/ (so it runs with the build tree and the checkout gone); else the checkout's.
std::string resourcesFolder() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string bin(self, static_cast<size_t>(n));
    bin.erase(bin.rfind('/'));
    std::string installed = bin + "/../share/tolva";
    if (::access((installed + "/Info.plist").c_str(), R_OK) == 0) {
      // The page filter and the proxy-script helper are there too.
      kit::gtk::WebKitView::setWebExtensionsDirectory(bin + "/../libexec/tolva/webextensions");
      return installed;
    }
  }
  return TOLVA_RESOURCES_DIR;
}

}  // namespace

int main(int argc, char** argv) {
  // Some libraries write to sockets with write(2) (the note service's TLS
  // client through OpenSSL): a peer that hung up must fail that one call,
  // not end the program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  Options opts;
  if (!parse(argc, argv, opts)) {
    usage(stderr);
    return 2;
  }
  for (const std::string& url : opts.urls) {
    if (url.size() > kit::gtk::SingleInstance::kMaxURLLength) {
      std::fprintf(stderr, "tolva: refused a URL of %zu bytes (the limit is %zu)\n", url.size(),
                   kit::gtk::SingleInstance::kMaxURLLength);
      return 2;
    }
    if (!kit::URL::lenientURLWithString(url)) {
      std::fprintf(stderr, "tolva: not a URL: %s\n", printable(url).c_str());
      usage(stderr);
      return 2;
    }
  }

  // Before anything in the data folder is read: a second program on the same
  // folder hands its URLs over (or is refused) instead of writing there too.
  switch (kit::gtk::SingleInstance::claim(kit::Paths::dataRoot(), !opts.headless, opts.urls)) {
    case kit::gtk::SingleInstance::Claim::Owner:
      break;
    case kit::gtk::SingleInstance::Claim::HandedOver:
      return 0;
    case kit::gtk::SingleInstance::Claim::InUse:
    case kit::gtk::SingleInstance::Claim::Failed:
      return 1;
  }

  kit::Bundle::setMainBundlePath(resourcesFolder());
  kit::Keychain::installSharedStore(std::make_shared<kit::FileKeychainStore>(kit::Paths::keychainFile()));
  kit::UserDefaults& defaults = kit::UserDefaults::standardUserDefaults();
  // Read the settings now, so a damaged file is dealt with at start.
  size_t settings = defaults.persistentDomain()->count();
  // Tab state and settings change often; a short coalescing delay keeps them
  // safe from a crash without writing the file on every change.
  defaults.setAutosaveDelay(1.0);
  std::printf("Tolva: data in %s, cache in %s; %zu settings, %zu keychain items\n", kit::Paths::dataRoot().c_str(),
              kit::Paths::cacheRoot().c_str(), settings, kit::Keychain::shared().items().size());

  if (!opts.headless && !kit::gtk::Backend::install(&argc, &argv, "Tolva")) {
    std::fprintf(stderr, "tolva: cannot open a display (use --headless to run without one)\n");
    return 1;
  }
  // Only a window somebody sees can answer a login question.
  tolva::HttpAuthenticationDialog::setCanBeAnswered(!opts.headless);
  // A run without a window reaches no site but the one it was asked to load.
  tolva::VeskFaviconDatabase::setFetchesEnabled(!opts.headless);
  kit::Device::currentDevice().setUserInterfaceIdiom(opts.phone ? kit::UserInterfaceIdiom::Phone
                                                                : kit::UserInterfaceIdiom::Pad);
  tolva::registerShellInterfaceFiles();
  tolva::registerShellClasses(kit::ClassRegistry::shared());

  // The main interface file makes the window and the application delegate;
  // the objects it answers are kept for the life of the program.
  kit::Application* app = kit::Application::sharedApplication();
  std::vector<kit::Ref<kit::Object>> mainObjects = kit::InterfaceFile::load("MainWindow", app);
  auto* delegate = dynamic_cast<tolva::VeskWebAppDelegate*>(app->delegate());
  if (!delegate) {
    std::fprintf(stderr, "tolva: the main interface file made no application delegate\n");
    return 1;
  }

  // The first URL is the launch's; each further one opens in a tab of its own, as handed over.
  kit::Ref<kit::URL> launchURL = opts.urls.empty() ? nullptr : kit::URL::lenientURLWithString(opts.urls.front());
  kit::Ref<kit::Dictionary> launchOptions;
  if (launchURL)
    launchOptions =
        kit::Ref<kit::Dictionary>(new kit::Dictionary({{kit::Application::kLaunchOptionsURLKey, launchURL}}));
  bool launched = app->launch(launchOptions);
  for (size_t i = 1; i < opts.urls.size(); ++i)
    if (kit::Ref<kit::URL> more = kit::URL::lenientURLWithString(opts.urls[i])) app->openURL(more.get());
  kit::RunLoop::main().drain();
  if (launchURL) loadNamedPage(*delegate);

  kit::Window* window = delegate->window();
  bool started =
      launched && delegate->viewController() && ((window && !window->isHidden()) || delegate->bPasscodeVisible());
  reportPages(*delegate);
  std::printf("Tolva: start-up %s\n", started ? "complete" : "failed");
  std::fflush(stdout);  // whoever reads it (a log file) sees the start-up while the window runs

  int status = started ? 0 : 1;
  if (!opts.headless && started) {
    // Later starts on this data folder: their URL opens here as one handed
    // over by another program, and the window comes to the front.
    kit::gtk::SingleInstance::serve([app](const std::string& url) {
      if (kit::Ref<kit::URL> handed = url.empty() ? nullptr : kit::URL::lenientURLWithString(url))
        app->openURL(handed.get());
      kit::gtk::Backend::present(app->keyWindow());
    });
    status = kit::gtk::Backend::run();
    // Quitting: a later start now opens its URL itself rather than hand it to a browser on its way out.
    kit::gtk::SingleInstance::stopServing();
  }
  app->terminate();
  defaults.synchronize();
  // Work on other threads (icon, image and suggestion fetches, the share
  // queue's replays, note-service calls) may not still be using the network
  // and the stores while the exit takes them down: nothing new starts, what
  // waits is dropped, what runs is cancelled, and the wait is bounded.
  kit::BackgroundWork::stop(0);
  tolva::Share::stopOfflineReplays();
  tolva::VeskFaviconDatabase::stopFetches();
  kit::BackgroundWork::stop();
  return status;
}
