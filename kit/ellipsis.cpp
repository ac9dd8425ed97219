// Cutting a text to a width with an ellipsis, from one pass of measured advances.
#include "kit/ellipsis.h"

namespace kit {
namespace {

// How many characters fit in `width` with `tail` more after them. Advances are summed in the order
// cairo sums a run, so the start found measures what it will draw.
std::size_t fitting_characters(char_advances const& chars, float width, float tail) {
  double w = 0;
  std::size_t i = 0;
  for (; i < chars.size(); ++i) {
    if (static_cast<float>(w + chars.advance(i)) + tail > width) break;
    w += chars.advance(i);
  }
  return i;
}

std::string cut(font const& f, std::string_view utf8, char_advances const& chars, float width) {
  std::size_t n = fitting_characters(chars, width, measure_text(f, ellipsis));
  std::string shown(utf8.substr(0, chars.begin(n)));
  shown += ellipsis;
  return shown;
}

}  // namespace

std::string cut_with_ellipsis(font const& f, std::string_view utf8, float width) {
  return cut(f, utf8, char_advances(f, utf8), width);
}

std::string fit_text(font const& f, std::string_view utf8, float width) {
  char_advances chars(f, utf8);
  if (fitting_characters(chars, width, 0) == chars.size()) return std::string(utf8);
  return cut(f, utf8, chars, width);
}

}  // namespace kit
