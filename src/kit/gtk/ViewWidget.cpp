/*
 * Binds one kit View to GTK: each ViewWidget owns a ViewBox (box_) whose painter draws the view's
 * own background, layers, borders and subview shadows, and, depending on the view's class, a
 * native content widget (entry, text view, switch, scale, button, label, drawing area, progress
 * bar or spinner) or, for bars, a fixed container of item buttons. Kit change notices come in
 * through changed() and fan out to the sync methods, which write kit state into GTK while syncing_
 * is set so that GTK's signals for those writes are not reported back. In the other direction GTK
 * signals become kit calls through MainContextHost::deliver or post, each holding a Ref to the
 * view so the call stays valid even if the binding is gone by then. Children are placed into the
 * parent's box by placeChild; a window's popover panels go into a GtkPopover instead.
 */
#include "kit/gtk/ViewWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/gtk/ImageConversion.h"
#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/PangoText.h"
#include "kit/gtk/ViewBox.h"
#include "kit/gtk/WebKitView.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/GradientLayer.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/ProgressView.h"
#include "kit/ui/Slider.h"
#include "kit/ui/Switch.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextMeasurement.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Utf16.h"
#include "kit/ui/Window.h"

namespace kit::gtk {
namespace {

// A captureless lambda as a signal handler.
template <class F>
GCallback callback(F f) {
  // The unary plus turns a captureless lambda into a plain function pointer, which is then cast to
  // GCallback; a capturing lambda would not convert. GLib calls it through the signal's own
  // signature, so the lambda's parameters must match that signal exactly.
  return reinterpret_cast<GCallback>(+f);
}

// How far a view is turned on screen: its own rotation and its ancestors'.
double turnOf(const View& v) {
  double angle = 0;
  // Adds atan2(b, a) of every non-identity transform up the superview chain: a view turned by 30
  // degrees inside a parent turned by 60 gives pi/2. A pure scale with positive a contributes
  // atan2(0, a) = 0.
  for (const View* cur = &v; cur; cur = cur->superview())
    if (const AffineTransform& t = cur->transform(); !t.isIdentity()) angle += std::atan2(t.b, t.a);
  return angle;
}

// How strongly what a disabled control shows is drawn, as on the platform.
constexpr double kDisabledAlpha = 0.45;

// Whether a disabled button shows its normal look (and so is drawn dimmed):
// it has no title colour or image of its own for the disabled state.
bool dimmedWhenDisabled(const Button& b) {
  // Giving the button a distinct title colour or image for Disabled turns the dimming off, so that
  // disabled look shows at full strength instead.
  if (b.isEnabled()) return false;
  return b.titleColorForState(Control::Disabled) == b.titleColorForState(Control::Normal) &&
         b.imageForState(Control::Disabled) == b.imageForState(Control::Normal);
}

// GObject data keys: every box and content widget points back to its binding, and window and
// popover boxes also point to their root View, read by containing() and rootViewOf().
constexpr const char* kBindingKey = "kit-binding";
constexpr const char* kRootViewKey = "kit-root-view";

// Rounds half away from zero (2.5 gives 3, -2.5 gives -3); every pixel coordinate and size handed
// to GTK goes through it.
int px(double v) { return static_cast<int>(std::lround(v)); }

void setSource(cairo_t* cr, const Color& c, double alpha = 1) {
  // The colour's own alpha is multiplied by `alpha`, so a half-transparent colour drawn for a
  // layer of opacity 0.5 lands at 0.25.
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// Only traces the path; the caller fills, strokes or clips it.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is capped at half the shorter side: a 40 by 20 rectangle asked for radius 15 gets
  // 10, which makes its ends half circles. Zero or negative radius falls back to a plain
  // rectangle.
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  // The four corner arcs run clockwise in cairo's y-down space, starting at the top-right corner,
  // so close_path only has to draw the top-left edge.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The caller owns the returned list and unrefs it once GTK or Pango has taken its own reference.
PangoAttrList* textAttributes(const Font& font, const Color& color) {
  PangoAttrList* attrs = pango_attr_list_new();
  PangoFontDescription* d = PangoText::describe(font);
  pango_attr_list_insert(attrs, pango_attr_font_desc_new(d));
  pango_font_description_free(d);
  // Each channel is clamped to 0..1 and scaled to 16 bits: 0.5 becomes 32767, 1.2 becomes 65535.
  auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
  pango_attr_list_insert(attrs, pango_attr_foreground_new(channel(color.red), channel(color.green), channel(color.blue)));
  // The alpha attribute is never lower than 1 out of 65535, so a fully transparent colour still
  // passes a nonzero alpha.
  pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(channel(color.alpha), 1)));
  return attrs;
}

// GTK's horizontal alignment fraction for a kit text alignment; the final return covers a value
// outside the three named cases.
float xalign(TextAlignment a) {
  switch (a) {
    case TextAlignment::Left:
      return 0;
    case TextAlignment::Center:
      return 0.5f;
    case TextAlignment::Right:
      return 1;
  }
  return 0;
}

void addClass(GtkWidget* w, const char* cls) { gtk_style_context_add_class(gtk_widget_get_style_context(w), cls); }

void setClass(GtkWidget* w, const char* cls, bool on) {
  GtkStyleContext* sc = gtk_widget_get_style_context(w);
  if (on)
    gtk_style_context_add_class(sc, cls);
  else
    gtk_style_context_remove_class(sc, cls);
}

// Reuses `reuse` when given. Without an image or pixels the widget is cleared and hidden, so a
// button's inner box lays out its label alone.
GtkWidget* imageWidget(Image* image, GtkWidget* reuse) {
  GtkWidget* w = reuse ? reuse : gtk_image_new();
  if (image && image->hasPixels()) {
    GdkPixbuf* pb = ImageConversion::toPixbuf(*image);
    // An image whose scale is not 1 is resampled to the rounded pixel size of its size(): a size
    // of 32.4 by 20.6 becomes 32 by 21 pixels. Sizes under 1 leave the pixbuf as converted.
    if (image->scale() != 1 && image->size().width >= 1 && image->size().height >= 1) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, px(image->size().width), px(image->size().height),
                                                  GDK_INTERP_BILINEAR);
      g_object_unref(pb);
      pb = scaled;
    }
    gtk_image_set_from_pixbuf(GTK_IMAGE(w), pb);
    // gtk_image_set_from_pixbuf keeps its own reference, so the local one is dropped here.
    g_object_unref(pb);
    gtk_widget_show(w);
  } else {
    gtk_image_clear(GTK_IMAGE(w));
    gtk_widget_hide(w);
  }
  return w;
}

// The activity indicator: twelve spokes drawn here in the text colour, the
// brightest one stepping round while it spins; nothing while stopped. (The
// theme's spinner decodes a vector icon, which loads a whole vector renderer
// into the process for one small picture.)
constexpr const char* kSpinTick = "kit-spin-tick";
constexpr const char* kSpinStep = "kit-spin-step";
// Twelve steps a second, one per spoke, so the bright spoke goes round once a second.
constexpr gint64 kSpinStepMicroseconds = 1000000 / 12;

// Derived from the monotonic clock rather than a counter, so a missed frame skips ahead instead of
// slowing the spin: at 250000 microseconds, 250000 / 83333 is 3, step 3.
int spinStep() { return static_cast<int>((g_get_monotonic_time() / kSpinStepMicroseconds) % 12); }

GtkWidget* spinnerWidget() {
  GtkWidget* w = gtk_drawing_area_new();
  g_signal_connect(w, "draw", callback([](GtkWidget* area, cairo_t* cr, gpointer) -> gboolean {
                     // A stored tick-callback id is the only sign that the spinner runs; without
                     // it nothing is drawn.
                     if (!g_object_get_data(G_OBJECT(area), kSpinTick)) return FALSE;
                     const double width = gtk_widget_get_allocated_width(area);
                     const double height = gtk_widget_get_allocated_height(area);
                     const double r = std::min(width, height) / 2;
                     // An area under 4 pixels across draws nothing.
                     if (r < 2) return FALSE;
                     GdkRGBA c;
                     // Spokes take the theme's foreground colour for the widget's current state
                     // flags.
                     gtk_style_context_get_color(gtk_widget_get_style_context(area), gtk_widget_get_state_flags(area),
                                                 &c);
                     const int step = spinStep();
                     cairo_translate(cr, width / 2, height / 2);
                     // Line width grows with size (a fifth of the radius) but never drops below
                     // 1.5.
                     cairo_set_line_width(cr, std::max(1.5, r / 5));
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     for (int i = 0; i < 12; ++i) {
                       // Spoke i sits at i times 30 degrees, counted clockwise from the right in
                       // y-down space.
                       const double angle = i * M_PI / 6;
                       // Alpha falls linearly from full at age 0 to 1/12 at age 11; at step 3,
                       // spoke 3 is brightest, spoke 2 has age 1 and spoke 4 has age 11, the
                       // faintest.
                       const int age = (step - i + 12) % 12;  // 0: the brightest
                       cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * (1 - age / 12.0));
                       // Each spoke runs from 45% to 90% of the radius, leaving the middle empty.
                       cairo_move_to(cr, 0.45 * r * std::cos(angle), 0.45 * r * std::sin(angle));
                       cairo_line_to(cr, 0.9 * r * std::cos(angle), 0.9 * r * std::sin(angle));
                       cairo_stroke(cr);
                     }
                     return FALSE;
                   }),
                   nullptr);
  return w;
}

