/*
 * Drives the search field's suggestion list. Each change of the text restarts a short timer on the
 * main run loop. When it fires and no fetch is running, the text and its completion URL are copied
 * into a background thread. That thread downloads and parses the XML answer and posts the result
 * back to the main thread. There the result is taken only if its text still matches the current
 * one; otherwise a new fetch starts at once. The table shows the suggestions and, once there is
 * text, rows that highlight or clear that text in the page view's web view.
 */
#include "shell/VeskTextSearchTableViewController.h"

#include <libxml/parser.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "common/LocalizedText.h"
#include "common/MyUIViewController.h"
#include "common/XMLSaxParse.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/URLEscaping.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toolbar.h"
#include "shell/UIWebViewExpand.h"
#include "shell/VeskInfoBoxView.h"
#include "shell/VeskWebView.h"
#include "shell/VeskWebViewDelegate.h"

namespace tolva {
namespace {

// Guards the service base so it can be set and read from any thread; suggestionURL reads it
// through this lock.
std::mutex gServiceMutex;
std::string gServiceBase = "https://www.google.com";

// Answers longer than this are dropped unparsed and count as a failed fetch, so the list is
// emptied.
constexpr size_t kMaximumAnswerBytes = 256 * 1024;
// Suggestions are worth nothing after a few seconds.
constexpr double kFetchTimeout = 5;

// Fetch threads are joined, never detached: one still running when the
// program exits must finish before exit tears down what it reports to.
class FetchThreads {
 public:
  static FetchThreads& shared() {
    static FetchThreads* threads = new FetchThreads();  // outlives static destruction
    return *threads;
  }
  // Each call runs `work` on its own thread. Threads that have already finished are joined first,
  // so the list of running threads grows only with fetches still under way.
  void start(std::function<void()> work) {
    // Once the program is ending, nothing new is fetched.
    kit::BackgroundWork::Job job;
    if (!job) return;
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    // Set by the thread itself after its work returns; reapFinished reads it to tell which threads
    // can be joined without waiting.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The job is captured by the thread, so it stays held for the whole fetch, not only until
    // start returns.
    running_.push_back({std::thread([job = std::move(job), work = std::move(work), done]() mutable {
                          std::function<void()> fetch = std::move(work);
                          fetch();
                          done->store(true);
                        }),
                        done});
    // The exit handler is registered at most once, on the first fetch that actually starts.
    if (!atExit_) {
      atExit_ = true;
      std::atexit([] { shared().joinAll(); });
    }
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Called with mutex_ held. It joins only threads whose flag is set, so the caller waits at most
  // for a thread that is just returning.
  void reapFinished() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The list is swapped out under the lock and joined outside it, so a finishing fetch that calls
  // start again cannot deadlock on mutex_.
  void joinAll() {
    std::vector<Running> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(running_);
    }
    for (Running& r : all) r.thread.join();
  }
  std::mutex mutex_;
  std::vector<Running> running_;
  bool atExit_ = false;
};

// SAX start-element handler. It matches on the local name only, so a prefixed "suggestion" element
// also counts. It appends the first unprefixed "data" attribute of each match to the list carried
// in the context's _private slot.
void startSuggestion(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int, const xmlChar**,
                     int attributeCount, int, const xmlChar** attributes) {
  if (xmlStrcmp(local, BAD_CAST "suggestion") != 0) return;
  auto* list = static_cast<std::vector<std::string>*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  for (int i = 0; i < attributeCount; ++i) {
    // Each attribute takes five slots: local name, prefix, URI, value start and value end. The
    // value is not zero-terminated, so its length comes from end minus start.
    const xmlChar** a = attributes + i * 5;
    if (a[1] == nullptr && xmlStrcmp(a[0], BAD_CAST "data") == 0) {
      list->emplace_back(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
      return;
    }
  }
}

}  // namespace

void VeskTextSearchTableViewController::setSuggestionServiceBase(std::string base) {
  std::lock_guard<std::mutex> lock(gServiceMutex);
  gServiceBase = std::move(base);
}

std::string VeskTextSearchTableViewController::suggestionServiceBase() {
  std::lock_guard<std::mutex> lock(gServiceMutex);
  return gServiceBase;
}

// Only the typed text is escaped; the base is used as given, so it must not end in a slash or the
// path gets two.
std::string VeskTextSearchTableViewController::suggestionURL(const std::string& text) {
  return suggestionServiceBase() + "/complete/search?output=toolbar&q=" + kit::URLEscaping::escapeUnreserved(text);
}

std::vector<std::string> VeskTextSearchTableViewController::parseSuggestions(std::string_view xml) {
  std::vector<std::string> list;
  // A broken answer shows nothing rather than half a list.
  if (!XMLSaxParse::parse(xml, {startSuggestion, nullptr, nullptr}, &list)) list.clear();
  return list;
}

VeskTextSearchTableViewController::VeskTextSearchTableViewController()
    : kit::TableViewController(kit::TableView::Style::Grouped) {}

VeskTextSearchTableViewController::~VeskTextSearchTableViewController() {
  // Drops a pending delayed update, so no timer fires for a controller that is gone.
  kit::RunLoop::main().cancelPreviousPerformRequests(this);
}

void VeskTextSearchTableViewController::setSearchText(const std::string& text) {
  // Setting the same text again neither restarts the timer nor fetches.
  if (text == searchText_) return;
  searchText_ = text;
  kit::RunLoop& loop = kit::RunLoop::main();
  // Cancelling the earlier request means typing "a", "ab", "abc" within the delay leads to one
  // update, for "abc".
  loop.cancelPreviousPerformRequests(this);
  kit::WeakRef<VeskTextSearchTableViewController> weak(this);
  // The block holds only a weak reference, so a pending update never keeps the controller alive.
  loop.performAfterDelay(this, "delayedUpdate", nullptr, kDelay, [weak] {
    if (kit::Ref<VeskTextSearchTableViewController> self = weak.lock()) self->delayedUpdate();
  });
}

void VeskTextSearchTableViewController::delayedUpdate() {
  // One fetch at a time: a text typed meanwhile is fetched when it returns.
  if (fetching_) return;
  // If a fetch is running, nothing starts here. Suppose "ab" is typed while "a" is being fetched:
  // this returns, and suggestionsArrived then sees "a" differs from "ab" and fetches "ab".
  bgSearchSuggestion();
}

void VeskTextSearchTableViewController::bgSearchSuggestion() {
  // Stays set until suggestionsArrived runs on the main thread; that is what keeps fetches to one
  // at a time.
  fetching_ = true;
  // Copies are handed to the worker, so it shares no state with the controller while the main
  // thread keeps editing searchText_.
  const std::string text = searchText_;
  const std::string url = suggestionURL(text);
  kit::WeakRef<VeskTextSearchTableViewController> weak(this);
  // The worker never holds the controller: it hands its answer to the main
  // thread, which looks the controller up again.
  FetchThreads::shared().start([weak, text, url] {
    std::vector<std::string> list;
    bool ok = false;
    if (kit::Ref<kit::URL> target = kit::URL::URLWithString(url)) {
      // The local cache is ignored so every fetch asks the service again, and kFetchTimeout bounds
      // how long the worker can block.
      kit::URLRequest request(target, kit::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kFetchTimeout);
      kit::Ref<kit::URLResponse> response;
      kit::Ref<kit::Error> error;
      kit::Ref<kit::Data> data = kit::BackgroundWork::sendSynchronousRequest(request, &response, &error);
      auto* http = dynamic_cast<kit::HTTPURLResponse*>(response.get());
      // Success needs data, an HTTP response, status 200 and a size within the limit. A parse that
      // yields nothing still counts as ok and empties the list.
      if (data && http && http->statusCode() == 200 && data->length() <= kMaximumAnswerBytes) {
        list = parseSuggestions(data->view());
        ok = true;
      }
    }
    // The result is always posted back, even on failure, so the main thread clears fetching_
    // either way.
    kit::RunLoop::performOnMainThread([weak, text, list = std::move(list), ok]() mutable {
      if (kit::Ref<VeskTextSearchTableViewController> self = weak.lock())
        self->suggestionsArrived(text, std::move(list), ok);
    });
  });
}

void VeskTextSearchTableViewController::suggestionsArrived(const std::string& forText, std::vector<std::string> list,
                                                           bool ok) {
  // Cleared before the stale check so the restart below is not blocked by delayedUpdate's guard.
  fetching_ = false;
  if (forText != searchText_) {
    // Stale: the text changed while this was under way; ask again for the current one.
    bgSearchSuggestion();
    return;
  }
  // A failed fetch or a broken answer shows no suggestions, and says nothing.
  suggest_ = ok ? std::move(list) : std::vector<std::string>();
  // The table may not be loaded yet; the new list is then shown when it next asks for rows.
  if (kit::TableView* table = tableView()) table->reloadData();
}

void VeskTextSearchTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  if (kit::NavigationController* nav = navigationController()) {
    nav->toolbar()->setTintColor(kit::Color::lightGrayColor());
    nav->navigationBar()->setTintColor(kit::Color::lightGrayColor());
  }
}

bool VeskTextSearchTableViewController::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) {
  return MyUIViewController::myShouldAutorotateToInterfaceOrientation(this, o);
}

