/*
 * Wraps a WebKitGTK web view as the kit's WebView. The constructor builds a WebKitWebView on one
 * shared context and connects the handlers in Signals. Those handlers turn WebKit's policy, load,
 * failure, menu, full-screen and input signals into delegate calls, mostly posted through
 * MainContextHost so they run after WebKit's signal has returned. Scripts run either
 * asynchronously, with the answer posted, or synchronously by spinning the main context under a
 * per-action deadline kept in this file's globals. A lazily made PageScrollView gets the page's
 * metrics from the scroll watcher and from refreshPageMetrics, and the shared alive_ flag stops
 * posted work once the view is gone.
 */
#include "kit/gtk/WebKitView.h"

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gtk/ImageConversion.h"
#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/PageScrollView.h"
#include "kit/gtk/WebErrors.h"
#include "kit/net/RestrictedPorts.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/WebContentFilter.h"
#include "kit/ui/Window.h"

namespace kit::gtk {
namespace {

// Yields "scrollX,scrollY,width,height", where width and height are at least the viewport's. For
// example, a 300px-high document in an 800px-high window reports 800. PageScrollView::parseMetrics
// reads this format both here and in pageScrolled.
constexpr const char* kMetricsScript =
    "[window.scrollX, window.scrollY,"
    " Math.max(document.documentElement ? document.documentElement.scrollWidth : 0, window.innerWidth),"
    " Math.max(document.documentElement ? document.documentElement.scrollHeight : 0, window.innerHeight)].join(',')";

// The page's scroll position is followed as it changes (the keyboard, an anchor,
// find in page, the page's own scripts) by a watcher in a script world of the
// browser's own, whose message channel the page's scripts cannot reach.
constexpr const char* kMetricsWorld = "tolva-metrics";
// This name must match both the handler registered in the constructor and
// messageHandlers.tolvaScrolled in kScrollWatcher. If either one changes alone, scroll reports
// stop without any error.
constexpr const char* kScrolledMessage = "tolvaScrolled";
// Heard first, as the event passes the window on its way down, where no listener of the page's
// can stop it.
const std::string kScrollWatcher = std::string("addEventListener('scroll', e => { if (e.target === document) "
                                               "window.webkit.messageHandlers.tolvaScrolled.postMessage(") +
                                   kMetricsScript + "); }, {capture: true, passive: true});";

// The script world of the browser's own calls into pages.
constexpr const char* kBrowserWorld = "tolva";

// Counts the synchronous waits now spinning the main loop in evaluateAndWait. While it is above
// zero, a nested evaluateAndWait answers "" at once, and the action-end idle keeps the deadline.
int gEvaluating = 0;

// One action (what one turn of the main loop runs) waits on pages for
// kScriptTimeout in all, however many calls it makes: it ends when the loop
// turns at the depth where it began, and a person's act ends it early.
double gActionDeadline = 0;  // 0: no action has waited yet
// The g_main_depth() at which the current action's deadline was set. The idle handler clears the
// deadline only at that depth or shallower.
int gActionDepth = 0;
// MainContextHost::interruptions() as it stood when the action began. Any change counts as a
// person's act and ends every further wait in the action.
unsigned gActionInterruptions = 0;
// The id of the pending action-end idle source, or 0 when none is pending, so armActionEnd keeps
// at most one.
guint gActionEnd = 0;

// g_get_monotonic_time counts microseconds, so 2500000 becomes 2.5 s.
double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Schedules, at most once at a time, a high-priority idle that clears gActionDeadline. The next
// action then starts with a fresh kScriptTimeout budget.
void armActionEnd() {
  if (gActionEnd) return;
  gActionEnd = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        gActionEnd = 0;
        // Inside a wait of the same action: armed again once that wait ends.
        if (gEvaluating == 0 && g_main_depth() <= std::max(gActionDepth, 1)) gActionDeadline = 0;
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// Becomes true once the deadline has passed or any interruption has been recorded since the action
// began. Callers set the deadline first, because a deadline of 0 would read as already expired.
bool actionGaveUp() {
  return monotonicSeconds() >= gActionDeadline || MainContextHost::interruptions() != gActionInterruptions;
}

// A missing, undefined or null value gives "". Anything else gets JavaScript's string conversion,
// so the number 3 gives "3". The string from jsc_value_to_string is freed here.
std::string toString(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
  gchar* s = jsc_value_to_string(value);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Tries a strict parse, then a lenient one, then falls back to about:blank, so the result always
// has a URL. It copies the method and every header; note that addValue takes the value first.
Ref<URLRequest> kitRequest(WebKitURIRequest* r) {
  Ref<URL> url = URL::URLWithString(webkit_uri_request_get_uri(r));
  if (!url) url = URL::lenientURLWithString(webkit_uri_request_get_uri(r));
  if (!url) url = URL::URLWithString("about:blank");
  Ref<URLRequest> req = URLRequest::requestWithURL(url);
  if (const char* m = webkit_uri_request_get_http_method(r)) req->setHTTPMethod(m);
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) req->addValue(value, name);
  }
  return req;
}

// The messages of the content-filter extension (src/kit/gtk/webextension).
constexpr const char* kPatternsMessage = "tolva-blocked-patterns";
// The extension sends this message about a blocked load, with the URL and the matching pattern as
// two strings; messageReceived handles it.
constexpr const char* kBlockedMessage = "tolva-blocked";

// g_variant_new_strv copies the strings, so the vector and its c_str pointers need only last
// through this call.
GVariant* patternList(const std::vector<std::string>& patterns) {
  std::vector<const char*> items;
  for (const auto& p : patterns) items.push_back(p.c_str());
  return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

// Heap-allocated and never freed, so it stays valid during static destruction; empty means no
// folder was set.
std::string& extensionsFolder() {
  static std::string* folder = new std::string();
  return *folder;
}

// The extension's folder: the one set, else "webextensions" beside the program.
std::string webExtensionsDirectory() {
  if (!extensionsFolder().empty()) return extensionsFolder();
  char path[PATH_MAX];
  // readlink does not NUL-terminate, so the length is used explicitly. For example,
  // "/opt/app/bin/browser" gives "/opt/app/bin/webextensions", and a failed readlink gives the
  // relative "webextensions".
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "webextensions";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/')) + "/webextensions";
}

// Every web process starts with the list as it is then, and hears of each change.
void connectContentFilter(WebKitWebContext* context) {
  // Runs only once, when sharedContext is first built, so a folder set after that has no effect.
  webkit_web_context_set_web_extensions_directory(context, webExtensionsDirectory().c_str());
  // Each new web process receives the current pattern list as its initialization data.
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         c, patternList(WebContentFilter::blockedURLPatterns()));
                   }),
                   nullptr);
  // The raw context pointer is safe to capture only because the shared context is static and never
  // released.
  WebContentFilter::setObserver([context](const std::vector<std::string>& patterns) {
    struct Change {
      WebKitWebContext* context;
      std::vector<std::string> patterns;
    };
    // GTK is the main thread's; a change made on another thread goes there.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // The heap Change carries a copy of the patterns across threads and is deleted by the
          // destroy notify once the callback has run.
          auto* change = static_cast<Change*>(data);
          webkit_web_context_send_message_to_all_extensions(
              change->context, webkit_user_message_new(kPatternsMessage, patternList(change->patterns)));
          return G_SOURCE_REMOVE;
        },
        new Change{context, patterns}, [](gpointer data) { delete static_cast<Change*>(data); });
  });
}

}  // namespace