void setSpinning(GtkWidget* w, bool on) {
  const guint tick = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), kSpinTick));
  // A call matching the current state returns at once, so starting twice never adds a second tick
  // callback.
  if (on == (tick != 0)) return;
  if (on) {
    const guint id = gtk_widget_add_tick_callback(
        w,
        [](GtkWidget* area, GdkFrameClock*, gpointer) -> gboolean {
          // Redrawn only when the bright spoke moves on.
          const int step = spinStep();
          // The value stored is step plus one so that an unset key, which reads as 0, never equals
          // a real step 0 and the first tick always draws.
          if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), kSpinStep)) != step + 1) {
            g_object_set_data(G_OBJECT(area), kSpinStep, GINT_TO_POINTER(step + 1));
            gtk_widget_queue_draw(area);
          }
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    // The id is kept on the widget itself; setSpinning and the draw handler read it back, so no
    // field of the binding is needed.
    g_object_set_data(G_OBJECT(w), kSpinTick, GUINT_TO_POINTER(id));
  } else {
    gtk_widget_remove_tick_callback(w, tick);
    g_object_set_data(G_OBJECT(w), kSpinTick, nullptr);
  }
  // Redrawn in both directions: a stopped spinner must clear the spokes it last drew.
  gtk_widget_queue_draw(w);
}

// The icon a system bar item shows (empty: it shows a word instead).
const char* systemIcon(BarButtonItem::SystemItem item) {
  using S = BarButtonItem::SystemItem;
  // Freedesktop symbolic icon names; any item not listed here, Done, Cancel, Edit and Save among
  // them, answers an empty name, which syncBarItems tests by its first character.
  switch (item) {
    case S::Add: return "list-add-symbolic";
    case S::Compose: return "document-edit-symbolic";
    case S::Reply: return "mail-reply-sender-symbolic";
    case S::Action: return "document-send-symbolic";
    case S::Organize: return "folder-symbolic";
    case S::Bookmarks: return "user-bookmarks-symbolic";
    case S::Search: return "edit-find-symbolic";
    case S::Refresh: return "view-refresh-symbolic";
    case S::Stop: return "process-stop-symbolic";
    case S::Camera: return "camera-photo-symbolic";
    case S::Trash: return "user-trash-symbolic";
    case S::Play: return "media-playback-start-symbolic";
    case S::Pause: return "media-playback-pause-symbolic";
    case S::Rewind: return "media-seek-backward-symbolic";
    case S::FastForward: return "media-seek-forward-symbolic";
    case S::Undo: return "edit-undo-symbolic";
    case S::Redo: return "edit-redo-symbolic";
    case S::PageCurl: return "view-paged-symbolic";
    default: return "";
  }
}

const char* systemTitle(BarButtonItem::SystemItem item) {
  using S = BarButtonItem::SystemItem;
  // Words for system items shown as text; every other item answers an empty string, and its button
  // then shows an empty label.
  switch (item) {
    case S::Done: return "Done";
    case S::Cancel: return "Cancel";
    case S::Edit: return "Edit";
    case S::Save: return "Save";
    default: return "";
  }
}

// The UTF-16 offset of character `chars` of `text`.
size_t utf16At(const char* text, gint chars) {
  // A negative count is treated as 0. The UTF-8 prefix up to that character is measured in UTF-16
  // units, the unit kit's text ranges use.
  const char* end = g_utf8_offset_to_pointer(text, std::max(chars, 0));
  return utf16Length(std::string_view(text, size_t(end - text)));
}

void paintBar(cairo_t* cr, int w, int h, BarStyle style, const std::optional<Color>& tint) {
  Color top, bottom;
  if (tint) {
    // With a tint, the gradient runs from the tint lightened by 0.25 per channel (capped at 1) to
    // the opaque tint: a tint of 0.1, 0.2, 0.9 gives a top of 0.35, 0.45, 1.
    top = {std::min(1.0, tint->red + 0.25), std::min(1.0, tint->green + 0.25), std::min(1.0, tint->blue + 0.25), 1};
    bottom = tint->withAlpha(1);
  } else if (style == BarStyle::Default) {
    top = Color::rgba(0.69, 0.74, 0.80);
    bottom = Color::rgba(0.43, 0.52, 0.64);
  } else {
    top = Color::rgba(0.25, 0.25, 0.25);
    bottom = Color::rgba(0.05, 0.05, 0.05);
  }
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, top.red, top.green, top.blue);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.red, bottom.green, bottom.blue);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // A one-pixel line of 35% black marks the bar's bottom edge over the gradient.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_rectangle(cr, 0, h - 1, w, 1);
  cairo_fill(cr);
}

// A cell's mark of two strokes through three points: a chevron or a tick.
void strokeMark(cairo_t* cr, const Color& color, Point p1, Point p2, Point p3) {
  setSource(cr, color);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, p1.x, p1.y);
  cairo_line_to(cr, p2.x, p2.y);
  cairo_line_to(cr, p3.x, p3.y);
  cairo_stroke(cr);
}

// The marks a table cell draws itself: the editing control on the left
// (a red disc with a bar to delete, a green one with a cross to insert) and
// the standard accessory on the right.
void paintCellMarks(cairo_t* cr, const TableViewCell& cell, double height) {
  const double mid = height / 2;
  if (cell.isEditing() && cell.editingStyle() != TableViewCell::EditingStyle::None) {
    const bool del = cell.editingStyle() == TableViewCell::EditingStyle::Delete;
    // The editing disc has radius 10, centred 2 points right of the middle of the editing
    // control's width and at the cell's vertical middle.
    const double cx = TableViewCell::kEditingControlWidth / 2 + 2, r = 10;
    cairo_arc(cr, cx, mid, r, 0, 2 * M_PI);
    if (del)
      cairo_set_source_rgb(cr, 0.86, 0.16, 0.14);
    else
      cairo_set_source_rgb(cr, 0.20, 0.66, 0.26);
    // fill_preserve keeps the disc's path for the white outline stroked next.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, cx - 5.5, mid);
    cairo_line_to(cr, cx + 5.5, mid);
    // Delete shows only the horizontal bar; insert adds a vertical one to make a cross, both
    // stroked together at width 3.
    if (!del) {
      cairo_move_to(cr, cx, mid - 5.5);
      cairo_line_to(cr, cx, mid + 5.5);
    }
    cairo_stroke(cr);
  }
  // A cell with its own accessory view draws that view; no standard mark is painted under it.
  if (cell.currentAccessoryView()) return;
  const Rect a = cell.accessoryFrame();
  // An empty accessory frame means no room for a standard mark.
  if (a.isEmpty()) return;
  const double cx = a.x() + a.width() / 2;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (cell.currentAccessoryType()) {
    case TableViewCell::AccessoryType::DisclosureIndicator:
      strokeMark(cr, Color::rgba(0.55, 0.55, 0.58), {cx - 3, mid - 6}, {cx + 3, mid}, {cx - 3, mid + 6});
      break;
    case TableViewCell::AccessoryType::Checkmark:
      strokeMark(cr, Color::rgba(0.2, 0.31, 0.52), {cx - 6, mid}, {cx - 2, mid + 5}, {cx + 6, mid - 6});
      break;
    case TableViewCell::AccessoryType::DetailDisclosureButton:
      cairo_arc(cr, cx, mid, 11, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0.16, 0.42, 0.86);
      cairo_fill(cr);
      strokeMark(cr, Color::whiteColor(), {cx - 2, mid - 5}, {cx + 3, mid}, {cx - 2, mid + 5});
      break;
    default:
      break;
  }
}

// How many lines of `font` a frame `height` high holds (-1: no limit, when
// the font cannot be measured).
int linesThatFit(const Font& font, double height) {
  // One line's height is the measured height of a single "X" in the font.
  const double line = TextMeasurement::sizeOfText("X", font).height;
  // A 17-point line in a 40-point frame gives 2 lines; a frame shorter than one line still gets 1.
  return line > 0 ? std::max(1, static_cast<int>(height / line)) : -1;
}

}  // namespace

// ---------------------------------------------------------------- life

ViewWidget::ViewWidget(WidgetTree& tree, View& view, ViewWidget* parent)
    : tree_(tree), view_(&view), parent_(parent) {
  box_ = ViewBox::create();
  // The box starts floating; sinking it gives this binding a strong reference, released in the
  // destructor after the box is destroyed.
  g_object_ref_sink(box_);
  g_object_set_data(G_OBJECT(box_), kBindingKey, this);
  // The painter captures `this`; it stays valid because the destructor destroys the box before the
  // binding itself goes.
  ViewBox::setPainter(box_, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); });
  // Only window and popover boxes are marked as roots, so rootViewOf answers null for any other
  // box.
  if (dynamic_cast<Window*>(&view) || dynamic_cast<PopoverView*>(&view))
    g_object_set_data(G_OBJECT(box_), kRootViewKey, &view);
  makeContent();
  if (content_) {
    // The content widget carries the binding too, so containing() stops at it without walking to
    // the box.
    g_object_set_data(G_OBJECT(content_), kBindingKey, this);
    ViewBox::place(box_, content_, 0, 0, px(view.bounds().width()), px(view.bounds().height()));
    gtk_widget_show(content_);
  }
  // Bars have no content widget; a GtkFixed laid over the whole box holds their title and item
  // buttons, rebuilt by syncBarItems.
  if (kind_ == Kind::Bar) {
    extras_ = gtk_fixed_new();
    ViewBox::place(box_, extras_, 0, 0, px(view.bounds().width()), px(view.bounds().height()));
    gtk_widget_show(extras_);
  }
  // Runs after content_ and extras_ exist, since every sync method writes into them.
  syncAll();
}

