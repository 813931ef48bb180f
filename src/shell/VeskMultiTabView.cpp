/*
 * Keeps a strip of tab items, one per page, with tabs_ and tabItems_ changed together so that
 * index i names the same tab in both. It shows the selected page, and in two-pane mode a right
 * page too, inside contentsHolder_. curSel_ and curSel2_ index those vectors; curSel2_ is the
 * right pane's index or -1. Adding or closing a tab rewrites the saved tab count, the saved
 * entries from the changed index on, and the saved selection in user defaults, and restoreTabs
 * rebuilds the strip from them in awakeFromNib. Pages and items call back through delegate
 * methods, each mapped to an index by pointer search; setCurSel and setCurSel2 move pages in and
 * out of the contents view and point the two track pads at them.
 */
#include "shell/VeskMultiTabView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Dictionary.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Application.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Device.h"
#include "kit/ui/Layer.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Touch.h"
#include "kit/ui/Transition.h"
#include "common/LocalizedText.h"
#include "shell/RecentlyClosedTab.h"
#include "shell/TabState.h"
#include "common/VeskMiscObject.h"
#include "shell/VeskWebView.h"
#include "shell/VeskWebViewController.h"
#include "data/VeskBookmarkDatabase.h"
#include "data/VeskBookmarkTableViewController.h"
#include "data/VeskFaviconDatabase.h"

namespace tolva {
namespace {

kit::UserDefaults& defaults() { return kit::UserDefaults::standardUserDefaults(); }

// One past the highest "tab%d" entry below `savedCount`. Every index from
// there on has no entry and would be skipped anyway; stopping there keeps a
// damaged count from walking through millions of missing entries at start.
int savedEntryLimit(long savedCount) {
  // A zero or negative count restores nothing.
  if (savedCount <= 0) return 0;
  long limit = 0;
  // Walks every key in the user defaults once.
  defaults().dictionaryRepresentation()->enumerate([&](kit::Object* key, kit::Object*, bool&) {
    auto* k = kit::cast<kit::String>(key);
    if (!k) return;
    std::string_view s = k->str();
    // Keys of length 4 to 12 starting with "tab" leave 1 to 9 characters after the prefix, so a
    // digit suffix always fits in a long.
    if (s.size() < 4 || s.size() > 12 || !s.starts_with("tab")) return;
    long index = 0;
    for (char c : s.substr(3)) {
      // Any key with a non-digit after "tab", such as "tab1x", is ignored.
      if (c < '0' || c > '9') return;
      index = index * 10 + (c - '0');
    }
    // With savedCount 5 and keys tab0, tab2 and tab7, tab7 is out of range and the limit is 3.
    if (index < savedCount) limit = std::max(limit, index + 1);
  });
  return static_cast<int>(std::min<long>(limit, std::numeric_limits<int>::max()));
}

// Screenshots are requested at twice the image view's size, e.g. 100x75 gives 200x150.
kit::Size twice(kit::Size s) { return {s.width * 2, s.height * 2}; }

}  // namespace

// curSel_, curSel2_ and showScreenShots_ are set in awakeFromNib, not here.
VeskMultiTabView::VeskMultiTabView(kit::Rect frame) : kit::ScrollView(frame) {}

VeskMultiTabView::~VeskMultiTabView() {
  // Pages and items may outlive the strip (a closed page waits for its release).
  for (auto& page : tabs_)
    if (page->delegate() == this) page->setDelegate(nullptr);
  for (auto& item : tabItems_)
    if (item->delegate() == this) item->setDelegate(nullptr);
  if (bookmarkPopOver_ && bookmarkPopOver_->delegate() == this) bookmarkPopOver_->setDelegate(nullptr);
  // awakeFromNib made this view its own scroll delegate.
  if (delegate() == this) setDelegate(nullptr);
}

// ---- Look-ups

VeskWebView* VeskMultiTabView::getViewAt(int index) const {
  // Out-of-range indexes, including -1, give null, so callers use it as a validity test.
  return index >= 0 && index < tabCount() ? tabs_[static_cast<size_t>(index)].get() : nullptr;
}

VeskTabItemView* VeskMultiTabView::getItemAt(int index) const {
  return index >= 0 && index < static_cast<int>(tabItems_.size()) ? tabItems_[static_cast<size_t>(index)].get()
                                                                   : nullptr;
}

// A linear search. A null or unknown page gives -1, and getItemAt(-1) then gives null, so a
// callback for an unknown page does nothing.
int VeskMultiTabView::indexOf(const VeskWebView* page) const {
  if (!page) return -1;
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const kit::Ref<VeskWebView>& p) { return p.get() == page; });
  return it == tabs_.end() ? -1 : static_cast<int>(it - tabs_.begin());
}