// Static handlers, each given the view as data. Most take a Ref and post their work so delegate
// code runs after WebKit's signal returns and the view stays alive until then.
struct WebKitView::Signals {
  // Any other message name returns FALSE and is left to other handlers. A blocked message is
  // always claimed, but it is ignored unless its parameters have the "(ss)" shape; "&s" borrows
  // the strings from the variant.
  static gboolean messageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kBlockedMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
      const char* url = nullptr;
      const char* pattern = nullptr;
      g_variant_get(parameters, "(&s&s)", &url, &pattern);
      WebContentFilter::reportBlocked(url, pattern);
    }
    return TRUE;
  }

  // Response decisions are answered here. Navigation and new-window decisions are taken with an
  // extra reference and answered later in a posted task; returning TRUE tells WebKit that an
  // answer will follow.
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* d = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // What the page cannot show, and an attachment of the page itself, fails the load with 102,
      // which the browser offers for its own download manager (WebKit's download path is unused).
      bool attachment = false;
      // Only the main frame's main resource updates current_ or has its Content-Disposition read.
      if (webkit_response_policy_decision_is_main_frame_main_resource(d)) {
        // WebKit's word for the main frame: a frame's own loads never become the page's request.
        if (WebKitURIRequest* r = webkit_response_policy_decision_get_request(d)) self->current_ = kitRequest(r);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(d);
        SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        // A case-insensitive prefix test: "Attachment; filename=a.pdf" counts as an attachment,
        // but "inline" does not.
        attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
      }
      if (webkit_response_policy_decision_is_mime_type_supported(d) && !attachment) {
        webkit_policy_decision_use(decision);
      } else {
        // The header, or "" when there is none, is kept for loadFailed, which adds it to the error
        // and then clears it.
        if (webkit_response_policy_decision_is_main_frame_main_resource(d)) {
          WebKitURIResponse* response = webkit_response_policy_decision_get_response(d);
          SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
          const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
          self->refusedDisposition_ = disposition ? disposition : "";
        }
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(uriRequest);
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // preapprovedURL_ is set when an approved new-window request is reloaded in this view. The one
    // navigation to exactly that URI passes without asking the delegate again, and the mark is
    // then cleared.
    if (!newWindow && !self->preapprovedURL_.empty() && uri == self->preapprovedURL_) {
      self->preapprovedURL_.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    auto navType = static_cast<WebViewNavigationType>(webkit_navigation_action_get_navigation_type(action));
    // The cast treats WebKit's navigation type numbers 0 to 5 as the kit's enum values; anything
    // outside that range becomes Other.
    if (static_cast<int>(navType) < 0 || static_cast<int>(navType) > 5) navType = WebViewNavigationType::Other;
    // WebKit does not say which frame a navigation is for (a target's name is
    // the page's own choice, and most frames have none), so this is a guess
    // for the delegate only: the page's request is taken from WebKit's
    // main-frame response and the committed address instead.
    const bool mainFrame = newWindow || webkit_navigation_action_get_frame_name(action) == nullptr;
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    // The kit request is built now, while WebKit's request is still valid; the Ref keeps the view
    // alive for the posted task.
    Ref<URLRequest> request = kitRequest(uriRequest);
    Ref<WebKitView> view(self);
    // The person's own middle click or Ctrl+click on a link, not a page's script.
    const guint button = webkit_navigation_action_get_mouse_button(action);
    const bool ctrl = (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0;
    // Button 2 is a middle click and button 1 with Ctrl is a Ctrl+click. Both count only for a
    // clicked link with a user gesture.
    const bool newTab =
        navType == WebViewNavigationType::LinkClicked && gesture && (button == 2 || (button == 1 && ctrl));
    // Each path through the posted task answers the decision once and drops this reference once.
    g_object_ref(decision);
    // Asked once WebKit's signal returned: the delegate may evaluate scripts.
    MainContextHost::post([view, decision, request, navType, newWindow, mainFrame, gesture, uri, newTab] {
      // If the delegate opens the link in a new tab, this view's own navigation is dropped.
      if (WebViewDelegate* d = view->delegate(); newTab && d && d->webViewOpenLinkInNewTab(*view, *request)) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return;
      }
      bool allowed = true;
      if (WebViewDelegate* d = view->delegate()) {
        // The navigation source is set only for the delegate's question, then reset to its
        // default.
        view->setNavigationSource({.mainFrame = mainFrame, .userGesture = gesture});
        allowed = d->webViewShouldStartLoadWithRequest(*view, *request, navType);
        view->setNavigationSource({});
      }
      // WebKit would show an empty page in its place and say nothing: the page's failure says why.
      if (allowed && request->url() && RestrictedPorts::refuses(*request->url())) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        view->failed_ = true;
        view->loading_ = false;
        if (WebViewDelegate* d = view->delegate())
          d->webViewDidFailLoadWithError(*view, WebErrors::restrictedPort(uri).get());
        return;
      }
      // Instead of opening a new window, the page loads in this view. preapprovedURL_ lets the
      // policy question that load raises pass, and current_ is set now.
      if (allowed && newWindow) {
        webkit_policy_decision_ignore(decision);
        view->preapprovedURL_ = uri;
        view->current_ = request;
        WebKitURIRequest* again = webkit_uri_request_new(uri.c_str());
        webkit_web_view_load_request(view->web_, again);
        g_object_unref(again);
      } else if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      g_object_unref(decision);
    });
    return TRUE;
  }

  // The URI is read at once, while the signal runs, and the event is handled in a posted task.
  static void loadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    Ref<WebKitView> view(static_cast<WebKitView*>(data));
    const char* uri = webkit_web_view_get_uri(web);
    const std::string at = uri ? uri : "";
    MainContextHost::post([view, event, at] {
      switch (event) {
        case WEBKIT_LOAD_STARTED:
          view->loading_ = true;
          view->failed_ = false;
          if (WebViewDelegate* d = view->delegate()) d->webViewDidStartLoad(*view);
          break;
        case WEBKIT_LOAD_REDIRECTED:
        // A redirect or commit replaces current_ only when the address differs. That keeps the
        // method and headers taken from decidePolicy when the address matches.
        case WEBKIT_LOAD_COMMITTED:
          if (!at.empty() && (!view->current_ || !view->current_->url() ||
                              view->current_->url()->absoluteString() != at)) {
            if (Ref<URL> url = URL::URLWithString(at)) view->current_ = URLRequest::requestWithURL(url);
          }
          break;
        case WEBKIT_LOAD_FINISHED: {
          // A reported failure clears loading_ first, so a FINISHED that follows it reports no
          // finish; metrics are refreshed either way.
          const bool wasLoading = view->loading_;
          view->loading_ = false;
          view->refreshPageMetrics();
          if (!view->failed_ && wasLoading)
            if (WebViewDelegate* d = view->delegate()) d->webViewDidFinishLoad(*view);
          break;
        }
      }
    });
  }

  // Ignoring a response ends the load as frame-load-interrupted. When a disposition was recorded,
  // the error is rebuilt with a copy of its user info plus the header, so the download offer has
  // the file name.
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error, gpointer data) {
    Ref<WebKitView> view(static_cast<WebKitView*>(data));
    Ref<Error> e = WebErrors::fromGError(error, failingURI ? failingURI : "");
    if (e->code() == WebView::kWebKitErrorFrameLoadInterrupted && !view->refusedDisposition_.empty()) {
      // The answer's own file name goes with the offer to download it.
      Ref<MutableDictionary> info = MutableDictionary::dictionary();
      if (e->userInfo()) info = cast<MutableDictionary>(e->userInfo()->mutableCopy());
      info->setObject(str(view->refusedDisposition_), WebView::kContentDispositionErrorKey);
      e = Error::errorWithDomain(e->domain(), e->code(), info);
    }
    // Cleared on every failure, so an old header never attaches to a later one.
    view->refusedDisposition_.clear();
    MainContextHost::post([view, e] {
      view->failed_ = true;
      view->loading_ = false;
      if (WebViewDelegate* d = view->delegate()) d->webViewDidFailLoadWithError(*view, e.get());
    });
    return TRUE;  // no error page of WebKit's own
  }

  // Every TLS failure is reported as an untrusted certificate whatever the flags say;
  // sharedContext's FAIL policy routes all of them here.
  static gboolean tlsFailed(WebKitWebView*, gchar* failingURI, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    Ref<WebKitView> view(static_cast<WebKitView*>(data));
    Ref<Error> e = WebErrors::untrustedCertificate(failingURI ? failingURI : "");
    MainContextHost::post([view, e] {
      view->failed_ = true;
      view->loading_ = false;
      if (WebViewDelegate* d = view->delegate()) d->webViewDidFailLoadWithError(*view, e.get());
    });
    return TRUE;
  }

  // On a link or image outside a selection or editable area, WebKit's menu is replaced by the
  // first enabled long-press recognizer, pressed and lifted at the event's point. With no
  // coordinates or no such recognizer, WebKit's menu shows as usual.
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                              gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    const bool selection = webkit_hit_test_result_context_is_selection(hit);
    const bool editable = webkit_hit_test_result_context_is_editable(hit);
    const bool element = webkit_hit_test_result_context_is_link(hit) || webkit_hit_test_result_context_is_image(hit);
    if (element && !selection && !editable) {
      double x = 0, y = 0;
      if (!event || !gdk_event_get_coords(event, &x, &y)) return FALSE;
      for (const Ref<GestureRecognizer>& g : self->gestureRecognizers()) {
        auto* hold = dynamic_cast<LongPressGestureRecognizer*>(g.get());
        if (!hold || !hold->isEnabled()) continue;
        Ref<WebView> keep(self);
        Ref<LongPressGestureRecognizer> press(hold);
        const Point at{x, y};
        // After WebKit's signal returns: the menu's handler evaluates scripts.
        MainContextHost::post([keep, press, at] {
          if (press->press(at)) press->lift(at);
        });
        return TRUE;  // no WebKit menu
      }
      return FALSE;
    }
    // From here on, only a selection outside an editable area gets the kit's items. They follow a
    // single separator, and FALSE lets WebKit show the menu with them included.
    if (!selection || editable) return FALSE;
    bool separated = false;
    for (size_t i = 0; i < self->selectionMenuItems().size(); ++i) {
      const SelectionMenuItem& item = self->selectionMenuItems()[i];
      if (!item.action || (item.isAvailable && !item.isAvailable())) continue;
      if (!separated) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        separated = true;
      }
      // Names come from the index, so item 2 is "tolva-selection-2". The closure checks the index
      // against the list again when activated, and alive_ covers a view destroyed meanwhile.
      const std::string name = "tolva-selection-" + std::to_string(i);
      GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
      std::weak_ptr<bool> alive = self->alive_;
      // Owned by the signal connection and deleted by its destroy notify when the action is
      // finalized.
      auto* call = new std::function<void()>([alive, self, i] {
        auto a = alive.lock();
        if (!a || !*a || i >= self->selectionMenuItems().size()) return;
        Ref<WebView> keep(self);
        std::function<void()> run = self->selectionMenuItems()[i].action;
        if (run) run();
      });
      g_signal_connect_data(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer fn) {
                              // Run once WebKit's menu has closed: the entry opens tabs and evaluates scripts.
                              auto run = *static_cast<std::function<void()>*>(fn);
                              // A copy is posted, so the task does not depend on the connection's
                              // closure, which goes away with the menu.
                              MainContextHost::post([run] { run(); });
                            }),
                            call, +[](gpointer fn, GClosure*) { delete static_cast<std::function<void()>*>(fn); },
                            GConnectFlags(0));
      webkit_context_menu_append(menu,
                                 webkit_context_menu_item_new_from_gaction(G_ACTION(action), item.title.c_str(), nullptr));
      g_object_unref(action);
    }
    return FALSE;
  }

  // WebKit itself makes the window full screen (or no longer): the view
  // only follows, once WebKit's signal has returned.
  static gboolean fullScreenChanged(WebKitWebView*, gpointer data, bool on) {
    Ref<WebKitView> view(static_cast<WebKitView*>(data));
    MainContextHost::post([view, on] { view->setFullScreen(on); });
    // FALSE lets WebKit carry on with its own full-screen handling.
    return FALSE;
  }
  static gboolean enteredFullScreen(WebKitWebView* web, gpointer data) { return fullScreenChanged(web, data, true); }
  static gboolean leftFullScreen(WebKitWebView* web, gpointer data) { return fullScreenChanged(web, data, false); }

  // Heard before WebKit passes the event to the page, so a load it causes finds it counted.
  static gboolean pressed(GtkWidget*, GdkEvent*, gpointer data) {
    // FALSE passes the event on to the page.
    static_cast<WebKitView*>(data)->noteUserInput();
    return FALSE;
  }

  // Handles the watcher's message, which is in kMetricsScript's format. Without a scroll view, or
  // when the answer cannot be parsed, nothing happens.
  static void pageScrolled(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<WebKitView*>(data);
    Point offset;
    Size size;
    if (!view->scroll_ || !PageScrollView::parseMetrics(toString(webkit_javascript_result_get_js_value(result)),
                                                        offset, size))
      return;
    Ref<PageScrollView> sv = view->scroll_;
    std::weak_ptr<bool> alive = view->alive_;
    MainContextHost::post([alive, sv, offset, size] {
      if (auto a = alive.lock(); a && *a) sv->pageReported(offset, size);
    });
  }

  // Debounces wheel scrolling: the first event starts a 100 ms timer, and later events are ignored
  // while it is pending. The timer holds a raw view pointer, which is why the destructor removes
  // it.
  static gboolean scrolled(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<WebKitView*>(data);
    if (view->scroll_ && !view->metricsTimer_) {
      view->metricsTimer_ = g_timeout_add(100, [](gpointer p) -> gboolean {
        auto* v = static_cast<WebKitView*>(p);
        v->metricsTimer_ = 0;
        v->refreshPageMetrics();
        return G_SOURCE_REMOVE;
      }, view);
    }
    return FALSE;
  }
};

