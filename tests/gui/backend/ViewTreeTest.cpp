// A kit view tree shown in a GTK window and driven through the X server.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/ViewWidget.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/Slider.h"
#include "kit/ui/Switch.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextMeasurement.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/ViewRenderer.h"
#include "support/GuiFixture.h"

// X11 last: its macros clash with kit's names.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace {

using kit::Rect;
using kit::Ref;
using tolvatest::GuiFixture;

// Test delegate for the text field that counts Return presses and refuses any edit whose inserted
// text contains one of the characters in `refuse`.
struct FieldDelegate : kit::TextFieldDelegate {
  int returns = 0;
  std::string refuse;  // characters the field may not take
  // Each Return is counted and also accepted; the typing test waits for this count to reach one.
  bool textFieldShouldReturn(kit::TextField&) override {
    ++returns;
    return true;
  }
  // An empty `refuse` accepts every edit. Otherwise an edit is refused if any inserted character
  // appears in `refuse`. For example, with `refuse` = "!", inserting "!" is found at position 0
  // and refused, while "c" gives npos and is accepted. A deletion inserts the empty string, so
  // `find_first_of` returns npos and Backspace always passes.
  bool textFieldShouldChangeCharacters(kit::TextField&, kit::Range, const std::string& s) override {
    return refuse.empty() || s.find_first_of(refuse) == std::string::npos;
  }
};

// Records the button indexes the alert reports, in the order the callbacks arrive, so a test can
// compare the whole sequence against an expected vector.
struct AlertRecorder : kit::AlertViewDelegate {
  std::vector<long> clicked, dismissed;
  void alertViewClickedButtonAtIndex(kit::AlertView&, long i) override { clicked.push_back(i); }
  void alertViewDidDismissWithButtonIndex(kit::AlertView&, long i) override { dismissed.push_back(i); }
};

// Records the indexes of action-sheet buttons as they are clicked, in arrival order.
struct SheetRecorder : kit::ActionSheetDelegate {
  std::vector<long> clicked;
  void actionSheetClickedButtonAtIndex(kit::ActionSheet&, long i) override { clicked.push_back(i); }
};

// Fixture that builds a 480 x 320 kit window holding a white root view, a button that counts its
// presses, a text field wired to `fieldDelegate_`, and a label. It then shows the window and lets
// the GTK side settle, so each test starts with every view already bound to its widgets.
class ViewTreeTest : public GuiFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first because everything below uses the GUI it prepares.
    GuiFixture::SetUp();
    window_ = kit::Window::window(Rect(0, 0, 480, 320));
    root_ = kit::View::view(window_->bounds());
    root_->setBackgroundColor(kit::Color::whiteColor());
    // The root follows the window's size on both axes; the resize test depends on this to pass
    // extra width down to the field.
    root_->setAutoresizingMask(kit::View::FlexibleWidth | kit::View::FlexibleHeight);
    window_->addSubview(root_.get());
    button_ = Ref<kit::Button>(new kit::Button(Rect(20, 20, 120, 40), kit::Button::Type::RoundedRect));
    button_->setTitle("Press me");
    // Captures `this` so that a TouchUpInside from the button increments the fixture's `presses_`,
    // the count the click tests wait on.
    button_->addTarget("pressed", kit::Control::TouchUpInside, [this](kit::Control&) { ++presses_; });
    root_->addSubview(button_.get());
    field_ = Ref<kit::TextField>(new kit::TextField(Rect(20, 80, 300, 32)));
    field_->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    field_->setPlaceholder("Type here");
    // The delegate is a member, so the pointer handed to the field stays valid for the fixture's
    // whole life.
    field_->setDelegate(&fieldDelegate_);
    // With only a flexible width, the field takes all of the window's extra width and keeps its
    // margins. Widening 480 to 640 therefore makes it 300 + 160 = 460 wide.
    field_->setAutoresizingMask(kit::View::FlexibleWidth);
    root_->addSubview(field_.get());
    label_ = Ref<kit::Label>(new kit::Label(Rect(20, 130, 300, 24)));
    label_->setText("A label");
    root_->addSubview(label_.get());
    // Showing the window is what creates the GTK toplevel and the widgets the tests look up.
    window_->makeKeyAndVisible();
    screenshotWindow(window_.get());
    // Lets pending GTK work run so allocations and bindings exist before the test body reads them.
    settle();
  }
  // Ends editing, hides the window and detaches the root, then settles so that GTK handles these
  // changes before the next test builds a new window.
  void TearDown() override {
    GuiFixture::TearDown();
    field_->resignFirstResponder();
    window_->setHidden(true);
    root_->removeFromSuperview();
    settle();
  }

  // Looks up the outer GTK widget the installed widget tree holds for a kit view. The tests show
  // this lookup yields null once a view has left the tree.
  GtkWidget* widget(kit::View* v) { return kit::gtk::WidgetTree::installed()->widgetFor(v); }
  // Reads the GTK allocation of a view's widget; the view must currently have a widget.
  GtkAllocation allocation(kit::View* v) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget(v), &a);
    return a;
  }

  // Owning references that keep the fixture's views alive for the length of each test.
  Ref<kit::Window> window_;
  Ref<kit::View> root_;
  Ref<kit::Button> button_;
  Ref<kit::TextField> field_;
  Ref<kit::Label> label_;
  FieldDelegate fieldDelegate_;
  // Number of TouchUpInside actions the button has sent; it is incremented by the target added in
  // SetUp.
  int presses_ = 0;
};

