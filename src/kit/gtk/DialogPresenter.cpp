#include "kit/gtk/DialogPresenter.h"

#include <algorithm>
#include <vector>

#include "kit/gtk/MainContextHost.h"
#include "kit/gtk/WidgetTree.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Window.h"

namespace kit::gtk {
namespace {

// A captureless lambda as a signal handler.
template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(+f);
}

// Closing the window answers as the cancel button would; the dialog itself
// stays until kit removes the view.
gboolean onAlertDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Ref<AlertView> alert(static_cast<AlertView*>(data));
  MainContextHost::deliver([alert] {
    if (alert->cancelButtonIndex() >= 0) alert->tapButton(alert->cancelButtonIndex());
  });
  return TRUE;
}

gboolean onSheetDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Ref<ActionSheet> sheet(static_cast<ActionSheet*>(data));
  MainContextHost::deliver([sheet] { sheet->tapOutside(); });
  return TRUE;
}

void wrapLabels(GtkWidget* widget, gpointer chars) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(widget), GPOINTER_TO_INT(chars));
    if (gtk_label_get_width_chars(GTK_LABEL(widget)) > GPOINTER_TO_INT(chars)) gtk_label_set_width_chars(GTK_LABEL(widget), -1);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), wrapLabels, chars);
  }
}

// A wrapping label asks for no more width than its longest word, and a window
// is never shorter than that narrowest layout needs: each label is held at
// the width it will have, so the dialog is only as tall as its text.
void holdLabelWidths(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) {
    gtk_widget_set_size_request(widget, -1, -1);
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    gtk_widget_set_size_request(widget, natural, -1);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), holdLabelWidths, nullptr);

  }
}

int naturalWidth(GtkWidget* widget) {
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(widget, &minimum, &natural);
  return natural;
}

// The buttons of a dialog side by side, or null (a sheet stacks its own).
GtkWidget* buttonRow(GtkDialog* dialog) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, 0);
  GtkWidget* row = button ? gtk_widget_get_parent(button) : nullptr;
  return row && GTK_IS_BUTTON_BOX(row) ? row : nullptr;
}

// How wide a window manager's title bar needs to be for `title`: the text in bold, and room
// for the bar's buttons.
int titleBarWidth(GtkWidget* dialog, const std::string& title) {
  PangoLayout* layout = gtk_widget_create_pango_layout(dialog, title.c_str());
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_layout_set_attributes(layout, bold);
  pango_attr_list_unref(bold);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width + DialogPresenter::kTitleBarExtra;
}

// The window's title as a title bar `width` wide can show it: whole, or cut at its end (a window
// manager would cut it in the middle). The dialog shows the whole title inside, wrapped.
void fitTitle(GtkWidget* dialog, int width) {
  const char* full = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), DialogPresenter::kFullTitleKey));
  if (!full || !*full) return;
  std::string title = full;
  if (titleBarWidth(dialog, title) > width) {
    const long chars = g_utf8_strlen(full, -1);
    long lo = 0, hi = chars;
    while (lo < hi) {
      const long mid = (lo + hi + 1) / 2;
      const std::string cut = std::string(full, g_utf8_offset_to_pointer(full, mid) - full) + "…";
      if (titleBarWidth(dialog, cut) <= width)
        lo = mid;
      else
        hi = mid - 1;
    }
    title = std::string(full, g_utf8_offset_to_pointer(full, lo) - full) + "…";
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
}

}  // namespace

void DialogPresenter::setTitle(GtkWidget* dialog, const std::string& title) {
  g_object_set_data_full(G_OBJECT(dialog), kFullTitleKey, g_strdup(title.c_str()), g_free);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
}

// A dialog is no wider than the window it belongs to: its texts wrap, and
// buttons that do not fit side by side are stacked.
void DialogPresenter::fitToParent(GtkWidget* dialog, GtkWindow* parent) {
  int room = G_MAXINT;
  int parentWidth = 0, parentHeight = 0;
  if (parent) {
    gtk_window_get_size(parent, &parentWidth, &parentHeight);
    room = std::max(parentWidth - 2 * kDialogMargin, kNarrowestDialog);
  }
  if (naturalWidth(dialog) > room) {
    // About eight pixels to a character of the dialog font, less the frame.
    const int chars = std::max((room - 48) / 8, 12);
    wrapLabels(dialog, GINT_TO_POINTER(chars));
    if (GtkWidget* row = buttonRow(GTK_DIALOG(dialog)); row && naturalWidth(dialog) > room) {
      gtk_orientable_set_orientation(GTK_ORIENTABLE(row), GTK_ORIENTATION_VERTICAL);
      gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_EXPAND);
    }
  }
  holdLabelWidths(dialog, nullptr);
  // Shown already: a resize, not a default size; the height follows the text. Wide enough for
  // the title bar to show the title, where the window has room.
  const char* full = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), kFullTitleKey));
  const int titleWidth = full && *full ? titleBarWidth(dialog, full) : 0;
  const int width = std::min(std::max(naturalWidth(dialog), titleWidth), room);
  fitTitle(dialog, width);
  gtk_window_resize(GTK_WINDOW(dialog), width, 1);
  if (!parent) return;
  // Placed while it was wider: centred on the window again at its new size.
  int minimum = 0, height = 0, px = 0, py = 0;
  gtk_widget_get_preferred_height_for_width(dialog, width, &minimum, &height);
  gtk_window_get_position(parent, &px, &py);
  gtk_window_move(GTK_WINDOW(dialog), px + (parentWidth - width) / 2, py + std::max(0, (parentHeight - height) / 2));
}

