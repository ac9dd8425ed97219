// Titled groups.
#include "kit/element/group.h"

#include "kit/element/layout.h"
#include "kit/element/text.h"
#include "kit/element/visuals.h"

namespace kit {

// The left and top margins of 10 wrap the {10, 4, 10, 4} margin, so the heading text sits 20 from
// the left edge and 14 from the top.
element_ptr group(std::string title, element_ptr content, float title_size, bool center_heading) {
  element_ptr title_el = margin({10, 4, 10, 4}, heading(std::move(title))->font_size(title_size));
  title_el = left_margin(10, top_margin(10, std::move(title_el)));
  // layer puts its first argument on top, so the heading is drawn over the content, and the
  // content over the frame.
  return layer(align_top(halign(center_heading ? 0.5f : 0.0f, std::move(title_el))), std::move(content), frame());
}

}  // namespace kit