// Checks that every view has a widget of the matching GTK kind, at exactly the position and size
// of its kit frame.
TEST_F(ViewTreeTest, EveryViewGetsAWidgetOfItsKindAtItsExactFrame) {
  auto* tree = kit::gtk::WidgetTree::installed();
  // A shown kit window must have a GTK toplevel before any child lookups mean anything.
  ASSERT_NE(tree->toplevelFor(window_.get()), nullptr);
  ASSERT_NE(widget(button_.get()), nullptr);
  EXPECT_TRUE(GTK_IS_BUTTON(tree->bindingFor(button_.get())->content()));
  EXPECT_TRUE(GTK_IS_ENTRY(tree->bindingFor(field_.get())->content()));
  EXPECT_TRUE(GTK_IS_LABEL(tree->bindingFor(label_.get())->content()));
  // The casts give the initializer list a single element type, `kit::View*`, so that three
  // different view classes can be looped over together.
  for (kit::View* v : {static_cast<kit::View*>(button_.get()), static_cast<kit::View*>(field_.get()),
                       static_cast<kit::View*>(label_.get())}) {
    const GtkAllocation a = allocation(v);
    // The frames here are whole numbers, so truncating them with int() loses nothing and equality
    // is exact.
    EXPECT_EQ(a.x, int(v->frame().x())) << v->className();
    EXPECT_EQ(a.y, int(v->frame().y())) << v->className();
    EXPECT_EQ(a.width, int(v->frame().width())) << v->className();
    EXPECT_EQ(a.height, int(v->frame().height())) << v->className();
    // The kind's widget fills its box exactly, whatever the theme's minimum.
    GtkAllocation c;
    // The binding's content widget is the kind's own widget, separate from the outer widget
    // measured above; both must have the same size.
    gtk_widget_get_allocation(tree->bindingFor(v)->content(), &c);
    EXPECT_EQ(c.width, a.width) << v->className();
    EXPECT_EQ(c.height, a.height) << v->className();
  }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tree->bindingFor(label_.get())->content())), "A label");
}

// Changes made through kit reach the GTK widgets once the main loop has run: the text, the frame,
// the visibility and the entry's contents.
TEST_F(ViewTreeTest, ChangesFollowTheKitView) {
  auto* tree = kit::gtk::WidgetTree::installed();
  label_->setText("Changed");
  button_->setFrame(Rect(200, 10, 90, 30));
  label_->setHidden(true);
  field_->setText("set by code");
  // A single settle is enough for all four changes above to be reflected on the GTK side.
  settle();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tree->bindingFor(label_.get())->content())), "Changed");
  EXPECT_FALSE(gtk_widget_get_visible(widget(label_.get())));
  const GtkAllocation a = allocation(button_.get());
  EXPECT_EQ(a.x, 200);
  EXPECT_EQ(a.width, 90);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(tree->bindingFor(field_.get())->content())), "set by code");
  // Removing a view drops its widgets; adding it back makes new ones.
  label_->removeFromSuperview();
  // The binding disappears as soon as the view is removed, with no settle in between.
  EXPECT_EQ(tree->bindingFor(label_.get()), nullptr);
  // Inserting at index 0 puts the label first among the root's subviews, below its siblings.
  root_->insertSubview(label_.get(), 0);
  ASSERT_NE(tree->bindingFor(label_.get()), nullptr);
  // Stacking follows the subview order: the label is now at the bottom.
  GList* kids = gtk_container_get_children(GTK_CONTAINER(widget(root_.get())));
  EXPECT_EQ(GTK_WIDGET(kids->data), widget(label_.get()));
  g_list_free(kids);
}

// Clicks through the X server at (60, 20) in the button's own coordinates, the middle of its 120 x
// 40 frame, and waits up to five for the action.
TEST_F(ViewTreeTest, AClickOnTheButtonSendsItsAction) {
  click(button_.get(), {60, 20});
  EXPECT_TRUE(waitUntil([&] { return presses_ == 1; }, 5));
  // Once the release has been handled, the button must not be left in its highlighted state.
  EXPECT_FALSE(button_->isHighlighted());
  // A disabled button ignores the click.
  button_->setEnabled(false);
  click(button_.get(), {60, 20});
  settle();
  EXPECT_EQ(presses_, 1);
  EXPECT_FALSE(gtk_widget_get_sensitive(kit::gtk::WidgetTree::installed()->bindingFor(button_.get())->content()));
}

// A disabled button or bar item draws dimmed, though its title has a colour
// of its own that the theme's disabled look would not change.
TEST_F(ViewTreeTest, DisabledButtonsAndBarItemsDrawDimmed) {
  // A fixed black title colour makes the enabled title dark enough that dimming it can be
  // measured.
  button_->setTitleColor(kit::Color::blackColor());
  // The bar sits along the window's bottom edge: 276 + 44 = 320.
  Ref<kit::Toolbar> bar(new kit::Toolbar(Rect(0, 276, 480, 44)));
  Ref<kit::BarButtonItem> item = kit::BarButtonItem::withTitle("Resume", kit::BarButtonItem::Style::Plain, "resume",
                                                               [](kit::BarButtonItem&) {});
  bar->setItems({item});
  root_->addSubview(bar.get());
  // The darkest red value inside `r` of a picture of the root view.
  auto darkestIn = [](kit::View& root, kit::Rect r) {
    settle();
    Ref<kit::Image> picture = kit::ViewRenderer::renderView(root);
    uint32_t darkest = 0xFF;
    for (auto y = size_t(r.y()); y < size_t(r.maxY()); ++y)
      for (auto x = size_t(r.x()); x < size_t(r.maxX()); ++x) darkest = std::min(darkest, picture->pixelAt(x, y) >> 24);
    return darkest;
  };
  // Insetting keeps the samples to the title area, away from the button's edge.
  const kit::Rect title = button_->frame().insetBy(10, 8);
  // The root starts at the window's origin, so the item's window frame can be used directly as a
  // rectangle in the root's picture.
  const kit::Rect itemTitle = item->frameInWindow().insetBy(2, 8);
  const uint32_t enabled = darkestIn(*root_, title), itemEnabled = darkestIn(*root_, itemTitle);
  // The enabled titles must be clearly dark (below 0x40). The disabled ones must be clearly
  // lighter (above 0x70), so the gap between the two shows dimming and not noise.
  ASSERT_LT(enabled, 0x40u);
  ASSERT_LT(itemEnabled, 0x40u);
  button_->setEnabled(false);
  item->setEnabled(false);
  EXPECT_GT(darkestIn(*root_, title), 0x70u) << enabled;
  EXPECT_GT(darkestIn(*root_, itemTitle), 0x70u) << itemEnabled;
  // Takes the bar out of the root so it is not left behind for TearDown.
  bar->removeFromSuperview();
}

