// Cutting a text to a width with an ellipsis, from one pass of measured advances.
#include "kit/ellipsis.h"

#include "kit/text_run.h"

namespace kit {
namespace {

std::string cut(text_run& run, font const& f, std::string_view utf8, float width) {
  std::string shown(utf8.substr(0, run.cut_length(f, utf8, width)));
  shown += ellipsis;
  return shown;
}

}  // namespace

std::string cut_with_ellipsis(font const& f, std::string_view utf8, float width) {
  text_run run;
  return cut(run, f, utf8, width);
}

std::string fit_text(font const& f, std::string_view utf8, float width) {
  text_run run;
  if (run.width(f, utf8) <= width) return std::string(utf8);
  return cut(run, f, utf8, width);
}

}  // namespace kit
