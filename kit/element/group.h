#pragma once
// A titled group: the title as a heading at the top, the content, and a frame around both.
#include <string>

#include "kit/element/element.h"

namespace kit {

// Three layers in one cell: the heading (theme heading font at title_size, with a left and top margin
// of 10 and then margins {10, 4, 10, 4}; centred at the top when center_heading, else at the left),
// the content, and a frame. The content carries its own margins to keep clear of the title.
element_ptr group(std::string title, element_ptr content, float title_size = 1.0f, bool center_heading = true);

}  // namespace kit
