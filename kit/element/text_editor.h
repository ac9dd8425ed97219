#pragma once
// The caret, selection and edits shared by the input box and the text box (byte offsets into UTF-8,
// always on character boundaries).
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "kit/font.h"

namespace kit {

class text_editor {
 public:
  std::string text;
  std::size_t caret = 0;   // where the caret stands
  std::size_t anchor = 0;  // the other end of the selection (== caret: nothing selected)

  bool has_selection() const { return caret != anchor; }
  std::pair<std::size_t, std::size_t> selection() const { return {std::min(caret, anchor), std::max(caret, anchor)}; }
  std::string selected() const {
    auto [a, b] = selection();
    return text.substr(a, b - a);
  }

  // Replaces the text; caret and selection stay where they were, clamped to the new text, so a
  // filter that writes back the text after each edit does not move the caret.
  void set(std::string t) {
    text = std::move(t);
    caret = boundary(caret);
    anchor = boundary(anchor);
  }
  // The offset clamped to the text and moved back to the start of the character it falls in.
  std::size_t boundary(std::size_t p) const { return p >= text.size() ? text.size() : prev_char(text, p + 1); }
  void move_to(std::size_t pos, bool extend) {
    caret = std::min(pos, text.size());
    if (!extend) anchor = caret;
  }
  void select_all() {
    anchor = 0;
    caret = text.size();
  }
  bool erase_selection() {
    if (!has_selection()) return false;
    auto [a, b] = selection();
    text.erase(a, b - a);
    caret = anchor = a;
    return true;
  }
  void insert(std::string_view s) {
    erase_selection();
    text.insert(caret, s);
    caret = anchor = caret + s.size();
  }
  bool backspace() {
    if (erase_selection()) return true;
    if (caret == 0) return false;
    std::size_t p = prev_char(text, caret);
    text.erase(p, caret - p);
    caret = anchor = p;
    return true;
  }
  bool del() {
    if (erase_selection()) return true;
    if (caret >= text.size()) return false;
    std::size_t n = next_char(text, caret);
    text.erase(caret, n - caret);
    anchor = caret;
    return true;
  }
  // Left/Right: without Shift a selection collapses to its side first.
  void left(bool extend) {
    if (!extend && has_selection()) return move_to(selection().first, false);
    move_to(prev_char(text, caret), extend);
  }
  void right(bool extend) {
    if (!extend && has_selection()) return move_to(selection().second, false);
    move_to(next_char(text, caret), extend);
  }
};

}  // namespace kit
