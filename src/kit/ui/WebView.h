#pragma once
// A view that shows web pages. This is an interface: the program makes its
// web views through WebView::create(), which the chosen backend's factory
// answers (the headless one by default, see HeadlessWebView).
//
// Script evaluation is synchronous and answers a string: "" when the script
// fails or yields nothing (undefined, null). The delegate (not owned) hears
// should-start for every load including programmatic ones (navigation types
// 0–5), then did-start, and did-finish or did-fail, once per frame.

#include <functional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class ScrollView;
class WebView;

enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView& webView, URLRequest& request,
                                                 WebViewNavigationType navigationType) {
    (void)webView;
    (void)request;
    (void)navigationType;
    return true;
  }
  // A link the person asked to open in a tab of its own (the desktop's middle click or
  // Ctrl+click): answers whether the delegate took it; one not taken loads here as clicked.
  virtual bool webViewOpenLinkInNewTab(WebView& webView, URLRequest& request) {
    (void)webView;
    (void)request;
    return false;
  }
  virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFailLoadWithError(WebView& webView, Error* error) {
    (void)webView;
    (void)error;
  }
  // The page took the whole screen for one of its elements (a video), or gave it back.
  virtual void webViewDidEnterFullScreen(WebView& webView) { (void)webView; }
  virtual void webViewDidExitFullScreen(WebView& webView) { (void)webView; }
};

class WebView : public View {
 public:
  // Error domains and codes a web view reports.
  static constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
  static constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
  static constexpr long kURLErrorCancelled = -999;
  static constexpr long kURLErrorUnsupportedURL = -1002;
  static constexpr long kURLErrorFileDoesNotExist = -1100;
  static constexpr long kWebKitErrorCannotShowURL = 101;
  static constexpr long kWebKitErrorFrameLoadInterrupted = 102;
  static constexpr long kWebKitErrorCannotUseRestrictedPort = 103;
  static constexpr long kWebKitErrorPlugInWillHandleLoad = 204;
  // In the error of a load whose answer the view would not show (102): the answer's
  // Content-Disposition, when it had one, so the file can be offered under the name it gives.
  static constexpr const char* kContentDispositionErrorKey = "ContentDisposition";

  // Data detector bits.
  enum DataDetectorTypes : unsigned {
    DataDetectorNone = 0,
    DataDetectorPhoneNumber = 1,
    DataDetectorLink = 2,
    DataDetectorAddress = 4,
    DataDetectorCalendarEvent = 8,
    DataDetectorAll = 0xFFFFFFFFu,
  };

  using Factory = std::function<Ref<WebView>(Rect frame)>;
  // A web view of the installed backend.
  static Ref<WebView> create(Rect frame);
  // Installs the backend's factory (null: the headless web view).
  static void setFactory(Factory factory);

  explicit WebView(Rect frame);
  ~WebView() override;

  WebViewDelegate* delegate() const noexcept { return delegate_; }
  void setDelegate(WebViewDelegate* d) { delegate_ = d; }

  // ---- Who asks for the load the delegate hears of in webViewShouldStartLoadWithRequest
  struct NavigationSource {
    bool mainFrame = true;     // the page itself, not one of its frames
    bool userGesture = false;  // the engine says it answers a person's click or key
  };
  // Loads the program asks for itself come from the main frame with no gesture.
  const NavigationSource& navigationSource() const noexcept { return source_; }
  // Whether the load asked about answers a person's click or key in this view that no earlier
  // call took; takes it. A page's script holds on to a click's gesture for a while, so this is
  // what keeps one click from opening more than one thing.
  bool takeUserGesture();

  virtual void loadRequest(URLRequest* request) = 0;
  virtual void loadHTMLString(const std::string& html, URL* baseURL) = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual bool isLoading() const = 0;
  // The request of the page shown or being loaded; null before any.
  virtual URLRequest* request() const = 0;
  virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;
  // The same in the browser's own script world: the page's document, but
  // none of the page's globals, prototypes or getters, and the page cannot
  // see the answer. The browser reads and fills pages here. A backend
  // without script worlds evaluates as above.
  virtual std::string stringByEvaluatingJavaScriptInBrowserWorld(const std::string& script) {
    return stringByEvaluatingJavaScriptFromString(script);
  }
  // Whether the last evaluation had the page's answer; false when it gave up
  // (the page did not answer within the action's time, or a person acted).
  virtual bool lastEvaluationAnswered() const { return true; }
  // Runs a script whose answer nobody needs, without waiting for the page
  // where the backend can (by default it evaluates and drops the answer).
  virtual void evaluateJavaScriptWithoutWaiting(const std::string& script) {
    stringByEvaluatingJavaScriptFromString(script);
  }
  // The page's scroll view, when the backend offers one.
  virtual ScrollView* scrollView() const = 0;
  // A picture of what the view shows, at its bounds' size.
  virtual Ref<Image> snapshot();

  // The text size over the page's own (1 = as the page sets it); images and
  // layout keep their size where the backend can do that.
  virtual void setTextZoom(double factor) { textZoom_ = factor; }
  double textZoom() const noexcept { return textZoom_; }

  // ---- Printing
  // completed: the job went to the printer; error: why it did not (null when
  // the user just cancelled).
  using PrintCompletion = std::function<void(bool completed, Error* error)>;
  // Whether this view can print at all.
  virtual bool canPrint() const { return true; }
  // Prints the page through the system's print dialog (page ranges offered).
  // The base records the request (printRequests()) and completes nothing.
  virtual void print(PrintCompletion completion);
  int printRequests() const noexcept { return printRequests_; }

  // ---- A page's own full screen (an element's full-screen request)
  bool isFullScreen() const noexcept { return fullScreen_; }
  // Takes the page out of its full screen, whatever its scripts do; the
  // delegate hears of it once the page is out.
  virtual void exitFullScreen() { setFullScreen(false); }
  // The backend reports the page entering or leaving its full screen; the
  // delegate hears of each change.
  void setFullScreen(bool on);

  // ---- Entries added to the menu of selected text
  struct SelectionMenuItem {
    std::string title;
    // Whether the entry is offered now (always when unset). Asked while the
    // menu opens: it must not evaluate scripts.
    std::function<bool()> isAvailable;
    std::function<void()> action;
  };
  // Replaces the added entries; they show after the system's own.
  void setSelectionMenuItems(std::vector<SelectionMenuItem> items) { selectionItems_ = std::move(items); }
  const std::vector<SelectionMenuItem>& selectionMenuItems() const noexcept { return selectionItems_; }

  bool scalesPageToFit() const noexcept { return scalesPageToFit_; }
  void setScalesPageToFit(bool s);
  unsigned dataDetectorTypes() const noexcept { return dataDetectors_; }
  void setDataDetectorTypes(unsigned d);

  std::string className() const override { return "WebView"; }

 protected:
  // The backend, around asking the delegate.
  void setNavigationSource(NavigationSource source) { source_ = source; }
  // The backend: a person pressed a button or a key in the view.
  void noteUserInput() { ++inputs_; }

 private:
  WebViewDelegate* delegate_ = nullptr;
  NavigationSource source_;
  unsigned long inputs_ = 0;
  unsigned long inputTaken_ = 0;
  std::vector<SelectionMenuItem> selectionItems_;
  int printRequests_ = 0;
  double textZoom_ = 1;
  bool scalesPageToFit_ = false;
  bool fullScreen_ = false;
  unsigned dataDetectors_ = DataDetectorPhoneNumber;
};

}  // namespace kit