// Follows typed keys from the X server through the GTK entry and into the kit field and its
// delegate, including keys typed while kit cannot respond.
TEST_F(ViewTreeTest, TypingGoesThroughTheFieldAndItsDelegate) {
  // A click at (30, 16) lands inside the 300 x 32 field and makes it begin editing.
  click(field_.get(), {30, 16});
  ASSERT_TRUE(waitUntil([&] { return field_->isEditing(); }, 5));
  GtkWidget* entry = kit::gtk::WidgetTree::installed()->bindingFor(field_.get())->content();
  // Kit's editing state alone is not enough: the keys go to whatever widget holds GTK focus, so
  // the test also waits for the entry to have it.
  ASSERT_TRUE(waitUntil([&] { return gtk_widget_has_focus(entry) != FALSE; }, 5));
  int changes = 0;
  // Counts EditingChanged events; the target is added after editing begins so the click itself is
  // not counted.
  field_->addTarget("changed", kit::Control::EditingChanged, [&](kit::Control&) { ++changes; });
  fieldDelegate_.refuse = "!";
  // The delegate refuses "!", leaving "abc". Each of the three accepted characters fires
  // EditingChanged once, and the refused one fires nothing, which gives the expected count of 3.
  typeKeys(field_.get(), "ab!c");
  EXPECT_TRUE(waitUntil([&] { return field_->text() == "abc"; }, 5)) << field_->text();
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "abc");
  EXPECT_EQ(changes, 3);
  // Backspace deletes by inserting an empty string, which the delegate accepts, so the text
  // becomes "ab".
  pressKey(field_.get(), GDK_KEY_BackSpace);
  EXPECT_TRUE(waitUntil([&] { return field_->text() == "ab"; }, 5)) << field_->text();
  pressKey(field_.get(), GDK_KEY_Return);
  EXPECT_TRUE(waitUntil([&] { return fieldDelegate_.returns == 1; }, 5));

  // Keys typed while kit is held up (a page script being waited for) land in the order typed,
  // over a selection too, and a refused one stays out once kit catches up.
  field_->setText("xy");
  settle();
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  {
    // For the length of this block kit cannot respond, so GTK receives the keys without kit's
    // delegate deciding on each one.
    kit::gtk::MainContextHost::Suspension held;
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Fakes each key's press and release straight through XTest. "exclam" is typed between a
    // Shift_L press and release so that the X server produces '!'.
    for (const char* key : {"a", "b", "exclam", "c", "d"}) {
      const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
      const bool shifted = std::string(key) == "exclam";
      if (shifted) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      if (shifted) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    }
    // Flushes the faked events to the server and waits until it has handled them, so they are
    // queued before the loop below starts.
    XSync(d, False);
    // Runs the GLib main loop without blocking, for at most one second or until the entry reads
    // "ab!cd". When nothing is pending it sleeps 5 ms. It asserts nothing; it only lets GTK take
    // the keys while kit is held up.
    const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (g_get_monotonic_time() < until && std::strcmp(gtk_entry_get_text(GTK_ENTRY(entry)), "ab!cd") != 0)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  // Once the suspension ends, kit applies the keys in the order typed and the delegate's refusal
  // removes '!', giving "abcd".
  EXPECT_TRUE(waitUntil([&] { return field_->text() == "abcd"; }, 5)) << field_->text();
  settle();
  // The entry must match kit afterwards, so the refused character that GTK briefly showed is gone
  // from the widget too.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "abcd");
  // Ending editing in kit takes GTK's focus off the entry.
  field_->resignFirstResponder();
  settle();
  EXPECT_FALSE(gtk_widget_has_focus(entry));

  // Two focus changes GTK reports before kit catches up: kit follows the
  // later one and the two come to rest, rather than chasing each other.
  GtkWindow* top = GTK_WINDOW(gtk_widget_get_toplevel(entry));
  int reports = 0;
  const gulong counting = g_signal_connect_swapped(top, "set-focus", G_CALLBACK(+[](int* n) { ++*n; }), &reports);
  // Two focus changes are made back to back, with no main-loop turn between them, so both reach
  // kit before it has acted on either.
  gtk_window_set_focus(top, entry);
  gtk_window_set_focus(top, nullptr);
  // With no condition, this simply runs the loop for half a second so that any back-and-forth has
  // time to show up in the count.
  waitUntil(nullptr, 0.5);
  // The two calls above account for two set-focus reports. Fewer than six means kit settled
  // quickly instead of sending focus back and forth.
  EXPECT_LT(reports, 6) << "focus went back and forth " << reports << " times";
  // The later change, focus to null, wins: neither kit nor GTK may still see the field as focused.
  EXPECT_FALSE(field_->isFirstResponder());
  EXPECT_FALSE(gtk_widget_has_focus(entry));
  // `reports` is a local variable, so the handler must be removed before the test returns.
  g_signal_handler_disconnect(top, counting);
}

// Resizing the GTK toplevel must resize the kit window, and autoresizing must then carry the
// change down through the root to the field.
TEST_F(ViewTreeTest, ResizingTheWindowResizesTheKitWindowAndAutoresizes) {
  GtkWindow* top = kit::gtk::WidgetTree::installed()->toplevelFor(window_.get());
  gtk_window_resize(top, 640, 400);
  // Resizing happens asynchronously through the window system, so the test waits for kit's frame
  // to report both new sides.
  ASSERT_TRUE(waitUntil([&] { return window_->frame().width() == 640 && window_->frame().height() == 400; }, 5))
      << kit::toString(window_->frame());
  EXPECT_EQ(root_->frame().width(), 640);
  // The field takes the whole 160-point increase because only its width is flexible.
  EXPECT_EQ(field_->frame().width(), 300 + 160);
  settle();
  // After a settle, the GTK allocation follows the new frame width.
  EXPECT_EQ(allocation(field_.get()).width, 460);
  // Puts the window back to 480 x 320 and waits for kit to see the new width before the test ends.
  gtk_window_resize(top, 480, 320);
  waitUntil([&] { return window_->frame().width() == 480; }, 5);
}