ViewWidget::~ViewWidget() {
  // Out of the tree before any GTK teardown: what that teardown sets off
  // (focus leaving a field) must find neither this binding nor its
  // half-destroyed children.
  tree_.forget(view_.get(), this);
  // Children are moved out first so that children_ is already empty while each child's destructor
  // runs and calls into the tree.
  std::vector<std::unique_ptr<ViewWidget>> children;
  children.swap(children_);
  children.clear();
  // Borrowed content (the web view's widget) is only taken out of the box, so that destroying the
  // box does not destroy it.
  if (content_ && borrowedContent_ && gtk_widget_get_parent(content_) == box_)
    gtk_container_remove(GTK_CONTAINER(box_), content_);
  // The back-pointer is cleared before GTK teardown, so containing() on a widget being destroyed
  // no longer finds this binding.
  g_object_set_data(G_OBJECT(box_), kBindingKey, nullptr);
  if (popover_) {
    // The popover is not inside box_, so destroying the box would not take it down; it goes
    // separately.
    gtk_widget_destroy(popover_);
    popover_ = nullptr;
  }
  if (textShadow_) g_object_unref(textShadow_);
  gtk_widget_destroy(box_);
  g_object_unref(box_);
  // The view reference is handed to the tree to be released later rather than dropped here.
  tree_.releaseLater(std::move(view_));
}

ViewWidget* ViewWidget::containing(GtkWidget* widget) {
  // Walks up through GTK parents to the nearest widget tagged with a binding; null when none is.
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
    if (auto* b = static_cast<ViewWidget*>(g_object_get_data(G_OBJECT(w), kBindingKey))) return b;
  return nullptr;
}

View* ViewWidget::rootViewOf(GtkWidget* box) {
  return box ? static_cast<View*>(g_object_get_data(G_OBJECT(box), kRootViewKey)) : nullptr;
}

void ViewWidget::deliverFieldEdit(Range range, std::string piece) {
  // typedAhead_ counts edits posted to kit and not yet applied; while it is above zero syncContent
  // leaves the entry's text alone.
  ++typedAhead_;
  // The Ref keeps the field alive until the posted call runs, even if this binding is destroyed
  // first.
  Ref<TextField> field(static_cast<TextField*>(view_.get()));
  // Never inside GTK's edit: kit's answer to it may wait for a busy page, and the keys GTK takes
  // meanwhile would land at a cursor GTK has not moved past this edit yet.
  MainContextHost::post([field, range, piece = std::move(piece)] {
    field->replaceText(range, piece);
    // The binding may have gone while the edit waited.
    WidgetTree* tree = WidgetTree::installed();
    // The binding is looked up again by view because `this` may be gone by the time the post runs.
    ViewWidget* b = tree ? tree->bindingFor(field.get()) : nullptr;
    // A binding made anew for the field starts with typedAhead_ at 0 and so does nothing here.
    // Three quick keystrokes raise the count to 3, and only the third edit, bringing it back to 0,
    // pushes kit's text into the entry.
    if (!b || b->typedAhead_ == 0) return;
    // Once kit has every edit, the entry shows kit's text: kit may have refused or changed one.
    if (--b->typedAhead_ == 0) b->syncFieldText();
  });
}

// Each ask of kit's to select the field's text is shown once, when the entry has the keyboard;
// one made in an editing that has ended is not shown in the next. A click places GTK's cursor
// until its button goes up: an ask made meanwhile is shown after the click, unless the press
// dragged a selection of the person's own.
void ViewWidget::showSelectAll(bool afterClick) {
  auto& tf = static_cast<TextField&>(*view_);
  // While the field is not editing, the shown count just follows kit's, so asks made then never
  // show in a later editing.
  if (!tf.isEditing()) {
    selectAllShown_ = tf.selectAllCount();
    return;
  }
  // Nothing happens mid-click, when the ask was already shown, or while the entry lacks the
  // keyboard; the ask then stays pending for a later call.
  if (clicking_ || tf.selectAllCount() == selectAllShown_ || !gtk_widget_has_focus(content_)) return;
  selectAllShown_ = tf.selectAllCount();
  // After a click, a selection already present (dragged by the person) stays; otherwise the whole
  // text, from 0 to the end (-1), is selected.
  if (!afterClick || !gtk_editable_get_selection_bounds(GTK_EDITABLE(content_), nullptr, nullptr))
    gtk_editable_select_region(GTK_EDITABLE(content_), 0, -1);
}

// The entry shows the field's text, its cursor kept while the field is edited. Only the text:
// kit's change report synced the rest.
void ViewWidget::syncFieldText() {
  auto& tf = static_cast<TextField&>(*view_);
  GtkEntry* e = GTK_ENTRY(content_);
  // Equal text returns at once, leaving cursor and selection untouched.
  if (std::strcmp(gtk_entry_get_text(e), tf.text().c_str()) == 0) return;
  // syncing_ is saved and restored rather than cleared, because this also runs inside syncContent,
  // which has already set it.
  const bool was = syncing_;
  syncing_ = true;
  const gint pos = gtk_editable_get_position(GTK_EDITABLE(e));
  gtk_entry_set_text(e, tf.text().c_str());
  // While editing, the cursor goes back to its old character offset, which GTK clamps to the new
  // text's length; otherwise it goes to the end (-1).
  gtk_editable_set_position(GTK_EDITABLE(e), tf.isEditing() ? pos : -1);
  syncing_ = was;
}

// ---------------------------------------------------------------- content