// Built once, on first use, and shared by every view, so all views share storage, cache and the
// SQLite cookie file under the data root.
WebKitWebContext* WebKitView::sharedContext() {
  static WebKitWebContext* context = [] {
    const std::string data = Paths::dataRoot() + "/WebKit";
    const std::string cache = Paths::cacheRoot() + "/WebKit";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Certificates are always checked, for every host.
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(c),
                                                 (data + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    connectContentFilter(c);
    return c;
  }();
  return context;
}

// Takes effect only if called before the first view is created, because sharedContext reads the
// folder once.
void WebKitView::setWebExtensionsDirectory(std::string folder) { extensionsFolder() = std::move(folder); }

// From here on, WebView's factory creates WebKitViews.
void WebKitView::installFactory() {
  WebView::setFactory([](Rect frame) -> Ref<WebView> { return Ref<WebView>(new WebKitView(frame)); });
}

// alive_ is copied into posted tasks and callbacks that may outlive the view; the destructor sets
// it to false.
WebKitView::WebKitView(Rect frame) : WebView(frame), alive_(std::make_shared<bool>(true)) {
  web_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(sharedContext()));
  // Sinks the floating widget, so the view holds exactly one reference, dropped at the end of the
  // destructor.
  g_object_ref_sink(web_);
  WebKitSettings* settings = webkit_web_view_get_settings(web_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Every handler gets a raw this. The destructor's disconnect_by_data(this) on the view and its
  // content manager is what keeps them from running afterwards.
  g_signal_connect(web_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
  g_signal_connect(web_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
  g_signal_connect(web_, "load-failed-with-tls-errors", G_CALLBACK(Signals::tlsFailed), this);
  g_signal_connect(web_, "scroll-event", G_CALLBACK(Signals::scrolled), this);
  g_signal_connect(web_, "button-press-event", G_CALLBACK(Signals::pressed), this);
  g_signal_connect(web_, "key-press-event", G_CALLBACK(Signals::pressed), this);
  g_signal_connect(web_, "touch-event", G_CALLBACK(Signals::pressed), this);
  g_signal_connect(web_, "context-menu", G_CALLBACK(Signals::contextMenu), this);
  g_signal_connect(web_, "enter-fullscreen", G_CALLBACK(Signals::enteredFullScreen), this);
  g_signal_connect(web_, "leave-fullscreen", G_CALLBACK(Signals::leftFullScreen), this);
  g_signal_connect(web_, "user-message-received", G_CALLBACK(Signals::messageReceived), this);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_);
  // The detailed signal name limits pageScrolled to that one handler's messages. Registering the
  // handler in kMetricsWorld means only scripts of that world can post to it.
  g_signal_connect(content, (std::string("script-message-received::") + kScrolledMessage).c_str(),
                   G_CALLBACK(Signals::pageScrolled), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kScrolledMessage, kMetricsWorld);
  // Injected into the top frame at document start, so the listener exists before the page's
  // scripts run; scrolling inside frames is not reported.
  WebKitUserScript* watcher =
      webkit_user_script_new_for_world(kScrollWatcher.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kMetricsWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, watcher);
  webkit_user_script_unref(watcher);
  // A page asking for a login fails to load, as the platform's web view does;
  // the browser asks through a screen of its own rather than WebKit's dialog.
  g_signal_connect(web_, "authenticate", G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request,
                                                        gpointer) -> gboolean {
                     // Cancelling and returning TRUE fails the load with no dialog.
                     webkit_authentication_request_cancel(request);
                     return TRUE;
                   }),
                   nullptr);
  // A page's print or file chooser while the lock is up is refused: its dialog would have no
  // window to stand over but the lock, and would hold the keyboard there.
  g_signal_connect(web_, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                     // TRUE stops WebKit's print dialog, and FALSE lets it proceed.
                     return Window::anyShownAboveAlerts();
                   }),
                   nullptr);
  g_signal_connect(web_, "run-file-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request,
                                                            gpointer) -> gboolean {
                     if (!Window::anyShownAboveAlerts()) return FALSE;
                     webkit_file_chooser_request_cancel(request);
                     return TRUE;
                   }),
                   nullptr);
  // Sets the agent from the UserAgent default, or WebKit's own when the default is empty.
  applyUserAgent(nullptr);
  // Only a non-empty default is applied here; a cleared default takes effect at the next
  // loadRequest or loadHTMLString. The *alive check keeps a task posted to the main thread from
  // touching a destroyed view.
  defaultsObserver_ = NotificationCenter::defaultCenter().addObserver(
      UserDefaults::kDidChangeNotification, nullptr, [this, alive = alive_](const Notification&) {
        // A user agent chosen while the page is open: its later requests carry
        // it too. Settings change on loading threads as well; GTK is the main thread's.
        auto follow = [this, alive] {
          if (*alive && !UserDefaults::standardUserDefaults().stringForKey("UserAgent").empty())
            applyUserAgent(nullptr);
        };
        if (Thread::isMainThread())
          follow();
        else
          RunLoop::performOnMainThread(follow);
      });
}

