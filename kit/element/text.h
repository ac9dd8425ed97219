#pragma once
// Text elements: labels and headings (one line, as wide as their text), static text boxes that wrap
// at their width, multi-line text boxes (optionally read-only) and icons from the icon font.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/element/element.h"
#include "kit/font.h"
#include "kit/text_run.h"
#include "kit/theme.h"

namespace kit {

class basic_label : public element {
 public:
  basic_label(std::string text, font_descr font, color c);
  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  std::string_view shown_text() const override { return text_; }

  std::string const& get_text() const { return text_; }
  void set_text(std::string text);
  // Scales the font by rel (1.0 keeps the theme's size); returns the label itself for chaining.
  std::shared_ptr<basic_label> font_size(float rel);
  std::shared_ptr<basic_label> font_color(color c);
  font_descr const& get_font() const { return font_; }

 private:
  std::string text_;
  font_descr font_;
  float base_size_;
  color color_;
  mutable text_run run_;  // measured once per text and font
};

// A label in the theme's label font, and one in its heading font.
std::shared_ptr<basic_label> label(std::string text);
std::shared_ptr<basic_label> heading(std::string text);

// Text that wraps at the box's width; it fills the bounds it is given and draws from the top left.
// Text that does not fit below is cut off after the last whole line, which ends with an ellipsis.
class basic_static_text_box : public element {
 public:
  basic_static_text_box(std::string text, font_descr font, color c);
  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  std::string_view shown_text() const override { return text_; }

  std::string const& get_text() const { return text_; }
  void set_text(std::string text);
  // The lines of the last layout.
  std::size_t line_count() const { return lines_.size(); }

 private:
  std::string text_;
  font_descr font_;
  color color_;
  float wrap_width_ = 0;
  std::vector<std::string_view> lines_;
  text_run cut_run_;                                   // the last line shown, when more follow
  std::size_t cut_line_ = static_cast<std::size_t>(-1);  // its index, while cut_run_ measures it
};

std::shared_ptr<basic_static_text_box> static_text_box(std::string text);
std::shared_ptr<basic_static_text_box> static_text_box(std::string text, font_descr const& font);

class text_editor;  // caret, selection and editing shared by the text boxes

// Multi-line text that wraps at its width and grows downward (put it in a vscroller to scroll it).
// Selection with the mouse and Shift, copy; when not read-only also typing, Enter, Backspace/Delete,
// cut and paste.
class basic_text_box : public element {
 public:
  basic_text_box(std::string text, font_descr font);
  ~basic_text_box() override;
  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  void draw(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  bool key(context const& ctx, key_info k) override;
  bool text(context const& ctx, text_info t) override;
  bool wants_focus() const override { return true; }
  void begin_focus() override { focus_ = true; }
  void end_focus() override { focus_ = false; }
  std::string_view shown_text() const override;

  std::string const& get_text() const;
  void set_text(std::string text);
  void read_only(bool state = true) { read_only_ = state; }
  bool is_read_only() const { return read_only_; }
  std::size_t line_count() const { return lines_.size(); }

 private:
  std::size_t index_at(context const& ctx, point p) const;
  std::unique_ptr<text_editor> editor_;
  font_descr font_;
  float wrap_width_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // [begin, end) byte ranges
  bool read_only_ = false;
  bool focus_ = false;
};

std::shared_ptr<basic_text_box> text_box(std::string text);
std::shared_ptr<basic_text_box> text_box(std::string text, font_descr const& font);

// One glyph of the icon font ("elements_basic"), at size_factor times the theme's icon size.
class basic_icon : public element {
 public:
  basic_icon(std::uint32_t code_point, float size_factor, color c);
  view_limits limits(basic_context const& ctx) const override;
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  std::uint32_t code_point() const { return code_; }
  float size() const { return size_; }

 private:
  std::uint32_t code_;
  float size_;
  color color_;
};

std::shared_ptr<basic_icon> icon(std::uint32_t code_point, float size_factor = 1.0f);

// Icon code points the program names.
namespace icons {
constexpr std::uint32_t drop_down = 0xE807;
constexpr std::uint32_t warning = 0xE849;
constexpr std::uint32_t error = 0xE84B;
constexpr std::uint32_t question = 0xE84C;
constexpr std::uint32_t open_hand = 0xF256;
}  // namespace icons

}  // namespace kit