int VeskMultiTabView::indexOfItem(const VeskTabItemView* item) const {
  auto it = std::find_if(tabItems_.begin(), tabItems_.end(),
                         [&](const kit::Ref<VeskTabItemView>& i) { return i.get() == item; });
  return it == tabItems_.end() ? -1 : static_cast<int>(it - tabItems_.begin());
}

kit::ViewController* VeskMultiTabView::viewController() const {
  // Returns the view controller that is the next responder of the nearest ancestor having one.
  for (kit::View* v = superview(); v; v = v->superview())
    if (auto* vc = dynamic_cast<kit::ViewController*>(v->nextResponder())) return vc;
  return nullptr;
}

bool VeskMultiTabView::privateTabExists() const {
  return std::any_of(tabs_.begin(), tabs_.end(), [](const kit::Ref<VeskWebView>& p) { return p->privateMode(); });
}

// ---- Layout of the items

kit::Size VeskMultiTabView::roomSize() const {
  // With screenshots on, a room is the first item's whole frame; otherwise it is that item's tab
  // bounds. With no items, the xib size is used.
  kit::Size size;
  if (VeskTabItemView* first = getItemAt(0))
    size = showScreenShots_ ? first->frame().size : first->tabBounds().size;
  else
    size = VeskTabItemView::xibFrameSize();
  // In screenshot mode a room is always as tall as the strip.
  if (showScreenShots_) size.height = bounds().height();
  return size;
}

kit::Rect VeskMultiTabView::getRoomRect(int index) const {
  kit::Size room = roomSize();
  // Rooms sit side by side from x = 0: width 150, index 2 gives x = 300.
  return kit::Rect(room.width * index, 0, room.width, room.height);
}

kit::Rect VeskMultiTabView::getItemRect(int index) const {
  kit::Size room = roomSize();
  // The item area is inset by 3 on each side and 4 at the top, and is 22 shorter than the room:
  // width 150 at index 0 gives x 3, width 144.
  return kit::Rect(room.width * index + 3, 4, room.width - 6, room.height - 22);
}

int VeskMultiTabView::calcIndexFromPoint(kit::Point p) const {
  kit::Rect b = bounds();
  if (p.y < b.minY() || p.y > b.maxY()) return -1;
  double width = roomSize().width;
  // Left of the first tab or right of the last one is no tab at all.
  if (!(width > 0) || p.x < 0) return -1;
  // p.x 320 with width 150 gives floor(2.13) = 2, valid only when there are more than 2 tabs.
  double index = std::floor(p.x / width);
  return index < tabCount() ? static_cast<int>(index) : -1;
}

void VeskMultiTabView::refit() { refitAnimated(false, 0, false); }

void VeskMultiTabView::refitAnimated(bool animated, int animationAfterIdx, bool afterDeletion) {
  kit::Size room = roomSize();
  // The content width is 10 points wider than all rooms together.
  setContentSize({tabCount() * room.width + 10, room.height});
  // A wheel's notch moves the strip by one tab.
  setWheelStep(std::max(room.width, kit::ScrollView::kDefaultWheelStep));
  for (int i = 0; i < static_cast<int>(tabItems_.size()); ++i) {
    VeskTabItemView* item = tabItems_[static_cast<size_t>(i)].get();
    item->setFrame(kit::Rect(room.width * i, 0, room.width, room.height));
    // Items from animationAfterIdx on slide in: from the right after a deletion, since they move
    // left, and from the left after an insertion.
    if (animated && i >= animationAfterIdx) {
      kit::Ref<kit::Transition> push = kit::Transition::transition(
          kit::Transition::Type::Push,
          afterDeletion ? kit::Transition::Subtype::FromRight : kit::Transition::Subtype::FromLeft);
      push->setDuration(0.2);
      item->layer()->addAnimation(push, "transition");
    }
  }
}

void VeskMultiTabView::setShowScreenShots(bool show) {
  // An unchanged setting skips the relayout.
  if (show == showScreenShots_) return;
  showScreenShots_ = show;
  refit();
}

// ---- Adding