// Adds tap, double-tap and long-press recognisers to one view and drives them with real pointer
// events, including a press whose release goes to another window's grab.
TEST_F(ViewTreeTest, GestureRecognisersSeeTapsAndLongPresses) {
  Ref<kit::View> pad = kit::View::view(Rect(340, 20, 120, 120));
  pad->setBackgroundColor(kit::Color::rgba(0.2, 0.5, 0.9));
  root_->addSubview(pad.get());
  int taps = 0, doubleTaps = 0, longPresses = 0;
  Ref<kit::TapGestureRecognizer> tap(new kit::TapGestureRecognizer("tap", [&](kit::GestureRecognizer&) { ++taps; }));
  Ref<kit::TapGestureRecognizer> twice(
      new kit::TapGestureRecognizer("twice", [&](kit::GestureRecognizer&) { ++doubleTaps; }));
  twice->setNumberOfTapsRequired(2);
  Ref<kit::LongPressGestureRecognizer> hold(new kit::LongPressGestureRecognizer(
      "hold", [&](kit::GestureRecognizer& r) { longPresses += r.state() == kit::GestureRecognizer::State::Began; }));
  // A press must last 0.3 seconds to count as long; the 600 ms holds below exceed that.
  hold->setMinimumPressDuration(0.3);
  pad->addGestureRecognizer(tap.get());
  pad->addGestureRecognizer(twice.get());
  pad->addGestureRecognizer(hold.get());
  settle();
  // The first click is a single tap.
  click(pad.get(), {60, 60});
  EXPECT_TRUE(waitUntil([&] { return taps == 1; }, 5));
  // The second click comes right after the first, so it completes a double tap. The single-tap
  // count stays at 1, as the check further down confirms.
  click(pad.get(), {60, 60});
  EXPECT_TRUE(waitUntil([&] { return doubleTaps == 1; }, 5));
  // Press, hold past the minimum duration, release.
  g_usleep(600 * 1000);  // past the double-click time, so this is a fresh press
  pointerTo(pad.get(), {400, 80});
  // The press is held while the test waits for Began, and only released afterwards.
  pressButton(true);
  EXPECT_TRUE(waitUntil([&] { return longPresses == 1; }, 5));
  pressButton(false);
  settle();
  // Neither the double click nor the long press may be counted as a further single tap.
  EXPECT_EQ(taps, 1);

  // A long press that opens something holding a grab (a popover): the release goes there, and
  // the next long press still starts.
  GtkWidget* grabber = gtk_window_new(GTK_WINDOW_POPUP);
  // An extra target on the same recogniser, so that the grab is taken on the same Began event that
  // is counted.
  hold->addTarget("grab", [&](kit::GestureRecognizer& r) {
    if (r.state() == kit::GestureRecognizer::State::Began) gtk_grab_add(grabber);
  });
  gtk_widget_show(grabber);
  g_usleep(600 * 1000);
  pointerTo(pad.get(), {400, 80});
  pressButton(true);
  EXPECT_TRUE(waitUntil([&] { return longPresses == 2; }, 5));
  pressButton(false);
  settle();
  gtk_grab_remove(grabber);
  gtk_widget_destroy(grabber);
  // The grab is removed and its window destroyed before the next press. The pointer has not moved,
  // so the press is still over the pad.
  g_usleep(600 * 1000);
  pressButton(true);
  // If the release taken by the grab never ended kit's earlier press, this third long press would
  // never begin.
  EXPECT_TRUE(waitUntil([&] { return longPresses == 3; }, 5)) << "the press the grab took never ended";
  pressButton(false);
  settle();
  // Takes the pad out of the root; the recognisers are dropped along with the references when the
  // test returns.
  pad->removeFromSuperview();
}

// Shows a kit alert as a GTK dialog, answers it from the GTK side and checks what the delegate
// hears. It also dismisses a second alert from code.
TEST_F(ViewTreeTest, AlertsAreDialogsAnsweredThroughTheKitAlert) {
  AlertRecorder recorder;
  Ref<kit::AlertView> alert(new kit::AlertView(
      "", "The file 'a-report-with-a-rather-long-name.pdf' can not be displayed. Would you like to download it?",
      &recorder, "Cancel", {"Yes", "No"}));
  // The dialog exists as soon as show() returns; the size check below is made before any settle.
  alert->show();
  auto* tree = kit::gtk::WidgetTree::installed();
  ASSERT_EQ(tree->dialogs().size(), 1u);
  GtkWidget* dialog = tree->dialogs().front();
  settle();
  // As tall as its wrapped text at its width: no empty band above the buttons.
  int w = 0, h = 0, minimum = 0, natural = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &w, &h);
  // Asks GTK for the height the dialog needs at its current width, given its wrapped message.
  gtk_widget_get_preferred_height_for_width(dialog, w, &minimum, &natural);
  // Allows two pixels over the natural height. Anything more would be an empty band above the
  // buttons.
  EXPECT_LE(h, natural + 2) << w;
  saveScreenshot("ViewTreeTest.AlertShown");
  // Answering with response 1 must reach the delegate as button index 1, both as the click and as
  // the dismissal.
  gtk_dialog_response(GTK_DIALOG(dialog), 1);
  ASSERT_TRUE(waitUntil([&] { return !recorder.dismissed.empty(); }, 5));
  EXPECT_EQ(recorder.clicked, (std::vector<long>{1}));
  EXPECT_EQ(recorder.dismissed, (std::vector<long>{1}));
  EXPECT_TRUE(tree->dialogs().empty());
  // Dismissed from code: the dialog goes too, and nobody is told of a click.
  Ref<kit::AlertView> second(new kit::AlertView("Later", "", &recorder, "OK"));
  second->show();
  ASSERT_EQ(tree->dialogs().size(), 1u);
  // Dismissing from code removes the dialog at once. The clicked list keeps its single earlier
  // entry, so no click is reported.
  second->dismissWithClickedButtonIndex(0, false);
  EXPECT_TRUE(tree->dialogs().empty());
  EXPECT_EQ(recorder.clicked.size(), 1u);
}