void ViewWidget::makeContent() {
  View& v = *view_;
  // The first class that matches in this chain decides kind_; a view matching none gets no content
  // widget and is drawn by paint() alone.
  if (auto* web = dynamic_cast<WebKitView*>(&v)) {
    kind_ = Kind::WebView;
    content_ = web->webWidget();
    // Borrowed: the destructor only detaches this widget, never destroys it.
    borrowedContent_ = true;
  } else if (auto* tf = dynamic_cast<TextField*>(&v)) {
    kind_ = Kind::TextField;
    content_ = gtk_entry_new();
    addClass(content_, "kit-control");
    // A field made first responder before it was on screen (a PIN screen asks
    // as it loads) takes the keyboard once it is shown.
    g_signal_connect_after(content_, "map", callback([](GtkWidget* entry, gpointer self) {
                             auto* b = static_cast<ViewWidget*>(self);
                             if (static_cast<TextField&>(*b->view_).isEditing() && !gtk_widget_has_focus(entry))
                               b->syncState();
                           }),
                           this);
    // GTK edits the entry itself and kit is told each edit afterwards, in order. While kit is
    // held up (a page script is being waited for) keys keep landing where the person sees the
    // cursor, and kit's text is pushed back only once it has caught up with every one of them.
    g_signal_connect_after(content_, "insert-text",
                           callback([](GtkEditable* e, const gchar* text, gint length, gint* position, gpointer self) {
                             auto* b = static_cast<ViewWidget*>(self);
                             // syncing_ is set while kit's own text is written into the entry, so
                             // those writes are not sent back to kit as edits.
                             if (b->syncing_) return;
                             // A negative length means the inserted text is NUL-terminated.
                             const std::string piece(text, length < 0 ? std::strlen(text) : size_t(length));
                             // In the after handler *position already points past the insertion,
                             // so the inserted character count is subtracted: inserting "ab" at
                             // character 3 leaves position 5, giving 3. The UTF-16 offset is
                             // measured in the new text, whose prefix before that point is
                             // unchanged.
                             const gint at = *position - static_cast<gint>(g_utf8_strlen(piece.c_str(), -1));
                             b->deliverFieldEdit({utf16At(gtk_entry_get_text(GTK_ENTRY(e)), at), 0}, piece);
                           }),
                           this);
    // The range is measured before GTK deletes, while the text still holds the characters; end -1
    // means to the end. Deleting characters 1 to 3 of "añbc" records the UTF-16 range {1, 2}.
    g_signal_connect(content_, "delete-text", callback([](GtkEditable* e, gint start, gint end, gpointer self) {
                       auto* b = static_cast<ViewWidget*>(self);
                       if (b->syncing_) return;
                       const char* text = gtk_entry_get_text(GTK_ENTRY(e));
                       if (end < 0) end = static_cast<gint>(g_utf8_strlen(text, -1));
                       const size_t from = utf16At(text, start), to = utf16At(text, end);
                       b->deletedRange_ = Range{from, to - from};
                     }),
                     this);
    g_signal_connect_after(content_, "delete-text", callback([](GtkEditable*, gint, gint, gpointer self) {
                             auto* b = static_cast<ViewWidget*>(self);
                             // Only a range recorded by the handler before it is sent, and it is
                             // cleared so the same deletion cannot be sent twice.
                             if (b->syncing_ || !b->deletedRange_) return;
                             const Range r = *b->deletedRange_;
                             b->deletedRange_.reset();
                             b->deliverFieldEdit(r, "");
                           }),
                           this);
    g_signal_connect(content_, "button-press-event",
                     callback([](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       // Only the primary button counts; showSelectAll waits while clicking_ is
                       // set.
                       if (e->button == GDK_BUTTON_PRIMARY) static_cast<ViewWidget*>(self)->clicking_ = true;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(content_, "button-release-event",
                     callback([](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       auto* b = static_cast<ViewWidget*>(self);
                       if (e->button != GDK_BUTTON_PRIMARY || !b->clicking_) return FALSE;
                       b->clicking_ = false;
                       // Once GTK has handled the release.
                       Ref<TextField> field(static_cast<TextField*>(b->view_.get()));
                       // Posted so that it runs after GTK has placed the cursor or selection for
                       // this release.
                       MainContextHost::post([field] {
                         WidgetTree* tree = WidgetTree::installed();
                         if (ViewWidget* now = tree ? tree->bindingFor(field.get()) : nullptr) now->showSelectAll(true);
                       });
                       return FALSE;
                     }),
                     this);
    g_signal_connect(content_, "activate", callback([](GtkEntry*, gpointer self) {
                       Ref<TextField> field(static_cast<TextField*>(&static_cast<ViewWidget*>(self)->view()));
                       // Return, arrow keys and the clear icon go through deliver: they run now,
                       // or queue in order behind earlier work while kit is suspended.
                       MainContextHost::deliver([field] { field->pressReturn(); });
                     }),
                     this);
    // Up and Down move through a list hanging from the field rather than the focus out of it.
    g_signal_connect(content_, "key-press-event", callback([](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
                       // Only modifiers in GTK's default mask count: Shift+Up or Ctrl+Up stays
                       // with GTK, while lock-key bits outside the mask do not stop the arrow.
                       const guint mods = key->state & gtk_accelerator_get_default_mod_mask();
                       int direction = 0;
                       if (key->keyval == GDK_KEY_Up || key->keyval == GDK_KEY_KP_Up) direction = -1;
                       if (key->keyval == GDK_KEY_Down || key->keyval == GDK_KEY_KP_Down) direction = 1;
                       if (!direction || mods) return FALSE;
                       Ref<TextField> field(static_cast<TextField*>(&static_cast<ViewWidget*>(self)->view()));
                       MainContextHost::deliver([field, direction] { field->pressArrowKey(direction); });
                       // TRUE keeps GTK from moving the focus out of the entry.
                       return TRUE;
                     }),
                     this);
    g_signal_connect(content_, "icon-press",
                     callback([](GtkEntry*, GtkEntryIconPosition, GdkEvent*, gpointer self) {
                       Ref<TextField> field(static_cast<TextField*>(&static_cast<ViewWidget*>(self)->view()));
                       MainContextHost::deliver([field] { field->tapClearButton(); });
                     }),
                     this);
    (void)tf;
  } else if (dynamic_cast<TextView*>(&v)) {
    kind_ = Kind::TextView;
    content_ = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(content_), GTK_WRAP_WORD_CHAR);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(content_)), "changed",
                     callback([](GtkTextBuffer* buffer, gpointer self) {
                       auto* b = static_cast<ViewWidget*>(self);
                       if (b->syncing_) return;
                       GtkTextIter s, e;
                       gtk_text_buffer_get_bounds(buffer, &s, &e);
                       gchar* text = gtk_text_buffer_get_text(buffer, &s, &e, FALSE);
                       // Each change hands kit the whole buffer text, which replaces kit's text
                       // over its full UTF-16 length only when the two differ.
                       std::string now(text);
                       g_free(text);
                       Ref<TextView> tv(static_cast<TextView*>(&b->view()));
                       MainContextHost::deliver([tv, now] {
                         if (tv->text() != now) tv->replaceText({0, utf16Length(tv->text())}, now);
                       });
                     }),
                     this);
  } else if (dynamic_cast<Switch*>(&v)) {
    kind_ = Kind::Switch;
    content_ = gtk_switch_new();
    // kit flips the switch from the touch; GTK must not flip it as well.
    g_object_set_data(G_OBJECT(content_), "kit-swallow-pointer", GINT_TO_POINTER(1));
  } else if (auto* sl = dynamic_cast<Slider*>(&v)) {
    kind_ = Kind::Slider;
    // Starts at 0..1 in steps of 0.001; syncContent sets the slider's real range straight after.
    content_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.001);
    gtk_scale_set_draw_value(GTK_SCALE(content_), FALSE);
    g_signal_connect(content_, "value-changed", callback([](GtkRange* range, gpointer self) {
                       auto* b = static_cast<ViewWidget*>(self);
                       // Changes made by syncContent's gtk_range_set_value are ignored through
                       // syncing_, so only the person's drags reach kit.
                       if (b->syncing_) return;
                       Ref<Slider> slider(static_cast<Slider*>(&b->view()));
                       const double value = gtk_range_get_value(range);
                       MainContextHost::deliver([slider, value] { slider->dragThumbTo(value); });
                     }),
                     this);
    (void)sl;
  } else if (dynamic_cast<Button*>(&v)) {
    kind_ = Kind::Button;
    content_ = gtk_button_new();
    addClass(content_, "kit-control");
    // Clicking the button leaves the keyboard focus where it was, in a field being typed in for
    // instance.
    gtk_widget_set_focus_on_click(content_, FALSE);
    // Image and title sit side by side 4 pixels apart; the label takes the spare width and
    // ellipsizes at its end.
    GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    image_ = gtk_image_new();
    label_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(inner), image_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(inner), label_, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(content_), inner);
    gtk_widget_show_all(inner);
  } else if (dynamic_cast<Label*>(&v)) {
    kind_ = Kind::Label;
    content_ = gtk_label_new("");
    gtk_label_set_yalign(GTK_LABEL(content_), 0.5f);
  } else if (dynamic_cast<ImageView*>(&v)) {
    kind_ = Kind::ImageView;
    content_ = gtk_drawing_area_new();
    g_signal_connect(content_, "draw", callback([](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                       auto* b = static_cast<ViewWidget*>(self);
                       auto& iv = static_cast<ImageView&>(b->view());
                       // Nothing is drawn without a current image, and the picture is clipped to
                       // the widget by paintImage.
                       if (Image* img = iv.currentImage()) {
                         const double width = gtk_widget_get_allocated_width(w);
                         const double height = gtk_widget_get_allocated_height(w);
                         // A turned picture (a dial's disc and what it carries) turns about its middle.
                         const double angle = turnOf(iv);
                         cairo_save(cr);
                         if (angle != 0) {
                           // Translate, rotate, translate back: the rotation pivots on the
                           // widget's middle rather than its top-left corner.
                           cairo_translate(cr, width / 2, height / 2);
                           cairo_rotate(cr, angle);
                           cairo_translate(cr, -width / 2, -height / 2);
                         }
                         paintImage(cr, *img, iv.contentMode(), width, height);
                         cairo_restore(cr);
                       }
                       return FALSE;
                     }),
                     this);
  } else if (dynamic_cast<ProgressView*>(&v)) {
    kind_ = Kind::Progress;
    content_ = gtk_progress_bar_new();
  } else if (dynamic_cast<ActivityIndicatorView*>(&v)) {
    kind_ = Kind::Activity;
    // A drawing area driven by setSpinning rather than the theme's spinner.
    content_ = spinnerWidget();
  } else if (dynamic_cast<Toolbar*>(&v) || dynamic_cast<NavigationBar*>(&v)) {
    // Bars get no content widget; their items are built into extras_ instead.
    kind_ = Kind::Bar;
  }
}

// ---------------------------------------------------------------- children

std::vector<View*> ViewWidget::wantedChildren() const {
  // Subviews in order, skipping alerts and sheets.
  std::vector<View*> out;
  for (const auto& s : view_->subviews()) {
    // Alerts and sheets are shown as dialogs.
    if (s->className() == "AlertView" || s->className() == "ActionSheet") continue;
    out.push_back(s.get());
  }
  if (kind_ == Kind::TextField) {
    auto& tf = static_cast<TextField&>(*view_);
    // A side view that already has a superview is bound under it; only one without is bound here,
    // so that it shows in the field.
    if (tf.leftView() && tf.leftView()->superview() == nullptr) out.push_back(tf.leftView());
    if (tf.rightView() && tf.rightView()->superview() == nullptr) out.push_back(tf.rightView());
  }
  return out;
}

Rect ViewWidget::childRect(const View& child) const {
  const Rect b = view_->bounds();
  // A field's side views are centred vertically and pinned to the left or right edge: a 24 by 20
  // right view in a 200 by 31 field lands at (176, 5.5).
  if (kind_ == Kind::TextField && child.superview() != view_.get()) {
    auto& tf = static_cast<TextField&>(*view_);
    const Size s = child.frame().size;
    const double y = (b.height() - s.height) / 2;
    if (&child == tf.leftView()) return {0, y, s.width, s.height};
    return {b.width() - s.width, y, s.width, s.height};
  }
  // A turned view keeps its own size about its centre (not the box around
  // it); inside a turned view, the centre turns with it.
  const AffineTransform& own = child.transform();
  const AffineTransform& mine = view_->transform();
  if (own.isIdentity() && mine.isIdentity()) {
    const Rect f = child.frame();
    // Untransformed, the child's frame is shifted by this view's bounds origin: with origin y 100,
    // a child at frame y 150 is placed at 50.
    return {f.x() - b.x(), f.y() - b.y(), f.width(), f.height()};
  }
  // With a transform, the child's unturned bounds size is centred on its centre; the picture is
  // turned when drawn, not by resizing the box.
  const Size size = child.bounds().size;
  Point c{child.center().x - b.x(), child.center().y - b.y()};
  if (!mine.isIdentity()) {
    // When this view is turned, the child's centre is carried round this view's middle by this
    // view's transform before the rect is built.
    const Point mid{b.width() / 2, b.height() / 2};
    const Point turned = mine.apply(Point{c.x - mid.x, c.y - mid.y});
    c = {mid.x + turned.x, mid.y + turned.y};
  }
  return {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height};
}

void ViewWidget::placeChild(ViewWidget& child) {
  if (dynamic_cast<PopoverView*>(&child.view()) && dynamic_cast<Window*>(view_.get())) {
    placeInPopover(child);
    return;
  }
  const Rect r = childRect(child.view());
  // Width and height come from the rounded edges rather than the rounded size, so neighbours that
  // share an edge meet: x 10.4, width 10.4 gives x 10, right edge 21, width 11.
  const int x = px(r.x()), y = px(r.y());
  const int w = px(r.maxX()) - x, h = px(r.maxY()) - y;
  ViewBox::place(box_, child.box_, x, y, w, h);
  // Visibility depends on frame size, so it is rechecked on every placement.
  child.syncVisibility();
}

