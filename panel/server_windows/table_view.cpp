#include "panel/server_windows/table_view.h"

#include <utility>

#include "kit/kit.h"

namespace {

// The control panel's default button colour.
const kit::color refresh_button_color = kit::rgba(0, 0, 1, 0.4f);

// What one section's elements take besides its texts (margin, panel, title bar, heading, list,
// row composer): about 1,650 bytes as measured (kaldrion_bench sections_content_bytes); a row
// takes its texts and its place in the list's copy.
constexpr std::size_t section_bytes = 1700;
constexpr std::size_t row_bytes = sizeof(table_row);

kit::element_ptr make_section(table_section section) {
  auto rows = std::make_shared<const std::vector<table_row>>(std::move(section.rows));
  // The composer measures the first row once; every row takes its limits.
  auto composer = kit::make_cell_composer(rows->size(), [rows](std::size_t index) {
    return compose_table_row(*rows, index);
  });
  auto title = kit::layer(kit::align_center(kit::margin({10, 4, 10, 4}, kit::heading(std::move(section.title))->font_size(1.0f))),
                          kit::title_bar());
  auto body = kit::vtile(std::move(title), kit::hmin_size(250, kit::list(std::move(composer))));
  return kit::margin({20, 20, 20, 5}, kit::layer(std::move(body), kit::panel(1.0f)));
}

}  // namespace

kit::element_ptr compose_table_row(const std::vector<table_row>& rows, std::size_t index) {
  const table_row& row = rows[index];
  return kit::margin({20, 2, 20, 2}, kit::htile(kit::halign(0.0f, kit::label(row.name)),
                                                 kit::halign(1.0f, kit::label(row.value))));
}

kit::element_ptr make_sections_content(std::vector<table_section> sections) {
  std::vector<kit::element_ptr> panels;
  panels.reserve(sections.size());
  for (auto& section : sections) panels.push_back(make_section(std::move(section)));
  return kit::vtile(std::move(panels));
}

std::size_t sections_content_weight(const std::vector<table_section>& sections) {
  std::size_t weight = 0;
  for (const auto& section : sections) {
    weight += section_bytes + section.title.size();
    for (const auto& row : section.rows) weight += row_bytes + row.name.size() + row.value.size();
  }
  return weight;
}

std::shared_ptr<kit::basic_button> make_refresh_button(std::function<void()> on_refresh) {
  auto button = kit::button("Refresh", 1.0f, refresh_button_color);
  button->on_click = [on_refresh = std::move(on_refresh)](bool) { on_refresh(); };
  return button;
}

kit::element_ptr make_table_content(const kit::element_ptr& sections,
                                    const std::shared_ptr<kit::basic_button>& refresh) {
  auto scroller = kit::vscroller(kit::bottom_margin(15, sections));
  if (!refresh) return scroller;
  return kit::vtile(std::move(scroller), kit::margin({20, 0, 20, 5}, kit::htile(refresh)));
}
