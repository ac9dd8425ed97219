#include "panel/server_windows/table_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "kit/kit.h"

namespace {

// The control panel's default button colour.
const kit::color refresh_button_color = kit::rgba(0, 0, 1, 0.4f);

// The gaps around a section, its title and its rows, and the least width of its list; the least
// width of a section is computed from them without composing it.
constexpr kit::rect section_margin{20, 20, 20, 5};
constexpr kit::rect title_margin{10, 4, 10, 4};
constexpr kit::rect row_margin{20, 2, 20, 2};
constexpr float least_list_width = 250;

// What the content element and its composer take, and what each section adds to its place in
// the vector (its height in the list); a row takes its place in its section's vector. Texts count
// beside them when they do not fit into the string itself.
constexpr std::size_t content_bytes = 2048;
constexpr std::size_t section_bytes = sizeof(table_section) + sizeof(double);
constexpr std::size_t row_bytes = sizeof(table_row);

std::size_t text_bytes(const std::string& text) { return text.capacity() > std::string().capacity() ? text.size() + 1 : 0; }

kit::element_ptr compose_title(std::string title) {
  return kit::layer(kit::align_center(kit::margin(title_margin, kit::heading(std::move(title))->font_size(1.0f))),
                    kit::title_bar());
}

// A text's width as a label in font draws it (rounded up to whole pixels, as the label measures).
float label_width(const kit::font& font, const std::string& text) {
  if (text.empty()) return 0;
  kit::text_run run;
  return std::ceil(run.width(font, text));
}

// The sections of one message as the rows of a sized list. The heights come from one composed
// section without rows and one composed row, measured once: a section is that section's height
// and its row count times the row's. The least width comes from the texts that set it: the title
// and the first row (every row of a section has the first row's width limits).
class section_composer : public kit::sized_cell_composer {
 public:
  explicit section_composer(shared_sections sections) : sections_(std::move(sections)) {}
  std::size_t size() const override { return sections_->size(); }
  kit::element_ptr compose(std::size_t index) override { return compose_table_section(sections_, index); }

  float row_height(std::size_t index, kit::basic_context const& ctx) override {
    const measures& m = measured(ctx);
    return m.empty_section.y + m.row_height * static_cast<float>((*sections_)[index].rows.size());
  }

  float min_width(kit::basic_context const& ctx) override {
    if (sections_->empty()) return 0;
    const kit::font heading_font = kit::find_font(kit::get_theme().heading_font);
    const kit::font label_font = kit::find_font(kit::get_theme().label_font);
    const float sides = section_margin.left + section_margin.right;
    float widest = measured(ctx).empty_section.x;
    for (const auto& section : *sections_) {
      if (!section.title.empty())
        widest = std::max(widest, sides + title_margin.left + title_margin.right + label_width(heading_font, section.title));
      if (!section.rows.empty()) {
        const table_row& first = section.rows.front();
        widest = std::max(widest, sides + row_margin.left + row_margin.right + label_width(label_font, first.name) +
                                      label_width(label_font, first.value));
      }
    }
    return widest;
  }

 private:
  // The least size of a section without title or rows, and the height of one row.
  struct measures {
    kit::extent empty_section;
    float row_height = 0;
  };
  const measures& measured(kit::basic_context const& ctx) {
    if (!measures_) {
      const auto empty = std::make_shared<const std::vector<table_section>>(std::vector<table_section>(1));
      const std::vector<table_row> sample(1);
      measures_ = measures{compose_table_section(empty, 0)->limits(ctx).min, compose_table_row(sample, 0)->limits(ctx).min.y};
    }
    return *measures_;
  }
  shared_sections sections_;
  std::optional<measures> measures_;
};

}  // namespace

kit::element_ptr compose_table_row(const std::vector<table_row>& rows, std::size_t index) {
  const table_row& row = rows[index];
  return kit::margin(row_margin, kit::htile(kit::halign(0.0f, kit::label(row.name)), kit::halign(1.0f, kit::label(row.value))));
}

kit::element_ptr compose_table_section(const shared_sections& sections, std::size_t index) {
  const table_section& section = (*sections)[index];
  // The list reads the rows where the message keeps them; the composer measures the first row
  // once and every row takes its limits.
  std::shared_ptr<const std::vector<table_row>> rows(sections, &section.rows);
  auto composer = kit::make_cell_composer(rows->size(), [rows](std::size_t i) { return compose_table_row(*rows, i); });
  auto body = kit::vtile(compose_title(section.title), kit::hmin_size(least_list_width, kit::list(std::move(composer))));
  return kit::margin(section_margin, kit::layer(std::move(body), kit::panel(1.0f)));
}

kit::element_ptr make_sections_content(shared_sections sections) {
  return kit::sized_list(std::make_shared<section_composer>(std::move(sections)));
}

kit::element_ptr make_sections_content(std::vector<table_section> sections) {
  return make_sections_content(std::make_shared<const std::vector<table_section>>(std::move(sections)));
}

std::size_t sections_content_weight(const std::vector<table_section>& sections) {
  std::size_t weight = content_bytes;
  for (const auto& section : sections) {
    weight += section_bytes + text_bytes(section.title);
    for (const auto& row : section.rows) weight += row_bytes + text_bytes(row.name) + text_bytes(row.value);
  }
  return weight;
}

std::shared_ptr<kit::basic_button> make_refresh_button(std::function<void()> on_refresh) {
  auto button = kit::button("Refresh", 1.0f, refresh_button_color);
  button->on_click = [on_refresh = std::move(on_refresh)](bool) { on_refresh(); };
  return button;
}

kit::element_ptr make_sections_scroller(const kit::element_ptr& sections) {
  return kit::vscroller(kit::bottom_margin(15, sections));
}

kit::element_ptr make_table_content(const kit::element_ptr& scrolled_sections,
                                    const std::shared_ptr<kit::basic_button>& refresh) {
  if (!refresh) return scrolled_sections;
  return kit::vtile(scrolled_sections, kit::margin({20, 0, 20, 5}, kit::htile(refresh)));
}