DialogPresenter::~DialogPresenter() {
  for (auto& [view, shown] : shown_) drop(shown);
  for (Held& held : others_)
    if (held.dialog) g_object_remove_weak_pointer(G_OBJECT(held.dialog), reinterpret_cast<gpointer*>(&held.dialog));
}

void DialogPresenter::holdOthers(GtkWindow* parent) {
  if (!parent) {
    std::vector<GtkWidget*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      auto* w = static_cast<GtkWidget*>(l->data);
      if (gtk_widget_get_visible(w) && !tree_.windowForToplevel(w) && tree_.isOwnWindow(w)) found.push_back(w);
    }
    g_list_free(all);
    const std::vector<GtkWidget*> ours = dialogs();
    for (GtkWidget* w : found) {
      if (std::find(ours.begin(), ours.end(), w) != ours.end()) continue;
      Held& held = others_.emplace_back();
      held.dialog = w;
      g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&held.dialog));
      GtkWindow* over = gtk_window_get_transient_for(GTK_WINDOW(w));
      held.overKitWindow = over && tree_.windowForToplevel(GTK_WIDGET(over));
      // Let go of the window, which the lock may take down, so the dialog does not go with it.
      if (held.overKitWindow) gtk_window_set_transient_for(GTK_WINDOW(w), nullptr);
      // Hidden, a modal dialog also gives up its grab: the lock takes the keyboard.
      gtk_widget_hide(w);
    }
    return;
  }
  // Those over the window first, then what was over them.
  std::list<Held> back = std::move(others_);
  others_.clear();
  back.sort([](const Held& a, const Held& b) { return a.overKitWindow > b.overKitWindow; });
  for (Held& held : back) {
    if (!held.dialog) continue;
    GtkWidget* w = held.dialog;
    g_object_remove_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&held.dialog));
    if (held.overKitWindow) gtk_window_set_transient_for(GTK_WINDOW(w), parent);
    gtk_window_present(GTK_WINDOW(w));
  }
}

void DialogPresenter::drop(Shown& shown) {
  GtkWidget* dialog = shown.dialog;
  if (!dialog) return;
  g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&shown.dialog));
  shown.dialog = nullptr;
  gtk_widget_destroy(dialog);
}

GtkWidget* DialogPresenter::dialogFor(const View* view) const {
  auto it = shown_.find(view);
  return it == shown_.end() ? nullptr : it->second.dialog;
}

std::vector<GtkWidget*> DialogPresenter::dialogs() const {
  std::vector<GtkWidget*> out;
  for (const auto& [view, shown] : shown_)
    if (shown.dialog) out.push_back(shown.dialog);
  return out;
}

void DialogPresenter::raiseOver(GtkWindow* parent) {
  // Dialogs GTK or WebKit keep over the window first: an alert a page raised meanwhile is the newer.
  const std::vector<GtkWidget*> ours = dialogs();
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    if (gtk_widget_get_visible(w) && gtk_window_get_transient_for(GTK_WINDOW(w)) == parent &&
        std::find(ours.begin(), ours.end(), w) == ours.end())
      gtk_window_present(GTK_WINDOW(w));
  }
  g_list_free(all);
  const View* alertWindow = Window::alertWindow();
  for (const auto& v : alertWindow->subviews()) {
    GtkWidget* dialog = dialogFor(v.get());
    if (dialog && gtk_widget_get_visible(dialog) && gtk_window_get_transient_for(GTK_WINDOW(dialog)) == parent)
      gtk_window_present(GTK_WINDOW(dialog));
  }
}

GtkWindow* DialogPresenter::parentNow() const {
  return Window::anyShownAboveAlerts() ? nullptr : tree_.dialogParent();
}

