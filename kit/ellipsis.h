#pragma once
// Texts cut to a width with an ellipsis ("…"), for elements that are given less room than their
// text asks for. Only the drawing is cut: callers keep the whole text.
#include <string>
#include <string_view>

#include "kit/font.h"

namespace kit {

// The ellipsis that marks a cut text.
inline constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// The longest start of the text that fits in `width` with the ellipsis after it, and the
// ellipsis: what a text cut at `width` shows (the ellipsis alone when no character fits). The cut
// falls where a cursor may stand, never inside a grapheme cluster. Each character is measured once.
std::string cut_with_ellipsis(font const& f, std::string_view utf8, float width);

// The text itself when it fits in `width`, else cut_with_ellipsis. Each character is measured once.
std::string fit_text(font const& f, std::string_view utf8, float width);

}  // namespace kit