kit::Ref<VeskTabItemView> VeskMultiTabView::makeItem(kit::Rect frame, const std::string& title) {
  // When the xib-based item cannot be made, a plain item is used; addTab sets its title label
  // afterwards either way.
  if (kit::Ref<VeskTabItemView> item = VeskTabItemView::allocInstance(frame, title)) return item;
  return kit::make<VeskTabItemView>(frame);
}

int VeskMultiTabView::addTab(VeskWebView* page, int index, bool animated, bool selected) {
  if (!page) return -1;
  // Holds the page for the whole insertion.
  kit::Ref<VeskWebView> keep(page);
  // Past the end is the end, like a negative index.
  if (index < 0 || index > tabCount()) index = tabCount();
  const size_t at = static_cast<size_t>(index);

  // Page and item go in at the same position, keeping tabs_ and tabItems_ aligned.
  tabs_.insert(tabs_.begin() + static_cast<long>(at), keep);
  std::string title = page->getTitle();
  kit::Ref<VeskTabItemView> item = makeItem(getRoomRect(index), title);
  item->setDelegate(this);
  tabItems_.insert(tabItems_.begin() + static_cast<long>(at), item);

  if (kit::ImageView* shot = item->screenShotView())
    shot->setImage(page->getScreenShot(twice(shot->bounds().size)));
  if (kit::Label* label = item->title()) label->setText(title);
  item->setPrivateMode(page->privateMode());
  // A new page takes the strip's current full-screen mode.
  page->setFullScreenMode(nFullScreen_);
  addSubview(item.get());

  // The same pages stay shown: the stored indexes follow them.
  if (curSel_ >= 0 && curSel_ >= index) ++curSel_;
  if (isDual() && curSel2_ >= index) {
    int old = curSel2_;
    // setCurSel2(old) differs from the already-bumped curSel2_, so it runs. With curSel2_ 3 and an
    // insert at 3, curSel2_ becomes 4 and then setCurSel2(3) shows the new tab on the right.
    ++curSel2_;
    // A tab put exactly where the right pane's was takes the right pane;
    // one put further left just moves both panes' indexes along.
    if (index == old) setCurSel2(old);
  }
  // The adjusted selection is saved before the tab entries are.
  writeCurSel();

  // Items after the new one slide over, and the new item drops in from the top.
  refitAnimated(animated, index + 1, false);
  if (animated) {
    kit::Ref<kit::Transition> moveIn =
        kit::Transition::transition(kit::Transition::Type::MoveIn, kit::Transition::Subtype::FromTop);
    moveIn->setDuration(0.3);
    item->layer()->addAnimation(moveIn, "transition");
  }
  // Every tab from index on moved one place, so all of their entries are rewritten.
  saveFrom(index);

  if (selected) {
    // In two-pane mode the new tab becomes the left pane with its right neighbour beside it; the
    // right pane is set first.
    if (isDual()) setCurSel2(index + 1);
    setCurSel(index);
  }
  return index;
}

void VeskMultiTabView::saveFrom(int index) {
  // The count is written first, then each page saves under its current position; entries before
  // `index` are left as they are. Inserting at 2 into 5 tabs writes count 6 and entries 2 to 5.
  defaults().setInteger(tabCount(), TabState::kTabs);
  for (int i = std::max(index, 0); i < tabCount(); ++i) tabs_[static_cast<size_t>(i)]->saveAsIdentifier(i);
}

void VeskMultiTabView::writeCurSel() { defaults().setInteger(curSel_, TabState::kCurSel); }

// ---- Selecting

kit::Rect VeskMultiTabView::paneFrame(bool right) const {
  // Without a contents holder both panes are empty rectangles.
  kit::Rect area = contentsHolder_ ? contentsHolder_->bounds() : kit::Rect();
  // A width of 1000 gives panes 0 to 499 and 501 to 1000, with a 2-point gap between them.
  double half = area.width() * 0.5 - 1;
  return right ? kit::Rect(half + 2, 0, half, area.height()) : kit::Rect(0, 0, half, area.height());
}

void VeskMultiTabView::pushTransition(kit::View* view, bool fromLeft, double duration) {
  if (!view) return;
  kit::Ref<kit::Transition> push = kit::Transition::transition(
      kit::Transition::Type::Push, fromLeft ? kit::Transition::Subtype::FromLeft : kit::Transition::Subtype::FromRight);
  push->setDuration(duration);
  view->layer()->addAnimation(push, "transition");
}

