#pragma once
// The texts the kit hands to cairo to draw, recorded where the kit calls into cairo, so a test sees
// what is on screen as text (a label drawn cut, say) whatever element drew it.
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Records every text drawn in this process while it lives (one recorder at a time).
class drawn_texts {
 public:
  drawn_texts();
  ~drawn_texts();
  drawn_texts(const drawn_texts&) = delete;
  drawn_texts& operator=(const drawn_texts&) = delete;

  // The texts drawn so far, in order.
  std::vector<std::string> texts() const;
  // Those of them that start with `head` and end with an ellipsis: texts drawn cut.
  std::vector<std::string> cut(std::string_view head = {}) const;
};

// Called for every text handed to cairo to draw (cairo_show_text, cairo_show_text_glyphs); records
// it while a recorder lives.
void note_drawn_text(const char* utf8);

}  // namespace test_support