// Without a page view or an existing web view, nothing counts as highlighted, so the Remove row is
// not offered.
int VeskTextSearchTableViewController::highlightedCount() const {
  kit::WebView* web = veskView_ ? veskView_->existingWebView() : nullptr;
  return web ? UIWebViewExpand::numberOfHighlightedOfString(*web) : 0;
}

long VeskTextSearchTableViewController::numberOfSectionsInTableView(kit::TableView&) {
  // With no text only the suggestion section exists; typing adds the section of find-in-page rows.
  return searchText_.empty() ? 1 : 2;
}

long VeskTextSearchTableViewController::tableViewNumberOfRowsInSection(kit::TableView&, long section) {
  // The list itself is not trimmed; twelve stored suggestions show as nine rows.
  if (section == 0) return static_cast<long>(std::min(suggest_.size(), kMaximumSuggestions));
  // Row 0 offers to highlight the text; row 1 clears highlights and appears only while the page
  // has some.
  return highlightedCount() > 0 ? 2 : 1;
}

std::string VeskTextSearchTableViewController::tableViewTitleForHeaderInSection(kit::TableView&, long section) {
  return section == 0 ? LocalizedText::localized("Suggestion") : std::string();
}

std::string VeskTextSearchTableViewController::tableViewTitleForFooterInSection(kit::TableView&, long section) {
  // Shown under the suggestions, this footer acts as the title of the find-in-page section that
  // follows.
  return section == 0 && !searchText_.empty() ? LocalizedText::localized("On This Page") : std::string();
}