void VeskMultiTabView::placeInContents(VeskWebView* page, kit::Rect frame) {
  // The frame is set even when there is no holder to show the page in.
  page->setFrame(frame);
  if (!contentsHolder_) return;
  contentsHolder_->addSubview(page);
  contentsHolder_->sendSubviewToBack(page);
}

void VeskMultiTabView::takeOutOfContents(VeskWebView* page) {
  if (!page) return;
  // The picture must be taken while the page is still in a window; keepLastPicture checks for one.
  keepLastPicture(*page);
  page->removeFromSuperview();
  page->willBeHidden();
}

// A page leaving the screen can no longer be pictured: its item keeps the
// page as it was last seen, when it had finished loading.
void VeskMultiTabView::keepLastPicture(VeskWebView& page) {
  kit::WebView* web = page.existingWebView();
  // No picture is taken before the web view exists, while it loads, or when the page is off
  // screen, so the item keeps the previous picture.
  if (!web || web->isLoading() || !page.window()) return;
  if (VeskTabItemView* item = getItemAt(indexOf(&page)))
    if (kit::ImageView* shot = item->screenShotView()) shot->setImage(page.getScreenShot(twice(shot->bounds().size)));
}

void VeskMultiTabView::setCurSel(int n) {
  // An unchanged or invalid index changes nothing except the saved selection written below.
  if (n != curSel_ && getViewAt(n)) {
    const int previous = curSel_;
    if (VeskWebView* old = curView()) {
      // Mid-way through a pair change the old page may already show on the right.
      if (!(isDual() && old == curView2())) {
        takeOutOfContents(old);
        if (VeskTabItemView* item = getItemAt(previous)) item->setSelected(false);
      }
    }
    curSel_ = n;
    VeskWebView* page = curView();
    // The page gets the left pane in two-pane mode, and the whole holder otherwise.
    kit::Rect frame = isDual() ? paneFrame(false) : (contentsHolder_ ? contentsHolder_->bounds() : kit::Rect());
    page->setFrame(frame);
    if (VeskTabItemView* item = getItemAt(n)) item->setSelected(true);
    // restoring_ is set only around restoreTabs' call.
    if (restoring_)
      page->willBeViewedOnceSettled();
    else
      page->willBeViewed();
    // In two-pane mode the pads cross over: trackPad_ follows the right page (n + 1) and
    // trackPad2_ the left one, as in pointTrackPads.
    if (isDual()) {
      if (trackPad_) trackPad_->setVeskView(getViewAt(n + 1));
      if (trackPad2_) trackPad2_->setVeskView(page);
    } else if (trackPad_) {
      trackPad_->setVeskView(page);
    }
    placeInContents(page, frame);
    // The contents slide in from the left when moving to an earlier tab.
    pushTransition(contentsHolder_.get(), n < previous, 0.2);
    kit::Rect room = getRoomRect(n);
    // The room is shifted 10 points right before being scrolled into view.
    scrollRectToVisible(kit::Rect(room.x() + 10, room.y(), room.width(), room.height()), true);
    page->didView();
  }
  // Written even when nothing changed.
  writeCurSel();
}

void VeskMultiTabView::setCurSel2(int m) {
  // Anything negative means single pane: the stored value is a real index or -1.
  if (m < 0) m = -1;
  if (m == curSel2_) return;

  if (m < 0) {
    if (!isDual()) {
      curSel2_ = -1;
      return;
    }
    VeskWebView* right = curView2();
    VeskWebView* left = curView();
    // When both panes hold the same page, that page stays shown and its item stays selected.
    if (right && right != left)
      if (VeskTabItemView* item = getItemAt(curSel2_)) item->setSelected(false);
    curSel2_ = -1;
    if (right && right != left) takeOutOfContents(right);
    // The left page then takes the whole holder.
    if (left && contentsHolder_) left->setFrame(contentsHolder_->bounds());
    if (trackPad2_) trackPad2_->setVeskView(nullptr);
    if (trackPad_) trackPad_->setVeskView(left);
    return;
  }

  VeskWebView* left = curView();
  if (!left) return;  // nothing selected to pair with
  // A right pane at or past the end gets a fresh tab there; the index is the one it lands at.
  if (m >= tabCount()) {
    kit::Ref<VeskWebView> fresh = VeskWebView::allocInstance(paneFrame(true), this);
    // If no page could be made, the panes stay as they were.
    if (!fresh) return;
    m = addTab(fresh.get(), -1, false);
  }
  if (isDual()) {
    VeskWebView* oldRight = curView2();
    if (oldRight && oldRight != left) {
      takeOutOfContents(oldRight);
      if (VeskTabItemView* item = getItemAt(curSel2_)) item->setSelected(false);
    }
  }
  left->setFrame(paneFrame(false));
  VeskWebView* right = getViewAt(m);
  kit::Rect frame = paneFrame(true);
  right->setFrame(frame);
  right->willBeViewed();
  if (VeskTabItemView* item = getItemAt(m)) item->setSelected(true);
  placeInContents(right, frame);
  // curSel2_ changes only after the right page is in place, so the curView2() calls above still
  // saw the old right page.
  curSel2_ = m;
  // The pads cross over as in setCurSel: trackPad2_ follows the left page and trackPad_ the right.
  if (trackPad2_) trackPad2_->setVeskView(left);
  if (trackPad_) trackPad_->setVeskView(right);
  right->didView();
  kit::Rect room = getRoomRect(curSel2_);
  scrollRectToVisible(room, true);
}