// The order matters: the observer goes first, the flag is cleared so queued tasks stop, and the
// raw-pointer timer is cancelled. Handlers are disconnected before stop_loading, so any signal
// that stopping raises finds no handler using this.
WebKitView::~WebKitView() {
  defaultsObserver_ = NotificationCenter::Token();
  *alive_ = false;
  if (metricsTimer_) g_source_remove(metricsTimer_);
  if (scroll_) scroll_->ownerGone();
  g_signal_handlers_disconnect_by_data(web_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_), this);
  if (bandSheet_) webkit_user_style_sheet_unref(bandSheet_);
  webkit_web_view_stop_loading(web_);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(web_)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(web_));
  gtk_widget_destroy(GTK_WIDGET(web_));
  g_object_unref(web_);
}

GtkWidget* WebKitView::webWidget() const { return GTK_WIDGET(web_); }

// The UserAgent default comes first, then the request's User-Agent header, then WebKit's own.
// Settings change only when the agent differs, so "X" over a current "X" does nothing.
void WebKitView::applyUserAgent(URLRequest* request) {
  std::string agent = UserDefaults::standardUserDefaults().stringForKey("UserAgent");
  if (agent.empty() && request)
    if (auto header = request->valueForHTTPHeaderField("User-Agent")) agent = *header;
  WebKitSettings* settings = webkit_web_view_get_settings(web_);
  const char* now = webkit_settings_get_user_agent(settings);
  if (agent.empty()) {
    webkit_settings_set_user_agent(settings, nullptr);  // WebKit's own
  } else if (!now || agent != now) {
    webkit_settings_set_user_agent(settings, agent.c_str());
  }
}