// Shows a kit action sheet as a GTK dialog and checks that its buttons keep kit's indexes. It also
// checks how the dialog's window title copes with short and long titles.
TEST_F(ViewTreeTest, ActionSheetButtonsKeepTheirIndexes) {
  SheetRecorder recorder;
  Ref<kit::ActionSheet> sheet(new kit::ActionSheet("Share", &recorder, "Cancel", "Delete", {"Mail", "Copy"}));
  sheet->showInView(root_.get());
  auto* tree = kit::gtk::WidgetTree::installed();
  ASSERT_EQ(tree->dialogs().size(), 1u);
  // Buttons in kit's order: destructive, others, cancel; press "Copy".
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(tree->dialogs().front()));
  // Only the button children of the content area are collected, in the order the container lists
  // them.
  GList* kids = gtk_container_get_children(GTK_CONTAINER(area));
  std::vector<GtkWidget*> buttons;
  for (GList* l = kids; l; l = l->next)
    if (GTK_IS_BUTTON(l->data)) buttons.push_back(GTK_WIDGET(l->data));
  g_list_free(kids);
  // One destructive button, two others and the cancel button make four.
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "Delete");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[3])), "Cancel");
  // Position 2 is "Copy", after "Delete" and "Mail". The delegate must receive the same number, so
  // each button's position equals its kit index.
  gtk_button_clicked(GTK_BUTTON(buttons[2]));
  ASSERT_TRUE(waitUntil([&] { return !recorder.clicked.empty(); }, 5));
  EXPECT_EQ(recorder.clicked, (std::vector<long>{2}));
  // A click also hides the sheet and removes its dialog.
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(tree->dialogs().empty());

  // A window manager's title bar shows a short title whole (the dialog is wide enough for it)
  // and one longer than the window cut at its end, not in its middle.
  GtkWindow* parent = tree->dialogParent();
  int parentWidth = 0, parentHeight = 0;
  gtk_window_get_size(parent, &parentWidth, &parentHeight);
  // The long title is far wider than the window. Its first 23 characters are the prefix that ends
  // before the run of x's.
  const std::string longTitle = "http://127.0.0.1:51197/" + std::string(120, 'x') + "/the-end.html";
  for (const std::string& title : {std::string("Ez-Commands"), longTitle}) {
    Ref<kit::ActionSheet> titled(new kit::ActionSheet(title, &recorder, "Cancel", "", {"Open"}));
    titled->showInView(root_.get());
    settle();
    ASSERT_EQ(tree->dialogs().size(), 1u);
    GtkWidget* dialog = tree->dialogs().front();
    const std::string shown = gtk_window_get_title(GTK_WINDOW(dialog));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    EXPECT_LE(width, parentWidth) << title;
    // A long title keeps its start and ends in an ellipsis. substr(size - 3) is used because "…"
    // takes three bytes in UTF-8.
    if (title == longTitle) {
      EXPECT_EQ(shown.substr(0, 23), title.substr(0, 23));
      EXPECT_EQ(shown.substr(shown.size() - 3), "…");
      EXPECT_LT(shown.size(), title.size());
    } else {
      EXPECT_EQ(shown, title);
      // A short title is shown unchanged, and the dialog is at least 160 pixels wide so the title
      // bar has room for it.
      EXPECT_GE(width, 160) << "too narrow for its title bar to show " << title;
    }
    // Dismisses through the cancel index so each loop pass starts with no dialog.
    titled->dismissWithClickedButtonIndex(titled->cancelButtonIndex(), false);
    settle();
  }
}

// Presents a popover from the button and checks that it appears as a GTK popover, and that closing
// it from the GTK side makes the controller hide it and drop its widgets.
TEST_F(ViewTreeTest, PopoversAreGtkPopoversAndClosingOneAsksTheController) {
  Ref<kit::ViewController> content(new kit::ViewController());
  content->view()->setBackgroundColor(kit::Color::rgba(1, 0.9, 0.6));
  // The content controller asks for a 200 x 120 area inside the popover.
  content->setContentSizeForViewInPopover({200, 120});
  Ref<kit::PopoverController> popover = kit::PopoverController::withContentViewController(content.get());
  popover->presentPopoverFromRect(Rect(0, 0, 120, 40), button_.get(), kit::PopoverArrowAny, false);
  settle();
  auto* tree = kit::gtk::WidgetTree::installed();
  // The popover's view is bound like any other view. Its binding carries the GtkPopover, which
  // must be visible.
  kit::gtk::ViewWidget* panel = tree->bindingFor(popover->popoverView());
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->popover(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(panel->popover()));
  saveScreenshot("ViewTreeTest.PopoverShown");
  // Emitting "closed" by hand stands for the user dismissing the popover. Kit must then report the
  // popover as hidden and drop its binding.
  g_signal_emit_by_name(panel->popover(), "closed");  // what a click outside ends in
  EXPECT_TRUE(waitUntil([&] { return !popover->isPopoverVisible(); }, 5));
  EXPECT_EQ(tree->bindingFor(popover->popoverView()), nullptr);
}