void VeskMultiTabView::selectAsTapped(int index) {
  // Panes 3|4, tap 1: setCurSel(1) then setCurSel2(2). Panes 3|4, tap 4: setCurSel2(5) first takes
  // page 4 off the right, then setCurSel(4) brings it to the left, giving 4|5.
  if (!getViewAt(index)) return;
  if (!isDual()) {
    setCurSel(index);
  } else if (index < curSel_) {
    setCurSel(index);
    setCurSel2(index + 1);
  } else {
    setCurSel2(index + 1);
    setCurSel(index);
  }
}

void VeskMultiTabView::moveTab(int delta) {
  int n = curSel_ + delta;
  // A move past either end is ignored.
  if (n >= 0 && n < tabCount()) selectAsTapped(n);
}

void VeskMultiTabView::pointTrackPads() {
  if (isDual()) {
    if (trackPad_) trackPad_->setVeskView(curView2());
    if (trackPad2_) trackPad2_->setVeskView(curView());
  } else {
    if (trackPad_) trackPad_->setVeskView(curView());
    if (trackPad2_) trackPad2_->setVeskView(nullptr);
  }
}

void VeskMultiTabView::touchesEnded(const kit::Touches& touches, kit::Event*) {
  if (touches.empty()) return;
  // Only the first touch counts; a touch outside every tab is ignored.
  int index = calcIndexFromPoint(touches.front()->locationInView(this));
  if (index >= 0) selectAsTapped(index);
}

// ---- Closing

void VeskMultiTabView::deleteTab(int a, bool animated) {
  // A negative index means the selected tab.
  if (a < 0) a = curSel_;
  if (!getViewAt(a)) return;
  // In two-pane mode, a strip of fewer than 3 tabs refuses to close one.
  if (isDual() && tabCount() < 3) return;
  // Closing the last tab leaves an empty one.
  if (!isDual() && tabCount() < 2) needToCreateNewTab(nullptr, std::string(), false, false);

  const int last = tabCount() - 1;
  const int c = curSel_;
  // The indexes are adjusted here for the erase below. Panes 0|1 closing 0: setCurSel2(2), then
  // setCurSel(1), then both are decremented, giving 0|1 over the remaining tabs.
  if (a == curSel_) {
    if (a == last) {
      setCurSel(a - 1);
    } else {
      if (a != 0) {
        setCurSel(a - 1);
      } else {
        if (isDual()) setCurSel2(curSel2_ + 1);
        setCurSel(a + 1);
        --curSel_;
      }
      if (curSel2_ >= 0) --curSel2_;
    }
  } else if (isDual() && a == curSel2_) {
    if (a == last) {
      setCurSel(curSel_ - 1);
      setCurSel2(curSel2_ - 1);
    } else {
      setCurSel2(a + 1);
      --curSel2_;
    }
  } else if (a < c) {
    --curSel_;
    if (curSel2_ >= 0) --curSel2_;
  }

  // This local reference keeps the page alive past the erase below.
  kit::Ref<VeskWebView> page = tabs_[static_cast<size_t>(a)];
  // Private pages never reach the recently-closed list.
  if (!page->privateMode()) addToRecentlyClosed(*page);
  page->willBeDestoryed();
  // Nothing keeps showing or calling back into the closed page.
  page->removeFromSuperview();
  page->setDelegate(nullptr);
  // The delayed block holds a reference to the page until it runs on the main run loop,
  // kClosedPageDelay later, and clears it.
  kit::RunLoop::main().performAfterDelay(this, "releaseClosedPage", page, kClosedPageDelay, [page]() mutable {
    page = nullptr;
  });
  tabs_.erase(tabs_.begin() + a);
  kit::Ref<VeskTabItemView> item = tabItems_[static_cast<size_t>(a)];
  item->setDelegate(nullptr);
  item->removeFromSuperview();
  tabItems_.erase(tabItems_.begin() + a);
  // The closed page may have been one of the pads' pages.
  pointTrackPads();

  // Items from the closed one on slide in from the right.
  refitAnimated(animated, a, true);
  saveFrom(a);
  writeCurSel();
}

