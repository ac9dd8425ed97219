// The texts drawn while a recorder lives; measuring_count.cpp's stand-ins for cairo_show_text and
// cairo_show_text_glyphs note each one before cairo's own function draws it.
#include "support/drawn_texts.h"

#include <cairo.h>
#include <mutex>

#include "kit/ellipsis.h"

namespace {

std::mutex recording_mutex;
std::vector<std::string>* recorded = nullptr;  // while a recorder lives

}  // namespace

namespace test_support {

drawn_texts::drawn_texts() {
  std::lock_guard lock(recording_mutex);
  recorded = new std::vector<std::string>();
}

drawn_texts::~drawn_texts() {
  std::lock_guard lock(recording_mutex);
  delete recorded;
  recorded = nullptr;
}

std::vector<std::string> drawn_texts::texts() const {
  std::lock_guard lock(recording_mutex);
  return recorded ? *recorded : std::vector<std::string>{};
}

std::vector<std::string> drawn_texts::cut(std::string_view head) const {
  std::vector<std::string> found;
  const std::string_view mark = kit::ellipsis;
  for (auto& t : texts()) {
    const std::string_view v = t;
    if (v.size() >= head.size() + mark.size() && v.substr(0, head.size()) == head && v.substr(v.size() - mark.size()) == mark)
      found.push_back(std::move(t));
  }
  return found;
}

}  // namespace test_support

void test_support::note_drawn_text(const char* utf8) {
  std::lock_guard lock(recording_mutex);
  if (recorded && utf8) recorded->emplace_back(utf8);
}
