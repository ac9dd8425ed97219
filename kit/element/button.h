#pragma once
// Buttons: text buttons and icon buttons with a body colour, buttons that open a drop-down menu,
// the menu items, and the selection menu (a button showing the chosen item of a list of texts).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/element/element.h"
#include "kit/text_run.h"
#include "kit/theme.h"

namespace kit {

class basic_button : public element {
 public:
  using click_function = std::function<void(bool state)>;

  // A text button; size scales the theme's label font.
  basic_button(std::string text, float size, color body);
  // An icon button: code_point of the icon font; size scales the theme's icon size.
  basic_button(std::uint32_t icon_code_point, float size, color body);

  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  std::string_view shown_text() const override { return text_; }

  std::string const& get_text() const { return text_; }
  void set_text(std::string text) {
    text_ = std::move(text);
    run_.forget();
  }
  std::uint32_t icon_code_point() const { return icon_; }
  color body_color() const { return body_; }
  bool is_pressed() const { return pressed_; }
  bool is_hovered() const { return hover_; }
  void hover(bool inside) override { hover_ = inside; }

  // Runs when the button is released over itself (with true), after a press on it.
  click_function on_click;

 protected:
  virtual void clicked(context const& ctx);
  // The body (its colour and edge) in ctx.bounds.
  void draw_body(context const& ctx);
  // The icon and the text centred in `area`; a text too wide for the room left to it is drawn cut
  // with an ellipsis (the text itself is kept whole).
  void draw_face(context const& ctx, rect const& area);

 private:
  std::string text_;
  mutable text_run run_;  // the text, measured once per text and font
  std::uint32_t icon_ = 0;
  float size_;
  color body_;
  bool pressed_ = false;
  bool hover_ = false;
};

std::shared_ptr<basic_button> button(std::string text, float size = 1.0f, color body = get_theme().default_button_color);
std::shared_ptr<basic_button> icon_button(std::uint32_t code_point, float size = 1.0f,
                                          color body = get_theme().default_button_color);

// Where a drop-down menu opens relative to its button: bottom_right opens below the button and
// extends right from its left edge; bottom_left below and extends left from its right edge. A menu
// taller than the view is cut to the view's height and scrolls (wheel, bar, arrow and page keys).
enum class menu_position { bottom_right, bottom_left, top_right, top_left };

class basic_button_menu : public basic_button {
 public:
  using open_function = std::function<void(basic_button_menu& self)>;

  basic_button_menu(std::string text, menu_position pos, color body);
  basic_button_menu(std::uint32_t icon_code_point, menu_position pos, color body);

  // The menu shown when the button is pressed (installed by on_open_menu or beforehand).
  void menu(element_ptr m) { menu_ = std::move(m); }
  element_ptr const& menu() const { return menu_; }
  menu_position position() const { return position_; }
  // Whether the menu is open on the view.
  bool is_menu_open() const;
  // Closes an open menu (UI thread).
  void close_menu();

  // Runs on every press, before the menu opens, so the menu can be built afresh.
  open_function on_open_menu;

 protected:
  void clicked(context const& ctx) override;
  // The view the menu was last opened on; nullptr when gone or never opened.
  std::shared_ptr<view> menu_view() const { return open_view_.lock(); }

 private:
  element_ptr menu_;
  menu_position position_;
  std::weak_ptr<element> open_layer_;
  std::weak_ptr<view> open_view_;
};

std::shared_ptr<basic_button_menu> button_menu(std::string text, menu_position pos = menu_position::bottom_right,
                                               color body = get_theme().default_button_color);
std::shared_ptr<basic_button_menu> button_menu(std::uint32_t icon_code_point,
                                               menu_position pos = menu_position::bottom_right,
                                               color body = get_theme().default_button_color);

// One line of a menu; clicking it runs on_click and closes the menu it is in.
class basic_menu_item : public element {
 public:
  explicit basic_menu_item(std::string text);
  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  void hover(bool inside) override { hover_ = inside; }
  bool is_hovered() const { return hover_; }
  std::string_view shown_text() const override { return text_; }
  std::string const& get_text() const { return text_; }
  // The item the menu's keys point at (Enter chooses it).
  void highlight(bool state) { highlighted_ = state; }
  bool is_highlighted() const { return highlighted_; }

  std::function<void()> on_click;

 private:
  std::string text_;
  mutable text_run run_;
  bool hilite_ = false;
  bool hover_ = false;
  bool highlighted_ = false;
};

std::shared_ptr<basic_menu_item> menu_item(std::string text);

// A button that shows the selected text of a list and opens a menu of all of them; choosing one shows
// it on the button and calls on_select with it.
class basic_selection_menu : public basic_button_menu {
 public:
  using select_function = std::function<void(std::string_view item)>;

  basic_selection_menu(select_function on_select, std::vector<std::string> items);
  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;  // the text and a drop-down mark at the right
  std::vector<std::string> const& items() const { return items_; }
  // Shows item `index` on the button without calling on_select; out of range does nothing.
  void select(std::size_t index);
  std::size_t selected() const { return selected_; }

  select_function on_select;

 private:
  std::vector<std::string> items_;
  std::size_t selected_ = 0;
  text_run mark_run_;  // the drop-down mark
};

// The button shows the first item at first (nothing for an empty list).
std::shared_ptr<basic_selection_menu> selection_menu(basic_selection_menu::select_function on_select,
                                                     std::vector<std::string> items);

}  // namespace kit