void ViewWidget::placeInPopover(ViewWidget& child) {
  auto& panel = static_cast<PopoverView&>(child.view());
  PopoverController* controller = panel.popoverController();
  const Rect f = panel.frame();
  // The panel is sized, not positioned: GTK places the popover at the anchor, and a zero frame
  // still asks for 1 by 1 pixels.
  gtk_widget_set_size_request(child.box_, std::max(px(f.width()), 1), std::max(px(f.height()), 1));
  if (!child.popover_) {
    // Made once per panel and kept in child.popover_, attached to this window's box; the panel's
    // box goes inside it.
    child.popover_ = gtk_popover_new(box_);
    gtk_widget_add_events(child.popover_, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    gtk_popover_set_modal(GTK_POPOVER(child.popover_), TRUE);
    gtk_container_add(GTK_CONTAINER(child.popover_), child.box_);
    g_signal_connect(child.popover_, "closed", callback([](GtkPopover* p, gpointer self) {
                       // Closed with the window it points into (taken down behind the
                       // passcode lock, say), or by GTK's first focus of a window it shows:
                       // no one's answer; it shows again with the window.
                       auto* b = static_cast<ViewWidget*>(self);
                       if (GtkWidget* at = gtk_popover_get_relative_to(p);
                           !at || !gtk_widget_is_visible(at) || b->tree_.showingWindow())
                         return;
                       Ref<View> panelView(&b->view());
                       GtkWidget* pw = GTK_WIDGET(p);
                       // The popover is referenced so it outlives the wait for the delivered call,
                       // which drops the reference at its end.
                       g_object_ref(pw);
                       MainContextHost::deliver([panelView, pw] {
                         auto* pv = static_cast<PopoverView*>(panelView.get());
                         // Only a popover kit still counts as visible is dismissed through
                         // tapOutside, as a tap outside it would be.
                         if (PopoverController* c = pv->popoverController(); c && c->isPopoverVisible()) {
                           Ref<PopoverController> keep(c);
                           c->tapOutside(nullptr);
                           // If kit keeps the popover after tapOutside and its box is still
                           // inside, GTK's closed popover is shown again.
                           if (c->isPopoverVisible() && gtk_widget_get_parent(gtk_bin_get_child(GTK_BIN(pw))))
                             gtk_widget_show(pw);
                         }
                         g_object_unref(pw);
                       });
                     }),
                     &child);
  }
  if (controller) {
    const Rect a = controller->anchorRect();
    // The anchor rect is at least 1 by 1 pixels.
    GdkRectangle rect{px(a.x()), px(a.y()), std::max(px(a.width()), 1), std::max(px(a.height()), 1)};
    gtk_popover_set_pointing_to(GTK_POPOVER(child.popover_), &rect);
    GtkPositionType pos = GTK_POS_BOTTOM;
    // Kit names the way the arrow points, GTK the side the popover sits on: an arrow pointing down
    // puts the popover above its anchor; any other direction not listed puts it below.
    switch (controller->popoverArrowDirection()) {
      case PopoverArrowDown: pos = GTK_POS_TOP; break;
      case PopoverArrowLeft: pos = GTK_POS_RIGHT; break;
      case PopoverArrowRight: pos = GTK_POS_LEFT; break;
      default: break;
    }
    gtk_popover_set_position(GTK_POPOVER(child.popover_), pos);
  }
  // A popover that leaves views touchable (a suggestion list under the field
  // being typed in) must not take the keyboard from them.
  const bool passthrough = controller && !controller->passthroughViews().empty();
  // The modal setting is refreshed on every placement, since the controller's passthrough views
  // may change.
  gtk_popover_set_modal(GTK_POPOVER(child.popover_), passthrough ? FALSE : TRUE);
  gtk_widget_show(child.box_);
  // Shown only while the panel is not hidden and the popover is not yet visible, so repeated
  // placements never re-show it.
  if (!panel.isHidden() && !gtk_widget_get_visible(child.popover_)) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(box_);
    // The focused widget is noted before showing, so that a passthrough popover can hand the
    // keyboard back to it.
    GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
    // Shown at once: GTK's fade and slide in can stop part way on a busy
    // main loop, leaving the popover see-through and off its place.
    gtk_widget_show(child.popover_);
    if (passthrough && focus) {
      // An entry gets the focus back without its text being selected, so typing goes on where it
      // was.
      if (GTK_IS_ENTRY(focus))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(focus));
      else
        gtk_widget_grab_focus(focus);
    }
  }
}

// ---------------------------------------------------------------- syncing

void ViewWidget::changed(ViewChange change) {
  switch (change) {
    case ViewChange::Frame:
      syncFrame();
      break;
    case ViewChange::Hidden:
      syncVisibility();
      break;
    case ViewChange::Alpha:
      // Alpha goes straight to the box's opacity, clamped to 0..1; no other sync is needed.
      gtk_widget_set_opacity(box_, std::clamp(view_->alpha(), 0.0, 1.0));
      break;
    case ViewChange::BackgroundColor:
    case ViewChange::Layer:
    case ViewChange::Appearance:
      syncAppearance();
      break;
    case ViewChange::Content:
      syncContent();
      break;
    case ViewChange::State:
      syncState();
      break;
    default:
      break;
  }
}

void ViewWidget::syncAll() {
  // Every aspect is brought over as at construction; the frame is placed last, after content and
  // state are set.
  gtk_widget_set_opacity(box_, std::clamp(view_->alpha(), 0.0, 1.0));
  syncAppearance();
  syncContent();
  syncState();
  syncFrame();
}

// A label of any number of lines that truncates shows as many as its frame
// holds: GTK would cut it to one line a paragraph.
void ViewWidget::syncLabelLines() {
  auto& l = static_cast<Label&>(*view_);
  // A positive count goes to GTK as is; 0 means no limit (-1) unless the label ellipsizes, when
  // the frame's fit decides.
  int lines = l.numberOfLines() > 0 ? l.numberOfLines() : -1;
  if (lines < 0 && gtk_label_get_ellipsize(GTK_LABEL(content_)) != PANGO_ELLIPSIZE_NONE)
    lines = linesThatFit(l.font(), l.bounds().height());
  // The line count is set only when it differs from GTK's.
  if (gtk_label_get_lines(GTK_LABEL(content_)) != lines) gtk_label_set_lines(GTK_LABEL(content_), lines);
}

// A button's title of more than one line wraps as a label would (with no
// limit, as many lines as the button is high for).
void ViewWidget::syncTitleLines() {
  if (!label_) return;
  const Label& t = *static_cast<Button&>(*view_).titleLabel();
  // A title with numberOfLines 0 takes as many lines as fit the button's height.
  const int lines = t.numberOfLines() > 0 ? t.numberOfLines() : linesThatFit(t.font(), view_->bounds().height());
  // Returns when both the line count and wrapping already match; wrapping is on for any count but
  // 1, including -1.
  if (gtk_label_get_lines(GTK_LABEL(label_)) == lines && gtk_label_get_line_wrap(GTK_LABEL(label_)) == (lines != 1))
    return;
  gtk_label_set_line_wrap(GTK_LABEL(label_), lines != 1);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_lines(GTK_LABEL(label_), lines);
}

void ViewWidget::syncFrame() {
  // Line counts first, since they depend on the bounds height that this frame change may have
  // altered.
  if (kind_ == Kind::Label) syncLabelLines();
  if (kind_ == Kind::Button) syncTitleLines();
  if (parent_) parent_->placeChild(*this);
  const Rect b = view_->bounds();
  // Content and bar extras always cover the whole bounds.
  if (content_) ViewBox::place(box_, content_, 0, 0, px(b.width()), px(b.height()));
  if (extras_) {
    ViewBox::place(box_, extras_, 0, 0, px(b.width()), px(b.height()));
    syncBarItems();
  }
  // Children are re-placed because their rects depend on this view's bounds origin and transform.
  for (auto& c : children_) placeChild(*c);
  // A shadow is drawn by the parent's paintSubviewShadows, so the parent redraws when this view
  // moves.
  if (parent_ && castsShadow_) gtk_widget_queue_draw(parent_->box_);  // the shadow moves along
  // Redrawn both while turned and on the change back to no transform, so the last turned picture
  // does not stay.
  if (!view_->transform().isIdentity() || turned_) gtk_widget_queue_draw(box_);  // turned pictures redraw
  // turned_ remembers this call's state for the next frame change.
  turned_ = !view_->transform().isIdentity();
}

void ViewWidget::syncVisibility() {
  const Size s = view_->frame().size;
  // A popover panel stays visible whatever its frame; any other view needs positive width and
  // height, so a zero-width view is hidden.
  const bool visible = !view_->isHidden() && (popover_ || (s.width > 0 && s.height > 0));
  gtk_widget_set_visible(box_, visible);
  if (parent_ && castsShadow_) gtk_widget_queue_draw(parent_->box_);
  if (popover_ && !visible) gtk_widget_hide(popover_);
}

void ViewWidget::syncAppearance() {
  // Scroll views show only their visible part; a bar cuts off items it has no room for.
  ViewBox::setClips(box_, view_->clipsToBounds() || view_->layer()->masksToBounds() || kind_ == Kind::Bar ||
                              dynamic_cast<ScrollView*>(view_.get()) != nullptr);
  gtk_widget_queue_draw(box_);
  // castsShadow_ holds the previous state, so the parent redraws also when a shadow is taken away.
  const bool casts = view_->layer()->shadowOpacity() > 0;
  if (parent_ && (casts || castsShadow_)) gtk_widget_queue_draw(parent_->box_);
  castsShadow_ = casts;
  if (kind_ == Kind::Label) syncTextShadow();
  if (kind_ == Kind::TextField) {
    auto& tf = static_cast<TextField&>(*view_);
    // A field with no border, or with a background image that paint() draws, shows as a bare entry
    // without GTK's frame.
    const bool bare = tf.borderStyle() == TextField::BorderStyle::None || tf.background();
    setClass(content_, "kit-borderless", bare);
    gtk_entry_set_has_frame(GTK_ENTRY(content_), !bare);
  }
}