void DialogPresenter::sync(View& alertWindow) {
  const auto& subviews = alertWindow.subviews();
  GtkWindow* answeredOver = nullptr;
  for (auto it = shown_.begin(); it != shown_.end();) {
    const bool stays = std::any_of(subviews.begin(), subviews.end(), [&](const Ref<View>& v) {
      return v.get() == it->first;
    });
    if (stays) {
      ++it;
      continue;
    }
    if (GtkWidget* d = it->second.dialog; d && gtk_widget_get_visible(d))
      answeredOver = gtk_window_get_transient_for(GTK_WINDOW(d));
    drop(it->second);
    it = shown_.erase(it);
  }
  // The last dialog answered gives the keyboard back to the window it was
  // over, also where no window manager would.
  if (answeredOver && tree_.windowForToplevel(GTK_WIDGET(answeredOver)) &&
      std::none_of(shown_.begin(), shown_.end(), [](const auto& entry) {
        return entry.second.dialog && gtk_widget_get_visible(entry.second.dialog);
      }))
    gtk_window_present(answeredOver);
  GtkWindow* parent = parentNow();
  holdOthers(parent);
  for (const auto& v : subviews) {
    auto it = shown_.find(v.get());
    GtkWidget* dialog = it == shown_.end() ? nullptr : it->second.dialog;
    if (!parent) {
      if (dialog) gtk_widget_hide(dialog);
      continue;
    }
    if (dialog && gtk_widget_get_visible(dialog)) continue;
    if (dialog) {
      // Held until now: over the window on screen again.
      gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
      gtk_widget_show(dialog);
    } else {
      if (dynamic_cast<AlertView*>(v.get()))
        dialog = makeAlert(*v, parent);
      else if (dynamic_cast<ActionSheet*>(v.get()))
        dialog = makeSheet(*v, parent);
      if (!dialog) continue;
      Shown& shown = shown_[v.get()];
      shown.view = v;
      shown.dialog = dialog;
      g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&shown.dialog));
      gtk_widget_show_all(dialog);
    }
    fitToParent(dialog, parent);
    gtk_window_present(GTK_WINDOW(dialog));
  }
}

GtkWidget* DialogPresenter::makeAlert(View& view, GtkWindow* parent) {
  auto& alert = static_cast<AlertView&>(view);
  // A plain dialog rather than the toolkit's message dialog, whose fixed
  // minimum width would not fit a narrow window.
  GtkWidget* d = gtk_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(d), 8);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
  gtk_box_set_spacing(GTK_BOX(area), 8);
  for (const std::string* text : {&alert.title(), &alert.message()}) {
    if (text->empty()) continue;
    GtkWidget* l = gtk_label_new(text->c_str());
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
    gtk_label_set_selectable(GTK_LABEL(l), FALSE);
    if (text == &alert.title() && !alert.message().empty()) {
      PangoAttrList* bold = pango_attr_list_new();
      pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
      gtk_label_set_attributes(GTK_LABEL(l), bold);
      pango_attr_list_unref(bold);
    }
    gtk_box_pack_start(GTK_BOX(area), l, FALSE, FALSE, 4);
  }
  for (long i = 0; i < alert.numberOfButtons(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(d), alert.buttonTitleAtIndex(i).c_str(), static_cast<gint>(i));
  if (alert.numberOfButtons() > 0) {
    const long preferred = alert.cancelButtonIndex() >= 0 && alert.numberOfButtons() > 1 ? alert.firstOtherButtonIndex()
                                                                                        : 0;
    gtk_dialog_set_default_response(GTK_DIALOG(d), static_cast<gint>(std::max(0L, preferred)));
  }
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
  setTitle(d, alert.title());
  g_signal_connect(d, "response", callback([](GtkDialog*, gint response, gpointer data) {
                     if (response < 0) return;
                     Ref<AlertView> a(static_cast<AlertView*>(data));
                     MainContextHost::deliver([a, response] { a->tapButton(response); });
                   }),
                   &alert);
  g_signal_connect(d, "delete-event", G_CALLBACK(onAlertDelete), &alert);
  return d;
}

GtkWidget* DialogPresenter::makeSheet(View& view, GtkWindow* parent) {
  auto& sheet = static_cast<ActionSheet&>(view);
  GtkWidget* d = gtk_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
  setTitle(d, sheet.title());
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
  gtk_box_set_spacing(GTK_BOX(area), 6);
  gtk_container_set_border_width(GTK_CONTAINER(d), 8);
  if (!sheet.title().empty()) {
    GtkWidget* l = gtk_label_new(sheet.title().c_str());
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    // A title with no room to break (a link's address) still wraps, between characters.
    gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
    gtk_box_pack_start(GTK_BOX(area), l, FALSE, FALSE, 4);
  }
  for (long i = 0; i < sheet.numberOfButtons(); ++i) {
    GtkWidget* b = gtk_button_new_with_label(sheet.buttonTitleAtIndex(i).c_str());
    if (i == sheet.destructiveButtonIndex())
      gtk_style_context_add_class(gtk_widget_get_style_context(b), "destructive-action");
    g_object_set_data(G_OBJECT(b), "kit-index", GINT_TO_POINTER(static_cast<gint>(i)));
    g_signal_connect(b, "clicked", callback([](GtkButton* button, gpointer data) {
                       const long index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "kit-index"));
                       Ref<ActionSheet> s(static_cast<ActionSheet*>(data));
                       MainContextHost::deliver([s, index] { s->tapButton(index); });
                     }),
                     &sheet);
    gtk_box_pack_start(GTK_BOX(area), b, FALSE, FALSE, 0);
  }
  g_signal_connect(d, "delete-event", G_CALLBACK(onSheetDelete), &sheet);
  return d;
}

}  // namespace kit::gtk
