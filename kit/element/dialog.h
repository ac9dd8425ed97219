#pragma once
// Modal dialogs (one or two buttons) and the popup operation that shows them over a view.
#include <functional>
#include <memory>
#include <string>

#include "kit/element/element.h"
#include "kit/theme.h"

namespace kit {

class view;
class basic_button;

// The content and a button row on a panel (opacity 0.98, margin 32), centred in the view and never
// larger than it: in a smaller view the margin gives way down to 20, then what does not fit is cut
// (the button row stays whole at the bottom). Modal: the
// layers underneath take no pointer or key input while it is open. On a key press (not a repeat)
// Enter presses the OK button and, with two buttons, Escape presses Cancel. A button press runs its
// action, then posts the removal of the dialog from the view. From that press on the dialog is
// closing: no button action runs again and the dialog ignores every input until it is gone.
class basic_dialog : public proxy_base {
 public:
  basic_dialog(view& v, element_ptr content, std::shared_ptr<basic_button> ok, std::shared_ptr<basic_button> cancel);

  bool is_modal() const override { return true; }
  view_limits limits(basic_context const& ctx) const override;
  element* hit_test(context const& ctx, point p) override;
  bool click(context const& ctx, mouse_button btn) override;
  bool key(context const& ctx, key_info k) override;
  bool scroll(context const& ctx, extent dir, point p) override;

  basic_button& ok_button() const { return *ok_; }
  basic_button* cancel_button() const { return cancel_.get(); }
  // Presses a button as a click would: its action, then the removal is posted.
  void press_ok();
  void press_cancel();
  // Marks the dialog closing and takes the keyboard focus out of it; false when it already was.
  bool begin_closing(view& v);
  bool is_closing() const { return closing_; }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  std::shared_ptr<basic_button> ok_;
  std::shared_ptr<basic_button> cancel_;
  bool closing_ = false;
};

using dialog_ptr = std::shared_ptr<basic_dialog>;

// One button: "OK" (or ok_text), 100 wide, right aligned 20 below the content.
dialog_ptr dialog1(view& v, element_ptr content, std::function<void()> on_ok, std::string ok_text = "OK",
                   color ok_color = get_theme().indicator_color);

// Two buttons: "Cancel" left of "OK" with 20 between them.
dialog_ptr dialog2(view& v, element_ptr content, std::function<void()> on_ok, std::function<void()> on_cancel,
                   std::string ok_text = "OK", std::string cancel_text = "Cancel",
                   color ok_color = get_theme().indicator_color, color cancel_color = get_theme().default_button_color);

// Adds the dialog to the view as its top layer 10 ms later, on the UI thread; a dialog that is already
// one of the view's layers then is not added again. The dialog's first input box (if any) gets the
// keyboard focus. Safe from any thread.
void show_popup(view& v, element_ptr dialog);
void show_popup(std::shared_ptr<view> const& v, element_ptr dialog);

// Posts the removal of a layer from the view (nothing when it is not there). Safe from any thread.
void close_popup(view& v, element_ptr const& dialog);

}  // namespace kit