// Does nothing for a null request or one without a URL.
void WebKitView::loadRequest(URLRequest* request) {
  if (!request || !request->url()) return;
  // WebKit connects ahead of its policy question for a load it is handed, so the
  // port is refused before WebKit hears of the URL; the page's failure says why.
  if (RestrictedPorts::refuses(*request->url())) {
    Ref<WebKitView> view(this);
    Ref<Error> error = WebErrors::restrictedPort(request->url()->absoluteString());
    MainContextHost::post([view, error] {
      view->failed_ = true;
      view->loading_ = false;
      if (WebViewDelegate* d = view->delegate()) d->webViewDidFailLoadWithError(*view, error.get());
    });
    return;
  }
  applyUserAgent(request);
  WebKitURIRequest* r = webkit_uri_request_new(request->url()->absoluteString().c_str());
  // Copies every header except User-Agent, which goes through the settings instead; replace
  // overwrites any value WebKit already had for that name.
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r))
    for (const auto& [name, value] : request->allHTTPHeaderFields())
      if (name != "User-Agent") soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_web_view_load_request(web_, r);
  g_object_unref(r);
}

void WebKitView::loadHTMLString(const std::string& html, URL* baseURL) {
  applyUserAgent(nullptr);
  // With no base URL, the page loads under about:blank.
  webkit_web_view_load_html(web_, html.c_str(), baseURL ? baseURL->absoluteString().c_str() : "about:blank");
}