// Checks that one click flips the switch exactly once, that values set from code reach GTK without
// firing ValueChanged, and that a GTK-side slider change reaches kit.
TEST_F(ViewTreeTest, ASwitchFlipsOnceAndASliderReportsTheUsersValue) {
  auto* tree = kit::gtk::WidgetTree::installed();
  Ref<kit::Switch> toggle(new kit::Switch(Rect(340, 20, 79, 27)));
  Ref<kit::Slider> slider(new kit::Slider(Rect(20, 200, 300, 30)));
  int flips = 0, slides = 0;
  toggle->addTarget("flip", kit::Control::ValueChanged, [&](kit::Control&) { ++flips; });
  slider->addTarget("slide", kit::Control::ValueChanged, [&](kit::Control&) { ++slides; });
  root_->addSubview(toggle.get());
  root_->addSubview(slider.get());
  settle();
  // Clicks at (40, 13) in the switch's own coordinates, near the middle of its 79 x 27 frame.
  click(toggle.get(), {40, 13});
  ASSERT_TRUE(waitUntil([&] { return flips == 1; }, 5));
  settle();
  EXPECT_TRUE(toggle->isOn());
  // After the click, kit and GTK must agree that the switch is on.
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(tree->bindingFor(toggle.get())->content())));
  // Set from code: GTK follows, and nobody hears of a user's change.
  toggle->setOn(false);
  slider->setValue(0.25);
  settle();
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(tree->bindingFor(toggle.get())->content())));
  GtkRange* range = GTK_RANGE(tree->bindingFor(slider.get())->content());
  EXPECT_DOUBLE_EQ(gtk_range_get_value(range), 0.25);
  // Neither setOn nor setValue may report a ValueChanged, so the counts stay at 0 and 1.
  EXPECT_EQ(slides, 0);
  EXPECT_EQ(flips, 1);
  gtk_range_set_value(range, 0.75);  // what the user's drag of the thumb does
  // A GTK-side value change may report more than once, so the test only requires at least one
  // report and then checks the final value.
  ASSERT_TRUE(waitUntil([&] { return slides > 0; }, 5));
  EXPECT_DOUBLE_EQ(slider->value(), 0.75);
  toggle->removeFromSuperview();
  slider->removeFromSuperview();
}

// The buttons GTK shows for a bar's items, in bar coordinates.
std::vector<GtkWidget*> barButtons(kit::View* bar) {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_BUTTON(w) && gtk_style_context_has_class(gtk_widget_get_style_context(w), "kit-bar-item"))
      out.push_back(w);
    if (GTK_IS_CONTAINER(w) && !GTK_IS_BUTTON(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* l = kids; l; l = l->next) walk(GTK_WIDGET(l->data));
      g_list_free(kids);
    }
  };
  walk(kit::gtk::WidgetTree::installed()->widgetFor(bar));
  return out;
}

// A titled bar item given its text's measured width and four pixels a side
// (what a narrow bar leaves it) shows its whole title.
TEST_F(ViewTreeTest, ABarItemAsWideAsItsMeasuredTitleShowsItWhole) {
  Ref<kit::Toolbar> bar(new kit::Toolbar(Rect(0, 276, 480, 44)));
  bar->setBarStyle(kit::BarStyle::Black);
  std::vector<Ref<kit::BarButtonItem>> items;
  for (const char* title : {"Command", "Reader"}) {
    items.push_back(kit::BarButtonItem::withTitle(title, kit::BarButtonItem::Style::Plain, "act", [](kit::BarButtonItem&) {}));
    items.back()->setWidth(std::ceil(kit::TextMeasurement::sizeOfText(title, kit::Font::boldSystemFont(12)).width) + 8);
  }
  bar->setItems(items);
  root_->addSubview(bar.get());
  settle();
  std::vector<GtkWidget*> labels;
  // Unlike barButtons, this walk goes inside buttons, so it reaches each button's label.
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) labels.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = kids; k; k = k->next) walk(GTK_WIDGET(k->data));
      g_list_free(kids);
    }
  };
  for (GtkWidget* button : barButtons(bar.get())) walk(button);
  // Each of the two titled items must carry exactly one label.
  ASSERT_EQ(labels.size(), 2u);
  for (GtkWidget* l : labels)
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(l)))) << gtk_label_get_text(GTK_LABEL(l));
  bar->removeFromSuperview();
}

// Pushes and pops through a navigation controller and presents a modal over it, checking which
// controller views have widgets at each step and how the bar's buttons behave.
TEST_F(ViewTreeTest, NavigationAndModalControllersAreShownAndTheirBarsWork) {
  Ref<kit::ViewController> first(new kit::ViewController());
  first->setTitle("First");
  first->view()->setBackgroundColor(kit::Color::rgba(0.9, 0.95, 1));
  Ref<kit::NavigationController> nav = kit::NavigationController::withRootViewController(first.get());
  nav->view()->setFrame(root_->bounds());
  root_->addSubview(nav->view());
  Ref<kit::ViewController> second(new kit::ViewController());
  second->setTitle("Second");
  nav->pushViewController(second.get(), false);
  settle();
  auto* tree = kit::gtk::WidgetTree::installed();
  ASSERT_NE(tree->widgetFor(second->view()), nullptr);
  // After the push without animation, the first controller's view leaves the tree and its widgets
  // go with it.
  EXPECT_EQ(tree->widgetFor(first->view()), nullptr);  // no longer in the tree
  // The bar shows the back button; clicking it pops, as a user's tap would.
  auto buttons = barButtons(nav->navigationBar());
  ASSERT_EQ(buttons.size(), 1u);
  GtkAllocation a;
  gtk_widget_get_allocation(buttons[0], &a);
  const kit::Rect back = nav->navigationBar()->backButton()->frameInBar();
  // The back button's GTK width is its kit width in the bar, rounded to whole pixels.
  EXPECT_EQ(a.width, int(std::lround(back.width())));
  // Clicks the middle of the back button in bar coordinates, as a user would, which pops to the
  // first controller.
  click(nav->navigationBar(), {back.midX(), back.midY()});
  ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == first.get(); }, 5));
  EXPECT_NE(tree->widgetFor(first->view()), nullptr);
  // A modal controller covers the window while presented.
  Ref<kit::BarButtonItem> edit = kit::BarButtonItem::withTitle("Edit");
  first->navigationItem()->setRightBarButtonItem(edit.get());
  // Moves the pointer away from the bar first, so the later move onto the Edit button is a fresh
  // entry.
  pointerTo(root_.get(), {10, 300});
  Ref<kit::ViewController> modal(new kit::ViewController());
  modal->view()->setBackgroundColor(kit::Color::rgba(0.3, 0.3, 0.35));
  first->presentViewController(modal.get(), false);
  settle();
  ASSERT_NE(tree->widgetFor(modal->view()), nullptr);
  // The modal's widget must actually be drawn, not merely exist in the tree.
  EXPECT_TRUE(gtk_widget_is_drawable(tree->widgetFor(modal->view())));
  saveScreenshot("ViewTreeTest.ModalShown");
  // The bar item under it neither lights up under the pointer nor shows its tooltip.
  ASSERT_EQ(barButtons(nav->navigationBar()).size(), 1u);
  pointerTo(nav->navigationBar(), {edit->frameInBar().midX(), edit->frameInBar().midY()});
  settle();
  // Even with the pointer over Edit, the button under the modal must not take the prelight state.
  EXPECT_FALSE(gtk_widget_get_state_flags(barButtons(nav->navigationBar())[0]) & GTK_STATE_FLAG_PRELIGHT)
      << "a bar item under a presented screen lights up";
  first->dismissViewControllerAnimated(false);
  settle();
  // Dismissing removes the modal's widgets.
  EXPECT_EQ(tree->widgetFor(modal->view()), nullptr);
  nav->view()->removeFromSuperview();
}

