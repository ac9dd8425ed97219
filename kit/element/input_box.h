#pragma once
// The one-line input box: edits like a desktop text field (caret, click to place it, typing,
// Backspace/Delete, Left/Right/Home/End, Shift and mouse selection, copy/cut/paste through the host's
// clipboard). Text wider than the box scrolls inside it to keep the caret visible.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/element/element.h"
#include "kit/theme.h"

namespace kit {

class text_editor;

class basic_input_box : public element {
 public:
  using text_function = std::function<void(std::string_view text)>;
  using enter_function = std::function<bool(std::string_view text)>;

  explicit basic_input_box(std::string placeholder = "", font_descr font = get_theme().text_box_font);
  ~basic_input_box() override;

  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  bool key(context const& ctx, key_info k) override;
  bool text(context const& ctx, text_info t) override;
  bool wants_focus() const override { return true; }
  void begin_focus() override;
  void end_focus() override;
  std::string_view shown_text() const override;

  std::string const& get_text() const;
  // Replaces the text from code: caret and selection stay where they were, clamped to the new text
  // (to whole characters); on_text is not called.
  void set_text(std::string text);
  void select_all();
  // Selects the bytes [start, end) (clamped to the text and to whole characters).
  void select(std::size_t start, std::size_t end);
  std::size_t caret() const;               // byte offset of the caret
  std::size_t selection_start() const;     // == caret() when nothing is selected
  std::string selected_text() const;
  bool has_focus() const { return focus_; }
  std::string const& placeholder() const { return placeholder_; }

  // Runs after every change the user makes (typing, deleting, cutting, pasting).
  text_function on_text;
  // Runs on Enter; returns true when it handled the key (otherwise the key goes on, e.g. to a dialog).
  enter_function on_enter;

 private:
  float text_left(context const& ctx) const;
  std::size_t index_at(context const& ctx, float x) const;
  void changed();
  void paste(context const& ctx);

  std::unique_ptr<text_editor> editor_;
  std::string placeholder_;
  font_descr font_;
  float scroll_ = 0;      // how far the text is moved left to keep the caret in view
  bool focus_ = false;
};

std::shared_ptr<basic_input_box> input_box(std::string placeholder = "");
std::shared_ptr<basic_input_box> input_box(std::string placeholder, font_descr const& font);

}  // namespace kit