void VeskMultiTabView::addToRecentlyClosed(VeskWebView& page) {
  kit::MutableArray* closed = VeskMiscObject::sharedInstance()->recentlyClosedTabs();
  // The newest closed tab goes in at index 0; entries beyond kRecentlyClosedLimit drop off the
  // end.
  closed->insertObject(RecentlyClosedTab::make(page.getTitle(), page.location()), 0);
  while (closed->count() > kRecentlyClosedLimit) closed->removeObjectAtIndex(closed->count() - 1);
}

// ---- Page callbacks

void VeskMultiTabView::needToCreateNewTab(VeskWebView* sender, const std::string& url, bool selected,
                                          bool privateMode) {
  kit::Rect frame = contentsHolder_ ? contentsHolder_->bounds() : kit::Rect();
  kit::Ref<VeskWebView> page =
      url.empty() ? VeskWebView::allocInstance(frame, this) : VeskWebView::allocInstance(frame, this, url);
  if (!page) return;
  page->setPrivateMode(privateMode);
  // An unknown or null sender gives -1, and the new tab is appended at the end.
  const int at = indexOf(sender);
  if (selected) {
    int index = addTab(page.get(), at < 0 ? -1 : at + 1, true);
    if (isDual() && at >= 0 && at == curSel_) {
      // Adding it put the new tab into the right pane already.
    } else if (isDual() && at >= 0 && at == curSel2_) {
      // The sender was on the right, so it moves to the left and the new tab shows on the right:
      // sender 3 in panes 2|3 gives a new tab at 4 and panes 3|4.
      setCurSel2(index);
      setCurSel(index - 1);
    } else {
      selectAsTapped(index);
    }
  } else {
    // Behind the right pane in dual mode.
    addTab(page.get(), at < 0 ? -1 : at + (isDual() ? 2 : 1), true);
  }
}

void VeskMultiTabView::closeMe(VeskWebView& page) {
  int index = indexOf(&page);
  if (index >= 0) deleteTab(index, true);
}

void VeskMultiTabView::screenShotUpdated(VeskWebView& page) {
  VeskTabItemView* item = getItemAt(indexOf(&page));
  if (!item) return;
  if (kit::ImageView* mask = item->maskOnLeftBottom())
    mask->setImage(page.privateMode() ? kit::Ref<kit::Image>(VeskInfoBoxView::sharedPrivateIconSelected()) : nullptr);
  // Off screen there is nothing to picture: the last picture stays.
  if (kit::ImageView* shot = item->screenShotView(); shot && page.window())
    shot->setImage(page.getScreenShot(twice(shot->bounds().size)));
  // The title is set unmodified here; titleUpdated instead substitutes a loading text for an empty
  // one.
  if (kit::Label* label = item->title()) label->setText(page.getTitle());
  item->setPrivateMode(page.privateMode());
  // A screenshot update also refreshes the favicon.
  faviconUpdated(page);
}

void VeskMultiTabView::faviconUpdated(VeskWebView& page) {
  VeskTabItemView* item = getItemAt(indexOf(&page));
  // The icon is looked up by the page's current location among visited sites.
  if (item && item->faviCon())
    item->faviCon()->setImage(
        VeskFaviconDatabase::getSharedInstance()->getFavicon(page.location(), VeskFaviconDatabase::Site::Visited));
}

void VeskMultiTabView::titleUpdated(VeskWebView& page) {
  VeskTabItemView* item = getItemAt(indexOf(&page));
  if (!item || !item->title()) return;
  std::string title = page.getTitle();
  // An empty title shows the localised "Loading ..." text.
  item->title()->setText(title.empty() ? LocalizedText::localized("Loading ...") : title);
}