// On a narrow bar the title starts after the back button instead of under it.
TEST_F(ViewTreeTest, ANavigationTitleKeepsClearOfTheBackButton) {
  Ref<kit::ViewController> first(new kit::ViewController());
  first->setTitle("Bookmarks");
  Ref<kit::NavigationController> nav = kit::NavigationController::withRootViewController(first.get());
  // The 320-wide bar is narrow enough that a centred title could run under the back button.
  nav->view()->setFrame(Rect(0, 0, 320, 400));
  root_->addSubview(nav->view());
  Ref<kit::ViewController> second(new kit::ViewController());
  second->setTitle("Edit Bookmark");
  nav->pushViewController(second.get(), false);
  settle();
  GtkWidget* title = nullptr;
  // Finds the title by its text. Buttons are not entered, so the back button's own label is never
  // checked.
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Edit Bookmark") title = w;
    if (GTK_IS_CONTAINER(w) && !GTK_IS_BUTTON(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = kids; k; k = k->next) walk(GTK_WIDGET(k->data));
      g_list_free(kids);
    }
  };
  walk(kit::gtk::WidgetTree::installed()->widgetFor(nav->navigationBar()));
  ASSERT_NE(title, nullptr);
  auto buttons = barButtons(nav->navigationBar());
  ASSERT_EQ(buttons.size(), 1u);
  GtkAllocation t, back;
  gtk_widget_get_allocation(title, &t);
  gtk_widget_get_allocation(buttons[0], &back);
  // The title must start at or after the right edge of the back button and end within the bar's
  // 320 pixels.
  EXPECT_GE(t.x, back.x + back.width) << "the back button covers the title";
  EXPECT_LE(t.x + t.width, 320);
  nav->view()->removeFromSuperview();
}

// Hiding the window drops its toplevel and every view's binding straight away; showing it again
// must rebuild them so clicks work as before.
TEST_F(ViewTreeTest, AHiddenWindowLetsGoOfItsWidgetsAndGetsThemBackWhenShown) {
  auto* tree = kit::gtk::WidgetTree::installed();
  window_->setHidden(true);
  EXPECT_EQ(tree->toplevelFor(window_.get()), nullptr);
  EXPECT_EQ(tree->bindingFor(button_.get()), nullptr);
  window_->makeKeyAndVisible();
  settle();
  ASSERT_NE(tree->bindingFor(button_.get()), nullptr);
  // The same click as the button test, now on the rebuilt widgets.
  click(button_.get(), {60, 20});
  EXPECT_TRUE(waitUntil([&] { return presses_ == 1; }, 5));
}

