// Stands in front of cairo's text drawing in the test executable: while a recorder lives, each
// text is noted, then cairo's own function draws it.
#include "support/drawn_texts.h"

#include <dlfcn.h>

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

extern "C" void cairo_show_text(cairo_t* cr, const char* utf8) {
  static auto next = reinterpret_cast<void (*)(cairo_t*, const char*)>(dlsym(RTLD_NEXT, "cairo_show_text"));
  {
    std::lock_guard lock(recording_mutex);
    if (recorded && utf8) recorded->emplace_back(utf8);
  }
  next(cr, utf8);
}