kit::Ref<kit::TableViewCell> VeskTextSearchTableViewController::tableViewCellForRowAtIndexPath(
    kit::TableView& tableView, const kit::IndexPath& indexPath) {
  kit::Ref<kit::TableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default, kCellIdentifier);
  std::string text;
  if (indexPath.section == 0) {
    // A row past the current list gets empty text instead of reading outside it.
    if (indexPath.row >= 0 && size_t(indexPath.row) < suggest_.size()) text = suggest_[size_t(indexPath.row)];
  } else if (indexPath.row == 0) {
    text = LocalizedText::localizedFormat("Highlight \"%@\"", {searchText_});
  } else {
    text = LocalizedText::localized("Remove highlights");
  }
  cell->textLabel()->setText(text);
  return cell;
}

void VeskTextSearchTableViewController::tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                                                        const kit::IndexPath& indexPath) {
  // Closing the list can dismiss the popover that holds this controller, so it is kept alive until
  // the method ends.
  kit::Ref<VeskTextSearchTableViewController> keep(this);
  kit::WebView* web = veskView_ ? veskView_->existingWebView() : nullptr;
  if (indexPath.section == 0) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= suggest_.size()) return;
    const std::string chosen = suggest_[size_t(indexPath.row)];
    // Recording the chosen text first means any answer still under way for the old text is treated
    // as stale.
    setSearchText(chosen);
    if (textField_) textField_->setText(chosen);
    if (veskView_) veskView_->searchInCurrentSearchEngine(chosen);
  } else if (indexPath.row == 0) {
    int found = web ? UIWebViewExpand::numberOfOccurencesOfString(*web, searchText_) : 0;
    // When nothing is found the alert is shown, the row is deselected and the list stays open for
    // another try.
    if (found <= 0) {
      kit::Ref<kit::AlertView> alert(
          new kit::AlertView("", LocalizedText::localized("Not Found"), this, LocalizedText::localized("Cancel")));
      alert->show();
      tableView.deselectRowAtIndexPath(indexPath, true);
      return;
    }
    // Old highlights are cleared first, so they do not pile up with the new ones.
    UIWebViewExpand::removeAllHighlights(*web);
    UIWebViewExpand::highlightAllOccurencesOfString(*web, searchText_);
    std::string message = LocalizedText::localized("Found %d item(s)");
    // If the localized text has "%d", it is replaced with the count: 3 matches give "Found 3
    // item(s)". If there is none, the text is shown as it is.
    if (size_t at = message.find("%d"); at != std::string::npos) message.replace(at, 2, std::to_string(found));
    if (veskView_ && veskView_->delegate())
      veskView_->delegate()->showInfoBox(message, VeskInfoBoxView::sharedSearchIcon());
  } else {
    if (web) UIWebViewExpand::removeAllHighlights(*web);
  }
  // Only a completed choice reaches here; it ends typing and takes the list away.
  closeList(tableView);
}

void VeskTextSearchTableViewController::closeList(kit::TableView& tableView) {
  if (textField_) textField_->resignFirstResponder();
  dismissList(tableView);
}

}  // namespace tolva