void WebKitView::stopLoading() { webkit_web_view_stop_loading(web_); }

// In a world of its own the script reaches the document's real exit, which
// the page's scripts cannot replace to keep anyone in.
void WebKitView::exitFullScreen() {
  // The result is ignored; exitFullScreen only does something while the view is in full screen.
  if (!isFullScreen()) return;
  webkit_web_view_evaluate_javascript(web_, "document.exitFullscreen()", -1, "tolva-full-screen", nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitView::reload() { webkit_web_view_reload(web_); }
void WebKitView::goBack() { webkit_web_view_go_back(web_); }
void WebKitView::goForward() { webkit_web_view_go_forward(web_); }
bool WebKitView::canGoBack() const { return webkit_web_view_can_go_back(web_); }
bool WebKitView::canGoForward() const { return webkit_web_view_can_go_forward(web_); }

// Never blocks. The callback frees done, turns errors and undefined into "", and posts the call
// unless done is empty.
void WebKitView::evaluateAsync(const std::string& script, std::function<void(const std::string&)> done,
                               const char* world) {
  using Done = std::function<void(const std::string&)>;
  auto* holder = new Done(std::move(done));
  webkit_web_view_evaluate_javascript(
      web_, script.c_str(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> fn(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        const std::string answer = toString(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (*fn) {
          Done call = std::move(*fn);
          MainContextHost::post([call, answer] { call(answer); });
        }
      },
      holder);
}

std::string WebKitView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  // A null world is the page's own world, where the page's scripts can see and change what the
  // script touches.
  return evaluateAndWait(script, nullptr);
}

std::string WebKitView::stringByEvaluatingJavaScriptInBrowserWorld(const std::string& script) {
  // Runs in kBrowserWorld, apart from the page's scripts.
  return evaluateAndWait(script, kBrowserWorld);
}

// Waits for the answer by spinning the main context. It answers "" when nested inside another
// wait, when this page still owes an answer, or when the action's time or interruption ends the
// wait.
std::string WebKitView::evaluateAndWait(const std::string& script, const char* world) {
  // Reset first, so every early return reports the call as unanswered.
  answered_ = false;
  if (gEvaluating > 0) {
    std::fprintf(stderr, "kit: a script evaluation was asked for while another one waits; answering \"\"\n");
    return {};
  }
  // A page still busy with an earlier call would keep this one waiting too.
  if (*unanswered_ > 0) return {};
  // The first wait of an action sets the deadline kScriptTimeout from now. Later calls in the same
  // action share whatever remains.
  if (gActionDeadline == 0) {
    gActionDeadline = monotonicSeconds() + kScriptTimeout;
    gActionDepth = g_main_depth();
    gActionInterruptions = MainContextHost::interruptions();
  }
  // Armed even before an early return, so the action's deadline is still cleared when the action
  // ends.
  armActionEnd();
  if (actionGaveUp()) return {};
  // The callback may run after this function has returned on a timeout, so it writes only into
  // shared_ptrs it co-owns, including the view's counter.
  struct Call {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<std::string> answer = std::make_shared<std::string>();
    std::shared_ptr<int> unanswered;
  };
  Call call{.unanswered = unanswered_};
  // Goes down only in the callback, so after a timeout every later call on this view returns ""
  // until the page finally answers.
  ++*unanswered_;
  webkit_web_view_evaluate_javascript(
      web_, script.c_str(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        *c->answer = toString(value);
        *c->done = true;
        --*c->unanswered;
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
      },
      new Call(call));
  bool timedOut = false;
  {
    MainContextHost::Suspension hold;
    ++gEvaluating;
    // The timer gets whatever time remains, rounded up: 1.2345 s left becomes 1235 ms, and a
    // passed deadline gives 0.
    const double left = std::max(0.0, gActionDeadline - monotonicSeconds());
    const guint timer = g_timeout_add(static_cast<guint>(std::ceil(left * 1000)), [](gpointer p) -> gboolean {
      *static_cast<bool*>(p) = true;
      return G_SOURCE_REMOVE;
    }, &timedOut);
    // Each iteration blocks and dispatches whatever is ready, so other handlers may run during the
    // wait; gEvaluating turns their evaluations away.
    while (!*call.done && !timedOut && MainContextHost::interruptions() == gActionInterruptions)
      g_main_context_iteration(nullptr, TRUE);
    // A fired timer has already removed itself. Otherwise it is removed here, because it points at
    // timedOut on this stack.
    if (!timedOut) g_source_remove(timer);
    --gEvaluating;
  }
  // The idle that ran during the wait left the deadline alone, so it is armed again now.
  armActionEnd();
  answered_ = *call.done;
  if (!answered_)
    std::fprintf(stderr, "kit: a script gave no answer within the action's %.0f s or was given up: %.60s\n",
                 kScriptTimeout, script.c_str());
  return answered_ ? *call.answer : std::string();
}

ScrollView* WebKitView::scrollView() const {
  // Created on first request from a const accessor, with an immediate refresh so the first metrics
  // arrive without waiting for a scroll.
  if (!scroll_) {
    auto* self = const_cast<WebKitView*>(this);
    scroll_ = Ref<PageScrollView>(new PageScrollView(self, bounds()));
    scroll_->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    scroll_->setBackgroundColor(std::nullopt);
    self->addSubview(scroll_.get());
    self->refreshPageMetrics();
  }
  return scroll_.get();
}

void WebKitView::setTopBand(double height) {
  // Rounded and clamped, so 43.6 becomes 44 and -5 becomes 0; an unchanged height does nothing.
  height = std::max(0.0, std::round(height));
  if (height == topBand_) return;
  topBand_ = height;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_);
  if (bandSheet_) {
    webkit_user_content_manager_remove_style_sheet(manager, bandSheet_);
    webkit_user_style_sheet_unref(bandSheet_);
    bandSheet_ = nullptr;
  }
  if (height > 0) {
    // Padding the top of html starts the page below the band, and a height of 0 removes the sheet.
    // The metrics change, so they are refreshed.
    const std::string css = "html{padding-top:" + std::to_string(static_cast<int>(height)) + "px !important}";
    bandSheet_ = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, bandSheet_);
  }
  refreshPageMetrics();
}

void WebKitView::refreshPageMetrics() {
  // Does nothing until scrollView has made the scroll view. Answers that cannot be parsed, such as
  // "" from a failed evaluation, are ignored.
  if (!scroll_) return;
  std::weak_ptr<bool> alive = alive_;
  Ref<PageScrollView> sv = scroll_;
  evaluateAsync(kMetricsScript, [alive, sv](const std::string& answer) {
    auto a = alive.lock();
    if (!a || !*a) return;
    Point offset;
    Size size;
    if (PageScrollView::parseMetrics(answer, offset, size)) sv->pageReported(offset, size);
  }, kMetricsWorld);
}

Ref<Image> WebKitView::snapshot() {
  GtkWidget* w = GTK_WIDGET(web_);
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  // Not on screen yet: a blank image of the view's size (asking the renderer
  // would come straight back here).
  if (!gtk_widget_get_realized(w) || width <= 1 || height <= 1) return Image::imageWithSize(bounds().size);
  // Draws the widget into an ARGB32 surface of its allocated size; the surface is destroyed after
  // conversion.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  gtk_widget_draw(w, cr);
  cairo_destroy(cr);
  Ref<Image> image = ImageConversion::fromSurface(s);
  cairo_surface_destroy(s);
  return image;
}

void WebKitView::setTextZoom(double factor) {
  // Rejects NaN, infinities, zero and negative factors. With text-only zoom, 1.5 enlarges text
  // only, to 150%.
  if (!std::isfinite(factor) || factor <= 0) return;
  WebView::setTextZoom(factor);
  webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(web_), TRUE);
  webkit_web_view_set_zoom_level(web_, factor);
}

void WebKitView::print(PrintCompletion completion) {
  WebView::print(nullptr);
  // The Job is shared by both handlers: "failed" records an error, and "finished" reports success
  // as the absence of an error, then frees the job and the operation.
  struct Job {
    PrintCompletion done;
    Ref<Error> error;
  };
  WebKitPrintOperation* operation = webkit_print_operation_new(web_);
  auto* job = new Job{std::move(completion), nullptr};
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     static_cast<Job*>(data)->error = Error::errorWithDescription(
                         "WebKitPrintError", error ? error->code : 0,
                         error && error->message ? error->message : "Printing failed.");
                   }),
                   job);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<Job> j(static_cast<Job*>(data));
                     if (j->done) j->done(!j->error, j->error.get());
                     g_object_unref(op);
                   }),
                   job);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(web_));
  // The dialog stands over the view's toplevel when that is a window, and has no parent otherwise.
  WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    // No job: "finished" never comes.
    std::unique_ptr<Job> j(job);
    g_signal_handlers_disconnect_by_data(operation, job);
    g_object_unref(operation);
    if (j->done) j->done(false, nullptr);
  }
}

}  // namespace kit::gtk