TEST_F(ViewTreeTest, TextIsMeasuredInRealFontsAndViewsRenderToPixels) {
  const kit::Size one = kit::TextMeasurement::sizeOfText("iiii", kit::Font::systemFont(17));
  const kit::Size two = kit::TextMeasurement::sizeOfText("WWWW", kit::Font::systemFont(17));
  // Four wide letters measure wider than four narrow ones only when real font metrics are used.
  EXPECT_GT(two.width, one.width);  // proportional, unlike the headless measure
  EXPECT_GT(one.height, 0);
  const kit::Size wrapped = kit::TextMeasurement::sizeOfText("word word word word word", kit::Font::systemFont(17), 60);
  EXPECT_LE(wrapped.width, 60);
  // Wrapped at 60 points, the five words fit that width but take more than two single lines of
  // height, so at least three lines.
  EXPECT_GT(wrapped.height, one.height * 2);
  // A truncating label of any number of lines wraps in the height it is given.
  Ref<kit::Label> note(new kit::Label(Rect(20, 260, 60, wrapped.height)));
  note->setText("word word word word word");
  note->setFont(kit::Font::systemFont(17));
  // Zero lines means no limit. Together with tail truncation, this checks that the label still
  // wraps within the height it is given.
  note->setNumberOfLines(0);
  note->setLineBreakMode(kit::LineBreakMode::TailTruncation);
  root_->addSubview(note.get());
  settle();
  GtkWidget* noteWidget = kit::gtk::WidgetTree::installed()->widgetFor(note.get());
  ASSERT_NE(noteWidget, nullptr);
  GtkWidget* noteLabel = nullptr;
  // Depth-first search that keeps the last label it meets under the widget it starts from.
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) noteLabel = w;
    if (GTK_IS_CONTAINER(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = kids; k; k = k->next) find(GTK_WIDGET(k->data));
      g_list_free(kids);
    }
  };
  find(noteWidget);
  ASSERT_NE(noteLabel, nullptr);
  // More than one line in the GTK label's layout shows that it wrapped rather than being cut to a
  // single line.
  EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(noteLabel))), 1) << "cut to one line";
  note->removeFromSuperview();
  // So does a button's title of any number of lines.
  Ref<kit::Button> option(new kit::Button(Rect(20, 260, 60, wrapped.height), kit::Button::Type::Custom));
  option->setTitle("word word word word word");
  option->titleLabel()->setFont(kit::Font::systemFont(17));
  // The same check for a custom button's title label, set to any number of lines.
  option->titleLabel()->setNumberOfLines(0);
  root_->addSubview(option.get());
  settle();
  noteLabel = nullptr;
  find(kit::gtk::WidgetTree::installed()->widgetFor(option.get()));
  ASSERT_NE(noteLabel, nullptr);
  EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(noteLabel))), 1) << "a title cut to one line";
  option->removeFromSuperview();
  // A view that casts a shadow darkens what lies just below it.
  Ref<kit::View> badge = kit::View::view(Rect(300, 200, 40, 18));
  badge->setBackgroundColor(kit::Color::rgba(0.53, 0.6, 0.738, 1));
  badge->layer()->setCornerRadius(4);
  // The badge spans y = 200 to 218. With an offset of 4 and a radius of 1, the shadow spans
  // roughly 204 to 223, so pixel (320, 220) lies in the shadow.
  badge->layer()->setShadowOffset(kit::Size{0, 4});
  badge->layer()->setShadowRadius(1);
  badge->layer()->setShadowOpacity(0.8);
  root_->addSubview(badge.get());
  // A label's shadow follows its text: white text shows only by its shadow.
  Ref<kit::Label> shaded(new kit::Label(Rect(20, 200, 120, 24)));
  shaded->setText("Shadowed");
  shaded->setTextColor(kit::Color::whiteColor());
  shaded->layer()->setShadowOffset(kit::Size{0, 1});
  shaded->layer()->setShadowRadius(1);
  shaded->layer()->setShadowOpacity(0.8);
  root_->addSubview(shaded.get());
  settle();
  Ref<kit::Image> picture = kit::ViewRenderer::renderView(*root_);
  ASSERT_TRUE(picture->hasPixels());
  EXPECT_EQ(picture->pixelWidth(), 480u);
  // A pixel far from every subview keeps the root's opaque white.
  EXPECT_EQ(picture->pixelAt(470, 310), 0xFFFFFFFFu);  // the white root
  const uint32_t under = picture->pixelAt(320, 220);
  EXPECT_LT(under >> 24, 0x80u) << std::hex << under;  // red channel well below white
  // At y = 232 the point is 14 below the badge, past its shadow, so it is white. At x = 350 the
  // point is right of the badge, which ends at 340, so it is also white.
  EXPECT_EQ(picture->pixelAt(320, 232), 0xFFFFFFFFu);
  EXPECT_EQ(picture->pixelAt(350, 210), 0xFFFFFFFFu);
  // Scans the shaded label's 120 x 24 frame. White text on a white root can only bring the red
  // value below 0xC0 through its shadow.
  uint32_t darkest = 0xFF;
  for (size_t y = 200; y < 224; ++y)
    for (size_t x = 20; x < 140; ++x) darkest = std::min(darkest, picture->pixelAt(x, y) >> 24);
  EXPECT_LT(darkest, 0xC0u);
}

// The indicator is drawn by kit itself (the theme's spinner is a vector icon).
TEST_F(ViewTreeTest, AnActivityIndicatorDrawsOnlyWhileItSpins) {
  // Hiding when stopped is turned off, so the indicator stays in place and in the tree while
  // stopped.
  Ref<kit::ActivityIndicatorView> spinner(new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray));
  spinner->setFrame(Rect(400, 20, 24, 24));
  spinner->setHidesWhenStopped(false);
  root_->addSubview(spinner.get());
  settle();
  // Renders only the indicator and counts the pixels whose low byte is not zero.
  auto inked = [&] {
    Ref<kit::Image> picture = kit::ViewRenderer::renderView(*spinner);
    size_t n = 0;
    for (size_t y = 0; y < picture->pixelHeight(); ++y)
      for (size_t x = 0; x < picture->pixelWidth(); ++x) n += (picture->pixelAt(x, y) & 0xffu) != 0;
    return n;
  };
  // Stopped, nothing may be drawn. Spinning, more than 20 pixels must be. Stopped again, nothing.
  EXPECT_EQ(inked(), 0u);
  spinner->startAnimating();
  settle();
  EXPECT_GT(inked(), 20u);
  spinner->stopAnimating();
  settle();
  EXPECT_EQ(inked(), 0u);
  spinner->removeFromSuperview();
}

}  // namespace

namespace {

// Rotates an image view that holds a child and checks that the parent's widget keeps its own size
// while the child's widget moves around the centre.
TEST_F(ViewTreeTest, ATurnedImageKeepsItsSizeAndTurnsWhatItCarries) {
  Ref<kit::ImageView> disc = kit::make<kit::ImageView>(Rect(100, 180, 100, 100));
  Ref<kit::ImageView> knob = kit::make<kit::ImageView>(Rect(70, 40, 20, 20));  // right of the middle
  disc->addSubview(knob.get());
  root_->addSubview(disc.get());
  settle();
  // The child's allocation is its frame offset by the disc's origin: 100 + 70 = 170 and 180 + 40 =
  // 220.
  GtkAllocation a = allocation(knob.get());
  EXPECT_EQ(a.x, 170);
  EXPECT_EQ(a.y, 220);

  // A quarter turn: the disc's widget keeps 100 x 100 (not the box around
  // it) and the knob goes from the right of the middle to below it.
  disc->setTransform(kit::AffineTransform::rotation(M_PI / 2));
  settle();
  a = allocation(disc.get());
  EXPECT_EQ(a.width, 100);
  EXPECT_EQ(a.height, 100);
  a = allocation(knob.get());
  EXPECT_EQ(a.x, 140);
  EXPECT_EQ(a.y, 250);
  EXPECT_EQ(a.width, 20);

  // Going back to the identity puts the knob back at (170, 220).
  disc->setTransform(kit::AffineTransform::identity());
  settle();
  a = allocation(knob.get());
  EXPECT_EQ(a.x, 170);
  EXPECT_EQ(a.y, 220);
  disc->removeFromSuperview();
}

}  // namespace