void VeskMultiTabView::showInfoBox(const std::string& text, kit::Image* image) {
  // Without an info box, the message is dropped.
  if (infoBox_) infoBox_->twinkle(text, image);
}

// A page's identifier is its current position, the same number saveFrom passes to
// saveAsIdentifier.
int VeskMultiTabView::getIdentifierForPersistentData(const VeskWebView& page) const { return indexOf(&page); }

void VeskMultiTabView::makeAllTabsFullscreen(int mode) {
  nFullScreen_ = mode;
  // Only non-pad devices hand the mode to the main controller as well.
  if (!kit::Device::currentDevice().isPad())
    if (auto* main = dynamic_cast<VeskWebViewController*>(viewController())) main->setFullEstate(mode);
  for (auto& page : tabs_) page->setFullScreenMode(mode);
  defaults().setInteger(mode, TabState::kFullscreenMode);
  // The mode is saved at once, not left for a later save.
  defaults().synchronize();
}

// ---- Tab-item callbacks

void VeskMultiTabView::onCloseClicked(VeskTabItemView& item) {
  int index = indexOfItem(&item);
  if (index >= 0) deleteTab(index, true);
}

void VeskMultiTabView::onDoubleTapped(VeskTabItemView& item) {
  // The action is whatever the user's double-tap option names.
  if (VeskWebView* page = getViewAt(indexOfItem(&item)))
    page->handleAction(VeskMiscObject::sharedInstance()->opt_double_tap_on_tab(), nullptr);
}

// ---- Bookmark screens

kit::NavigationController* VeskMultiTabView::getBookmarkNavicon() {
  // Built once and reused until the popover drops it.
  if (bookmarkNavicon_) return bookmarkNavicon_.get();
  // The bookmark database returns to its root only when a new list is built.
  VeskBookmarkDatabase::getSharedInstance()->gotoRoot();
  const bool pad = kit::Device::currentDevice().isPad();
  kit::Ref<VeskBookmarkTableViewController> list(new VeskBookmarkTableViewController(kit::TableView::Style::Plain));
  // The buttons reach the screen weakly: it goes when the popover is dropped.
  kit::WeakRef<VeskBookmarkTableViewController> weak(list.get());
  auto button = [&weak](const char* title, const char* action, void (VeskBookmarkTableViewController::*fn)()) {
    return kit::BarButtonItem::withTitle(LocalizedText::localized(title), kit::BarButtonItem::Style::Bordered, action,
                                         [weak, fn](kit::BarButtonItem&) {
                                           // Once the list is gone, the buttons do nothing.
                                           if (kit::Ref<VeskBookmarkTableViewController> l = weak.lock()) ((*l).*fn)();
                                         });
  };
  list->navigationItem()->setRightBarButtonItem(button("Edit", "onEdit", &VeskBookmarkTableViewController::onEdit));
  kit::Ref<kit::BarButtonItem> add = button("Add", "onAddNew:", &VeskBookmarkTableViewController::onAddNew);
  // On a pad the toolbar holds only Add; on a phone it holds Close, a flexible space, then Add.
  if (pad)
    list->setToolbarItems({add});
  else
    list->setToolbarItems({button("Close", "onClose:", &VeskBookmarkTableViewController::onClose),
                           kit::BarButtonItem::withSystemItem(kit::BarButtonItem::SystemItem::FlexibleSpace), add});
  bookmarkNavicon_ = kit::NavigationController::withRootViewController(list.get());
  bookmarkNavicon_->setToolbarHidden(false);
  if (pad) list->setContentSizeForViewInPopover({320, 400});
  return bookmarkNavicon_.get();
}

kit::PopoverController* VeskMultiTabView::getBookmarkPopover() {
  // Phones show bookmarks without a popover.
  if (!kit::Device::currentDevice().isPad()) return nullptr;
  if (!bookmarkPopOver_) {
    bookmarkPopOver_ = kit::PopoverController::withContentViewController(getBookmarkNavicon());
    bookmarkPopOver_->setDelegate(this);
  }
  return bookmarkPopOver_.get();
}

