#pragma once
// Shows kit's alerts and action sheets (the subviews of the alert window) as
// GTK dialogs over the key window: one dialog per alert or sheet, its
// buttons in kit's index order, a button's click answered through the kit
// view as a user's tap (tapButton), closing the dialog as the cancel button
// (a sheet: a tap outside). A dialog goes when its view leaves the alert
// window, whoever dismissed it.
//
// Dialogs show only over a window of the program that shows its content,
// and never while a window above the alert level (the passcode lock) is up:
// until then they are held hidden, the kit alerts still open, and come back
// over the window on screen. A dialog GTK destroyed with its parent window is
// made again when it is next shown. Any other dialog over the program's
// windows (one GTK or WebKit opened: a page's file chooser, the print dialog)
// is held hidden the same way, and shown again over the window on screen.

#include <gtk/gtk.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit::gtk {

class WidgetTree;

class DialogPresenter {
 public:
  explicit DialogPresenter(WidgetTree& tree) : tree_(tree) {}
  ~DialogPresenter();

  // Matches the dialogs to the alert window's subviews, and shows or holds
  // them as the windows on screen allow.
  void sync(View& alertWindow);
  // Brings the dialogs shown over `parent` to the top again, in their order.
  void raiseOver(GtkWindow* parent);
  // The dialog showing `view` (an AlertView or ActionSheet), or null.
  GtkWidget* dialogFor(const View* view) const;
  // Every dialog made now (held ones too).
  std::vector<GtkWidget*> dialogs() const;

  // Room a window manager's title bar takes beside its title (its buttons and padding).
  static constexpr int kTitleBarExtra = 110;
  // The data key of a dialog's whole title (its window title may be cut to fit).
  static constexpr const char* kFullTitleKey = "kit-full-title";
  static void setTitle(GtkWidget* dialog, const std::string& title);

 private:
  struct Shown;
  GtkWidget* makeAlert(View& alert, GtkWindow* parent);
  GtkWidget* makeSheet(View& sheet, GtkWindow* parent);
  void fitToParent(GtkWidget* dialog, GtkWindow* parent);
  static void drop(Shown& shown);
  // Where dialogs go now: null while they are held.
  GtkWindow* parentNow() const;
  // Holds the other dialogs over the program's windows while `parent` is null; shows them
  // again over it once it is not.
  void holdOthers(GtkWindow* parent);

  // Room kept on each side of a dialog, and the narrowest a dialog gets.
  static constexpr int kDialogMargin = 8;
  static constexpr int kNarrowestDialog = 200;

  WidgetTree& tree_;
  struct Shown {
    Ref<View> view;
    GtkWidget* dialog = nullptr;  // weak: GTK clears it when it destroys the dialog
  };
  std::map<const View*, Shown> shown_;
  struct Held {
    GtkWidget* dialog = nullptr;  // weak, as above
    bool overKitWindow = false;   // kept over a kit window (else over another dialog)
  };
  std::list<Held> others_;  // a list: the weak pointers point into it
};

}  // namespace kit::gtk