void ViewWidget::syncContent() {
  // syncing_ is held for the whole run, so signals set off by these writes (changed,
  // value-changed, insert-text) are not reported to kit; it is cleared at the end.
  syncing_ = true;
  View& v = *view_;
  switch (kind_) {
    case Kind::Label: {
      auto& l = static_cast<Label&>(v);
      GtkLabel* gl = GTK_LABEL(content_);
      // The label's text is replaced only when it differs.
      if (std::strcmp(gtk_label_get_text(gl), l.text().c_str()) != 0) gtk_label_set_text(gl, l.text().c_str());
      // The highlighted colour is used only while highlighted and when one is set.
      Color color = l.isHighlighted() && l.highlightedTextColor() ? *l.highlightedTextColor() : l.textColor();
      // Disabled text keeps its colour at 45% of its alpha: 1.0 becomes 0.45.
      if (!l.isEnabled()) color = color.withAlpha(color.alpha * kDisabledAlpha);
      PangoAttrList* attrs = textAttributes(l.font().withSize(l.effectiveFontSize()), color);
      gtk_label_set_attributes(gl, attrs);
      pango_attr_list_unref(attrs);
      gtk_label_set_xalign(gl, xalign(l.textAlignment()));
      gtk_label_set_justify(gl, l.textAlignment() == TextAlignment::Center  ? GTK_JUSTIFY_CENTER
                                : l.textAlignment() == TextAlignment::Right ? GTK_JUSTIFY_RIGHT
                                                                            : GTK_JUSTIFY_LEFT);
      PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
      switch (l.lineBreakMode()) {
        case LineBreakMode::HeadTruncation: ellipsize = PANGO_ELLIPSIZE_START; break;
        case LineBreakMode::TailTruncation: ellipsize = PANGO_ELLIPSIZE_END; break;
        case LineBreakMode::MiddleTruncation: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
        default: break;
      }
      // Exactly one line means single-line mode without wrapping; any other count wraps by word
      // then character, or by character for CharacterWrap.
      const bool single = l.numberOfLines() == 1;
      gtk_label_set_single_line_mode(gl, single);
      gtk_label_set_line_wrap(gl, !single);
      gtk_label_set_line_wrap_mode(gl, l.lineBreakMode() == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR
                                                                                          : PANGO_WRAP_WORD_CHAR);
      gtk_label_set_ellipsize(gl, ellipsize);
      syncLabelLines();
      break;
    }
    case Kind::Button: {
      auto& b = static_cast<Button&>(v);
      setClass(content_, "kit-custom", b.buttonType() == Button::Type::Custom);
      // The button's own image widget is reused and hidden when there is no image.
      imageWidget(b.currentImage(), image_);
      const std::string title = b.currentTitle();
      gtk_label_set_text(GTK_LABEL(label_), title.c_str());
      gtk_widget_set_visible(label_, !title.empty());
      // With no title colour set, custom buttons fall back to white, others to blue.
      Color fallback = b.buttonType() == Button::Type::Custom ? Color::whiteColor() : Color::rgba(0.2, 0.31, 0.52);
      PangoAttrList* attrs = textAttributes(b.titleLabel()->font(), b.currentTitleColor().value_or(fallback));
      gtk_label_set_attributes(GTK_LABEL(label_), attrs);
      pango_attr_list_unref(attrs);
      syncTitleLines();
      GtkWidget* inner = gtk_bin_get_child(GTK_BIN(content_));
      // The explicit title colour would hide the theme's disabled look.
      gtk_widget_set_opacity(inner, dimmedWhenDisabled(b) ? kDisabledAlpha : 1.0);
      GtkAlign h = GTK_ALIGN_CENTER, vAlign = GTK_ALIGN_CENTER;
      switch (b.contentHorizontalAlignment()) {
        case Control::ContentHorizontalAlignment::Left: h = GTK_ALIGN_START; break;
        case Control::ContentHorizontalAlignment::Right: h = GTK_ALIGN_END; break;
        case Control::ContentHorizontalAlignment::Fill: h = GTK_ALIGN_FILL; break;
        default: break;
      }
      switch (b.contentVerticalAlignment()) {
        case Control::ContentVerticalAlignment::Top: vAlign = GTK_ALIGN_START; break;
        case Control::ContentVerticalAlignment::Bottom: vAlign = GTK_ALIGN_END; break;
        case Control::ContentVerticalAlignment::Fill: vAlign = GTK_ALIGN_FILL; break;
        default: break;
      }
      gtk_widget_set_halign(inner, h);
      gtk_widget_set_valign(inner, vAlign);
      const EdgeInsets& in = b.contentEdgeInsets();
      // Negative insets become 0.
      gtk_widget_set_margin_top(inner, std::max(0, px(in.top)));
      gtk_widget_set_margin_bottom(inner, std::max(0, px(in.bottom)));
      gtk_widget_set_margin_start(inner, std::max(0, px(in.left)));
      gtk_widget_set_margin_end(inner, std::max(0, px(in.right)));
      gtk_widget_queue_draw(box_);
      break;
    }
    case Kind::TextField: {
      auto& tf = static_cast<TextField&>(v);
      GtkEntry* e = GTK_ENTRY(content_);
      // Edits kit has not taken yet are already in the entry; kit's text follows once it has.
      if (typedAhead_ == 0) syncFieldText();
      gtk_entry_set_placeholder_text(e, tf.placeholder().c_str());
      PangoAttrList* attrs = textAttributes(tf.font(), tf.textColor());
      gtk_entry_set_attributes(e, attrs);
      pango_attr_list_unref(attrs);
      gtk_entry_set_alignment(e, xalign(tf.textAlignment()));
      gtk_entry_set_visibility(e, !tf.isSecureTextEntry());
      gtk_entry_set_icon_from_icon_name(e, GTK_ENTRY_ICON_SECONDARY,
                                        tf.isClearButtonVisible() ? "edit-clear-symbolic" : nullptr);
      // The side views take room from the text.
      const int left = tf.leftView() ? px(tf.leftView()->frame().width()) : 0;
      const int right = tf.rightView() ? px(tf.rightView()->frame().width()) : 0;
      gtk_widget_set_margin_start(content_, left);
      gtk_widget_set_margin_end(content_, right);
      // Border style and background may have changed with the content, so the appearance is
      // brought over again.
      syncAppearance();
      // The side views decide wantedChildren, so the tree reconciles this binding's children after
      // them.
      tree_.reconcile(*this);
      break;
    }
    case Kind::TextView: {
      auto& tv = static_cast<TextView&>(v);
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(content_));
      GtkTextIter s, e;
      gtk_text_buffer_get_bounds(buffer, &s, &e);
      gchar* now = gtk_text_buffer_get_text(buffer, &s, &e, FALSE);
      // The buffer is replaced only when its text differs; the "changed" signal that follows is
      // ignored through syncing_.
      if (tv.text() != now) gtk_text_buffer_set_text(buffer, tv.text().c_str(), -1);
      g_free(now);
      gtk_text_view_set_editable(GTK_TEXT_VIEW(content_), tv.isEditable());
      gtk_text_view_set_justification(GTK_TEXT_VIEW(content_), tv.textAlignment() == TextAlignment::Center ? GTK_JUSTIFY_CENTER
                                                               : tv.textAlignment() == TextAlignment::Right ? GTK_JUSTIFY_RIGHT
                                                                                                            : GTK_JUSTIFY_LEFT);
      // One tag named "kit" carries font and colour; it is made once per buffer and applied again
      // to the whole text each time, since new text carries no tags.
      GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "kit");
      if (!tag) tag = gtk_text_buffer_create_tag(buffer, "kit", nullptr);
      PangoFontDescription* d = PangoText::describe(tv.font());
      GdkRGBA rgba{tv.textColor().red, tv.textColor().green, tv.textColor().blue, tv.textColor().alpha};
      g_object_set(tag, "font-desc", d, "foreground-rgba", &rgba, nullptr);
      pango_font_description_free(d);
      gtk_text_buffer_get_bounds(buffer, &s, &e);
      gtk_text_buffer_apply_tag(buffer, tag, &s, &e);
      break;
    }
    case Kind::ImageView:
      gtk_widget_queue_draw(content_);
      break;
    case Kind::Switch:
      gtk_switch_set_active(GTK_SWITCH(content_), static_cast<Switch&>(v).isOn());
      break;
    case Kind::Slider: {
      auto& s = static_cast<Slider&>(v);
      // When max is not above min, max becomes min + 1e-9: a slider from 5 to 5 gets
      // 5..5.000000001.
      gtk_range_set_range(GTK_RANGE(content_), s.minimumValue(),
                          s.maximumValue() > s.minimumValue() ? s.maximumValue() : s.minimumValue() + 1e-9);
      gtk_range_set_value(GTK_RANGE(content_), s.value());
      break;
    }
    case Kind::Progress:
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(content_), static_cast<ProgressView&>(v).progress());
      break;
    case Kind::Activity:
      setSpinning(content_, static_cast<ActivityIndicatorView&>(v).isAnimating());
      break;
    case Kind::Bar:
      syncBarItems();
      break;
    default:
      break;
  }
  gtk_widget_queue_draw(box_);
  syncing_ = false;
}