void VeskMultiTabView::popoverControllerDidDismissPopover(kit::PopoverController& popover) {
  // Other popovers are not handled here.
  if (&popover != bookmarkPopOver_.get()) return;
  kit::ViewController* top = bookmarkNavicon_ ? bookmarkNavicon_->topViewController() : nullptr;
  // A screen that has a page to open bookmarks in is kept for next time.
  if (dynamic_cast<VeskBookmarkTableViewController*>(top)) return;
  // Dropping both lets the next request build a fresh list at the bookmark root.
  bookmarkPopOver_->setDelegate(nullptr);
  bookmarkPopOver_ = nullptr;
  bookmarkNavicon_ = nullptr;
}

// ---- Settings and start

void VeskMultiTabView::miscNotification() {
  // Every page rereads the shared settings.
  for (auto& page : tabs_) page->settingsUpdated();
}

void VeskMultiTabView::restoreTabs() {
  kit::Rect frame = contentsHolder_ ? contentsHolder_->bounds() : kit::Rect();
  auto append = [&](kit::Ref<VeskWebView> page) {
    if (page) addTab(page.get(), -1, false);
  };
  // Selection stays 0 when sessions are not restored.
  long selection = 0;
  if (VeskMiscObject::sharedInstance()->bRestoreSessions()) {
    selection = defaults().integerForKey(TabState::kCurSel);
    const long savedCount = defaults().integerForKey(TabState::kTabs);
    nFullScreen_ = static_cast<int>(defaults().integerForKey(TabState::kFullscreenMode));
    const int limit = savedEntryLimit(savedCount);
    for (int i = 0; i < limit; ++i) {
      // The web view is made only when the tab is first shown.
      if (kit::Ref<VeskWebView> page = VeskWebView::allocInstance(frame, this, i)) {
        addTab(page.get(), -1, false);
        page->reloadFavicon();
      } else if (i < selection) {
        --selection;
      }
    }
    // When nothing was restored, a first start (saved count 0) gets the welcome page followed by
    // an empty tab; any other start gets just an empty tab.
    if (tabs_.empty()) {
      if (savedCount == 0)
        append(VeskWebView::allocInstance(frame, this, welcomePageURL(kit::Device::currentDevice().isPad()), false));
      append(VeskWebView::allocInstance(frame, this, std::string(), false));
    }
    // An out-of-range saved selection falls back to the first tab.
    if (selection < 0 || selection >= tabCount()) selection = 0;
  } else {
    // Without session restore there is one empty tab, selected at index 0.
    append(VeskWebView::allocInstance(frame, this, std::string(), false));
  }
  // No page makes its web view here: the one on show makes it once the
  // start has settled, the others when they are first shown.
  restoring_ = true;
  setCurSel(static_cast<int>(selection));
  restoring_ = false;
}

void VeskMultiTabView::awakeFromNib() {
  kit::ScrollView::awakeFromNib();
  // Nothing is selected and there is no right pane until restoreTabs selects a tab.
  curSel_ = -1;
  curSel2_ = -1;
  showScreenShots_ = true;
  setDelegate(this);
  auto& center = kit::NotificationCenter::defaultCenter();
  // The observer tokens are kept in observers_ with the view.
  observers_.push_back(center.addObserver(kit::Application::kDidReceiveMemoryWarningNotification, nullptr,
                                          [this](const kit::Notification&) { squeezeMemory(); }));
  observers_.push_back(center.addObserver(VeskMiscObject::kNotification, nullptr,
                                          [this](const kit::Notification&) { miscNotification(); }));

  restoreTabs();

  // The tab strip is toggled only when opt_expand_tab is present and false; a missing key leaves
  // it as it is.
  if (defaults().exists("opt_expand_tab") && !defaults().boolForKey("opt_expand_tab"))
    if (auto* main = dynamic_cast<VeskWebViewController*>(viewController())) main->onToggleTab(nullptr);
  // Tells the shared settings object whether any restored tab is private.
  VeskMiscObject::sharedInstance()->setBPrivateTabExists(privateTabExists());
  // A saved full-screen mode counts only when the tabs were restored.
  if (nFullScreen_ != 0) makeAllTabsFullscreen(nFullScreen_);
  // All restored pages start with the current settings.
  for (auto& page : tabs_) page->settingsUpdated();
  setScrollsToTop(false);
}

std::string VeskMultiTabView::welcomePageURL(bool pad) {
  // A missing resource gives an empty URL.
  std::string path = kit::Bundle::mainBundle()->pathForResource(pad ? "welcome" : "welcome~iphone", "html");
  return path.empty() ? std::string() : kit::URL::fileURLWithPath(path, false)->absoluteString();
}

}  // namespace tolva
