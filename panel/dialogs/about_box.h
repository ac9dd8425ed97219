#pragma once
// The About box: the tool's name, its maker and the licence notices of the open-source code the
// executable contains.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/panel_context.h"

namespace kit { class element; }

// One section of the licence text: the heading line and the embedded file holding its text.
struct licence_section {
  std::string_view heading;
  std::string_view resource;
};

// The sections, in the order they are shown.
const std::vector<licence_section>& licence_sections();

// The licence text from sections: each a heading line, an empty line, the text and three empty
// lines; the last closes with one empty line. A section whose file is missing shows its heading
// with an empty text.
std::string make_licence_text(const std::vector<licence_section>& sections);

// Made once before main runs, never changed.
extern const std::string about_licence_text;

// The About box's content: heading, maker line, the libraries line and the licence text, read-only,
// in a vertical scroller at least 600 wide. Never fails.
std::shared_ptr<kit::element> make_about_dialog();

// The "About" button's click handler over the panel's main view (nothing once the view is gone).
void on_about(const panel_context& context, bool);