void ViewWidget::syncState() {
  // A cell's editing control and marks follow its editing state.
  if (dynamic_cast<TableViewCell*>(view_.get())) gtk_widget_queue_draw(box_);
  // An activity indicator reports starting and stopping as a state change.
  if (kind_ == Kind::Activity) {
    // The indicator's spinning lives in syncContent, so a state change just reruns it.
    syncContent();
    return;
  }
  auto* control = dynamic_cast<Control*>(view_.get());
  if (!control || !content_) return;
  syncing_ = true;
  // Sensitivity follows enabled here; a text field overrides it below.
  gtk_widget_set_sensitive(content_, control->isEnabled());
  if (kind_ == Kind::Button) {
    GtkStateFlags flags = gtk_widget_get_state_flags(content_);
    // Highlighted shows GTK's pressed look through the ACTIVE flag, which is unset only when
    // present.
    if (control->isHighlighted())
      gtk_widget_set_state_flags(content_, GTK_STATE_FLAG_ACTIVE, FALSE);
    else if (flags & GTK_STATE_FLAG_ACTIVE)
      gtk_widget_unset_state_flags(content_, GTK_STATE_FLAG_ACTIVE);
    if (control->isSelected())
      gtk_widget_set_state_flags(content_, GTK_STATE_FLAG_CHECKED, FALSE);
    else
      gtk_widget_unset_state_flags(content_, GTK_STATE_FLAG_CHECKED);
    // Cleared before syncContent, which sets and clears syncing_ itself.
    syncing_ = false;
    syncContent();  // the title, image and colour follow the state
    return;
  }
  if (kind_ == Kind::TextField) {
    auto& tf = static_cast<TextField&>(*view_);
    GtkWidget* top = gtk_widget_get_toplevel(content_);
    // Focus is grabbed only when the entry is mapped; an unmapped field takes it from its map
    // handler once shown.
    if (tf.isEditing() && !gtk_widget_has_focus(content_) && gtk_widget_get_mapped(content_)) {
      gtk_widget_grab_focus(content_);
      // The cursor goes to the end of the text.
      gtk_editable_set_position(GTK_EDITABLE(content_), -1);
    } else if (!tf.isEditing() && gtk_widget_has_focus(content_) && GTK_IS_WINDOW(top)) {
      // Clearing the window's focus takes the keyboard away from an entry kit no longer edits.
      gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    }
    showSelectAll(false);
    gtk_widget_set_sensitive(content_, TRUE);  // a disabled field still shows its text plainly
    // A disabled field shows as usual but cannot be edited.
    gtk_editable_set_editable(GTK_EDITABLE(content_), control->isEnabled());
  }
  syncing_ = false;
}

void ViewWidget::syncBarItems() {
  // Everything is rebuilt each time: all widgets in extras_ are destroyed, and their tap holders
  // freed by the closures' destroy notify.
  GList* old = gtk_container_get_children(GTK_CONTAINER(extras_));
  for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);

  std::vector<Ref<BarButtonItem>> items;
  std::string title;
  BarStyle style = BarStyle::Default;
  if (auto* tb = dynamic_cast<Toolbar*>(view_.get())) {
    items = tb->items();
    style = tb->barStyle();
  } else if (auto* nb = dynamic_cast<NavigationBar*>(view_.get())) {
    style = nb->barStyle();
    // Buttons follow this order: the back button, then the top item's left items, then its right
    // ones.
    if (nb->backButton()) items.emplace_back(nb->backButton());
    if (NavigationItem* top = nb->topItem()) {
      for (auto& i : top->leftBarButtonItems()) items.push_back(i);
      for (auto& i : top->rightBarButtonItems()) items.push_back(i);
      // A title view replaces the text title, so no title label is made then.
      if (!top->titleView()) title = top->title();
    }
  }
  const Rect b = view_->bounds();
  const Color text = style == BarStyle::Default ? Color::blackColor() : Color::whiteColor();
  if (!title.empty()) {
    GtkWidget* l = gtk_label_new(title.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    PangoAttrList* attrs = textAttributes(Font::boldSystemFont(20), Color::whiteColor());
    gtk_label_set_attributes(GTK_LABEL(l), attrs);
    // A separate layout with the same attributes measures the title's natural width.
    PangoLayout* measure = gtk_widget_create_pango_layout(l, title.c_str());
    pango_layout_set_attributes(measure, attrs);
    int natural = 0;
    pango_layout_get_pixel_size(measure, &natural, nullptr);
    g_object_unref(measure);
    pango_attr_list_unref(attrs);
    // The title keeps clear of the items beside it: centred in the bar while
    // it fits between them, else centred in the room they leave.
    const int width = px(b.width()), gap = 6;
    int left = gap, right = width - gap;
    for (auto& item : items) {
      // Spaces, items belonging to another bar and items of zero width take no room from the
      // title.
      if (item->isSpace() || item->bar() != view_.get()) continue;
      const Rect f = item->frameInBar();
      if (f.width() <= 0) continue;
      if (f.midX() < b.width() / 2)
        left = std::max(left, px(f.maxX()) + gap);
      else
        right = std::min(right, px(f.x()) - gap);
    }
    // In a 320-wide bar with a back button spanning 0 to 70 and an item spanning 270 to 320, left
    // is 76 and right 264, so inset is 76. A title 150 wide fits in 168 and is centred at 76; a
    // 200-wide one gets the 188 between the items.
    const int inset = std::max(left, width - right);
    if (natural > width - 2 * inset) {
      gtk_widget_set_size_request(l, std::max(right - left, 1), px(b.height()));
      gtk_fixed_put(GTK_FIXED(extras_), l, left, 0);
    } else {
      gtk_widget_set_size_request(l, std::max(width - 2 * inset, 1), px(b.height()));
      gtk_fixed_put(GTK_FIXED(extras_), l, inset, 0);
    }
    gtk_widget_show(l);
  }
  for (auto& item : items) {
    // Items with a custom view get no button here, nor do spaces or items of another bar.
    if (item->isSpace() || item->customView() || item->bar() != view_.get()) continue;
    const Rect f = item->frameInBar();
    if (f.width() <= 0 || f.height() <= 0) continue;
    GtkWidget* button = gtk_button_new();
    addClass(button, "kit-bar-item");
    gtk_widget_set_focus_on_click(button, FALSE);
    // A pictured item's title is its tooltip; a titled one shows it already
    // (and a tooltip would outlive the screen presented over it).
    const bool pictured = item->image() && item->image()->hasPixels();
    if (pictured) {
      gtk_container_add(GTK_CONTAINER(button), imageWidget(item->image(), nullptr));
    } else if (item->isSystemItem() && *systemIcon(item->systemItem()) && item->title().empty()) {
      // A narrow item takes the smaller icon, so that the button keeps to its frame.
      gtk_container_add(GTK_CONTAINER(button),
                        gtk_image_new_from_icon_name(systemIcon(item->systemItem()), f.width() < 36
                                                                                         ? GTK_ICON_SIZE_SMALL_TOOLBAR
                                                                                         : GTK_ICON_SIZE_LARGE_TOOLBAR));
    } else {
      std::string t = item->title();
      if (t.empty() && item->isSystemItem()) t = systemTitle(item->systemItem());
      GtkWidget* l = gtk_label_new(t.c_str());
      gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);  // kept to the item's frame
      // Dark bars mark the button with a class so the theme can give white titles a dark face.
      if (style != BarStyle::Default) addClass(button, "kit-dark");  // white titles need a dark face
      PangoAttrList* attrs = textAttributes(Font::boldSystemFont(12), text);
      gtk_label_set_attributes(GTK_LABEL(l), attrs);
      pango_attr_list_unref(attrs);
      gtk_container_add(GTK_CONTAINER(button), l);
    }
    gtk_widget_set_sensitive(button, item->isEnabled());
    // Titles carry the bar's colour, which the theme's disabled look would not change.
    gtk_widget_set_opacity(gtk_bin_get_child(GTK_BIN(button)), item->isEnabled() ? 1.0 : kDisabledAlpha);
    // Only a pictured item with a title gets a tooltip.
    gtk_widget_set_tooltip_text(button, !pictured || item->title().empty() ? nullptr : item->title().c_str());
    // The back button is the bar's own: its tap pops rather than runs an action.
    struct Tap {
      Ref<BarButtonItem> item;
      Ref<NavigationBar> backOf;
    };
    auto* nb = dynamic_cast<NavigationBar*>(view_.get());
    // The holder keeps Refs to the item and, for the back button only, the bar; the closure's
    // destroy notify deletes it with the button.
    auto* holder = new Tap{item, nb && nb->backButton() == item.get() ? Ref<NavigationBar>(nb) : nullptr};
    g_signal_connect_data(
        button, "clicked", callback([](GtkButton*, gpointer data) {
          // Copied out of the holder because syncBarItems may destroy the button, and the holder
          // with it, before the delivered tap runs.
          Tap tap = *static_cast<Tap*>(data);
          MainContextHost::deliver([tap] {
            if (tap.backOf)
              tap.backOf->tapBackButton();
            else
              tap.item->perform();
          });
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<Tap*>(data); }, GConnectFlags(0));
    // Sized to the item's frame and placed relative to the bar's bounds origin.
    gtk_widget_set_size_request(button, px(f.width()), px(f.height()));
    gtk_fixed_put(GTK_FIXED(extras_), button, px(f.x() - b.x()), px(f.y() - b.y()));
    gtk_widget_show_all(button);
  }
}

// ---------------------------------------------------------------- painting

void ViewWidget::paint(cairo_t* cr, int width, int height) {
  View& v = *view_;
  Layer* layer = v.layer();
  // Order of painting: bar gradient, black for a bare window, rounded background, clip to the
  // corners, sublayers, background image, cell selection and marks, border, then subview shadows;
  // child boxes are drawn by GTK over all of it.
  const double radius = layer->cornerRadius();
  if (kind_ == Kind::Bar) {
    if (auto* tb = dynamic_cast<Toolbar*>(&v))
      paintBar(cr, width, height, tb->barStyle(), tb->tintColor());
    else if (auto* nb = dynamic_cast<NavigationBar*>(&v))
      paintBar(cr, width, height, nb->barStyle(), nb->tintColor());
  }
  // A window shows black where no view covers it (the status bar's strip).
  if (dynamic_cast<Window*>(&v) && !v.backgroundColor()) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  // Only a background with positive alpha is filled, with the layer's corner radius.
  if (const auto& bg = v.backgroundColor(); bg && bg->alpha > 0) {
    roundedRect(cr, 0, 0, width, height, radius);
    setSource(cr, *bg);
    cairo_fill(cr);
  }
  // The clip comes after the background so that everything painted later stays within the rounded
  // corners.
  if (radius > 0) {
    roundedRect(cr, 0, 0, width, height, radius);
    cairo_clip(cr);
  }
  const Point origin = v.bounds().origin;
  for (const auto& sub : layer->sublayers()) {
    if (sub->isHidden() || sub->opacity() <= 0) continue;
    const Rect f = sub->frame();
    // Sublayer frames are in bounds coordinates and shifted by the bounds origin.
    const double x = f.x() - origin.x, y = f.y() - origin.y;
    if (auto* g = dynamic_cast<GradientLayer*>(sub.get()); g && !g->colors().empty()) {
      cairo_pattern_t* p = cairo_pattern_create_linear(x + g->startPoint().x * f.width(), y + g->startPoint().y * f.height(),
                                                       x + g->endPoint().x * f.width(), y + g->endPoint().y * f.height());
      const auto& colors = g->colors();
      for (size_t i = 0; i < colors.size(); ++i) {
        // A stop takes its location when given, else colours are spread evenly: three colours
        // without locations sit at 0, 0.5 and 1, a single one at 0.
        double at = i < g->locations().size() ? g->locations()[i]
                    : colors.size() > 1        ? double(i) / double(colors.size() - 1)
                                               : 0;
        cairo_pattern_add_color_stop_rgba(p, at, colors[i].red, colors[i].green, colors[i].blue,
                                          colors[i].alpha * sub->opacity());
      }
      roundedRect(cr, x, y, f.width(), f.height(), sub->cornerRadius());
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    } else if (sub->backgroundColor()) {
      roundedRect(cr, x, y, f.width(), f.height(), sub->cornerRadius());
      setSource(cr, *sub->backgroundColor(), sub->opacity());
      cairo_fill(cr);
    }
    if (sub->borderWidth() > 0 && sub->borderColor()) {
      roundedRect(cr, x, y, f.width(), f.height(), sub->cornerRadius());
      setSource(cr, *sub->borderColor(), sub->opacity());
      cairo_set_line_width(cr, sub->borderWidth());
      cairo_stroke(cr);
    }
  }
  Image* background = nullptr;
  bool dimmed = false;
  if (auto* b = dynamic_cast<Button*>(&v)) {
    background = b->currentBackgroundImage();
    // The background image is dimmed only for a dimmed button whose disabled background image is
    // its normal one.
    dimmed = dimmedWhenDisabled(*b) && b->backgroundImageForState(Control::Disabled) ==
                                           b->backgroundImageForState(Control::Normal);
  }
  if (auto* tf = dynamic_cast<TextField*>(&v)) background = tf->background();
  if (background && dimmed) {
    // Drawn to a group and painted at 45% as a whole, so overlapping pixels of the image dim
    // evenly.
    cairo_push_group(cr);
    paintImage(cr, *background, View::ContentMode::ScaleToFill, width, height);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, kDisabledAlpha);
  } else if (background) {
    paintImage(cr, *background, View::ContentMode::ScaleToFill, width, height);
  }
  if (auto* cell = dynamic_cast<TableViewCell*>(&v)) {
    cairo_save(cr);
    // A chosen row shows it (a row walked to with the arrow keys has no finger on it), in a tint
    // light enough for the row's dark text.
    if ((cell->isSelected() || cell->isHighlighted()) && !cell->selectedBackgroundView() &&
        cell->selectionStyle() != TableViewCell::SelectionStyle::None) {
      // Gray style uses a light gray, others a light blue; a cell with its own selected background
      // view gets neither.
      setSource(cr, cell->selectionStyle() == TableViewCell::SelectionStyle::Gray ? Color::rgba(0.85, 0.85, 0.85)
                                                                                   : Color::rgba(0.78, 0.87, 0.98));
      cairo_rectangle(cr, 0, 0, width, height);
      cairo_fill(cr);
    }
    paintCellMarks(cr, *cell, height);
    // save and restore keep the marks' line settings from the border stroke after them.
    cairo_restore(cr);
  }
  if (layer->borderWidth() > 0 && layer->borderColor()) {
    const double bw = layer->borderWidth();
    // The border path is inset by half its width so the stroke stays inside the box: width 2 and
    // radius 8 give a path at (1, 1) with radius 7.
    roundedRect(cr, bw / 2, bw / 2, width - bw, height - bw, std::max(0.0, radius - bw / 2));
    setSource(cr, *layer->borderColor());
    cairo_set_line_width(cr, bw);
    cairo_stroke(cr);
  }
  paintSubviewShadows(cr);
}

void ViewWidget::paintSubviewShadows(cairo_t* cr) {
  const Point origin = view_->bounds().origin;
  // Each visible, untransformed, non-label subview with a shadow and a visible background gets its
  // shadow painted here, under the subview's own box.
  for (const Ref<View>& sub : view_->subviews()) {
    const Layer* l = sub->layer();
    // A label's shadow follows its text (syncTextShadow); others follow their background.
    if (l->shadowOpacity() <= 0 || sub->isHidden() || sub->alpha() <= 0 || !sub->transform().isIdentity() ||
        dynamic_cast<Label*>(sub.get()))
      continue;
    const auto& bg = sub->backgroundColor();
    if (!bg || bg->alpha <= 0) continue;
    const Rect f = sub->frame();
    const double x = f.x() - origin.x + l->shadowOffset().width, y = f.y() - origin.y + l->shadowOffset().height;
    // The blur as layers from the radius outside the shape to the radius inside it.
    const double blur = std::max(0.0, l->shadowRadius());
    // Three layers per point of blur radius, at least 3: a blur of 2 gives 6 layers; no blur gives
    // one unblurred layer.
    const int steps = blur > 0 ? std::max(3, static_cast<int>(std::ceil(blur * 3))) : 1;
    // The shadow's strength scales with the background's alpha and the subview's alpha: opacity
    // 0.5 on a background of alpha 0.8 gives 0.4, split over the layers.
    const double alpha = l->shadowOpacity() * bg->alpha * std::min(1.0, sub->alpha());
    for (int i = 0; i < steps; ++i) {
      // Layers shrink from blur outside the shape to blur inside it; for blur 2 and 6 steps: 2,
      // 1.2, 0.4, -0.4, -1.2, -2. Overlapping layers build up toward the middle, and the corner
      // radius follows the grow, never below 0.
      const double grow = steps == 1 ? 0 : blur * (1 - 2.0 * i / (steps - 1));
      roundedRect(cr, x - grow, y - grow, f.width() + 2 * grow, f.height() + 2 * grow,
                  std::max(0.0, l->cornerRadius() + grow));
      setSource(cr, l->shadowColor(), alpha / steps);
      cairo_fill(cr);
    }
  }
}

void ViewWidget::syncTextShadow() {
  const Layer* l = view_->layer();
  std::string css = "label { text-shadow: none; }";
  if (l->shadowOpacity() > 0) {
    const Color c = l->shadowColor();
    char buf[160];
    // An offset of (0, 1), radius 2 and opaque black at opacity 0.5 give "label { text-shadow:
    // 0.00px 1.00px 2.00px rgba(0, 0, 0, 0.500); }".
    std::snprintf(buf, sizeof buf, "label { text-shadow: %.2fpx %.2fpx %.2fpx rgba(%d, %d, %d, %.3f); }",
                  l->shadowOffset().width, l->shadowOffset().height, std::max(0.0, l->shadowRadius()),
                  static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
                  static_cast<int>(std::lround(c.blue * 255)), std::clamp(c.alpha * l->shadowOpacity(), 0.0, 1.0));
    css = buf;
  }
  // Nothing is done when the CSS is unchanged, or when no shadow is wanted and no provider was
  // ever made, so labels that never had a shadow never get a provider.
  if (css == textShadowCss_ || (!textShadow_ && l->shadowOpacity() <= 0)) return;
  if (!textShadow_) {
    // One provider per label, added at application priority; later loads replace its rules.
    textShadow_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(content_), GTK_STYLE_PROVIDER(textShadow_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(textShadow_, css.c_str(), -1, nullptr);
  textShadowCss_ = std::move(css);
}

void ViewWidget::paintImage(cairo_t* cr, const Image& image, View::ContentMode mode, double width, double height) {
  // No surface means nothing drawn; the surface is destroyed on every path after this.
  cairo_surface_t* s = ImageConversion::toSurface(image);
  if (!s) return;
  const double iw = image.size().width, ih = image.size().height;
  if (iw <= 0 || ih <= 0) {
    cairo_surface_destroy(s);
    return;
  }
  double sx = 1, sy = 1;
  using M = View::ContentMode;
  switch (mode) {
    case M::ScaleToFill:
    case M::Redraw:
      // Fill stretches width and height independently to the widget.
      sx = width / iw;
      sy = height / ih;
      break;
    case M::ScaleAspectFit:
      // Fit: a 100 by 50 image in 200 by 200 scales by 2 to 200 by 100, centred at y 50. Fill
      // scales by 4 to 400 by 200 at x -100, and the clip cuts the overflow.
      sx = sy = std::min(width / iw, height / ih);
      break;
    case M::ScaleAspectFill:
      sx = sy = std::max(width / iw, height / ih);
      break;
    default:
      break;
  }
  const double dw = iw * sx, dh = ih * sy;
  double x = (width - dw) / 2, y = (height - dh) / 2;
  // Edge and corner modes keep the image at native size (scale 1) and pin the named sides; every
  // other mode stays centred.
  switch (mode) {
    case M::Top: y = 0; break;
    case M::Bottom: y = height - dh; break;
    case M::Left: x = 0; break;
    case M::Right: x = width - dw; break;
    case M::TopLeft: x = 0; y = 0; break;
    case M::TopRight: x = width - dw; y = 0; break;
    case M::BottomLeft: x = 0; y = height - dh; break;
    case M::BottomRight: x = width - dw; y = height - dh; break;
    default: break;
  }
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  // Clipped to the widget so that aspect-fill or pinned images do not spill out.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, s, 0, 0);
  // GOOD filtering smooths scaled images.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

}  // namespace kit::gtk
