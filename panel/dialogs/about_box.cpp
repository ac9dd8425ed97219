/*
 * Builds the About box: the licence notice text is assembled once, at static initialization, from
 * embedded resource files, and on_about shows it with a heading and the maker line in a one-button
 * dialog over the main view. make_licence_text joins the sections in the order licence_sections
 * lists them.
 */
#include "panel/dialogs/about_box.h"

#include "kit/kit.h"
#include "protocol/settings.h"

namespace {

constexpr kit::color ok_color = kit::rgba(0, 0, 1, 0.4f);

// Strips only trailing '\n' bytes, so "text\n\n" leaves "text", while "text\r\n" leaves "text\r".
std::string_view without_trailing_line_feeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

}  // namespace

const std::vector<licence_section>& licence_sections() {
  static const std::vector<licence_section> sections = {
      {"Botan", "resources/licences/botan.txt"},
      {"curl", "resources/licences/curl.txt"},
      {"rapidjson", "resources/licences/rapidjson.txt"},
      // The kit is this project's own code; what it embeds and calls for drawing:
      {"Open Sans and Roboto", "resources/licences/open_sans_roboto.txt"},
      {"Font Awesome", "resources/licences/font_awesome.txt"},
      {"asio", "resources/licences/asio.txt"},
  };
  return sections;
}

std::string make_licence_text(const std::vector<licence_section>& sections) {
  std::string text;
  // Each section adds its heading, one empty line, its body without trailing line feeds, then a
  // separator. With three sections, the bodies end in "\n\n\n\n", "\n\n\n\n" and "\n\n".
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto bytes = kit::find_resource(sections[i].resource);
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text += sections[i].heading;
    text += "\n\n";
    text += without_trailing_line_feeds(body);
    // The last paragraph's line end, then three empty lines (one after the last section).
    text += i + 1 < sections.size() ? "\n\n\n\n" : "\n\n";
  }
  return text;
}

// Initialized before main. licence_sections returns a function-local static, so the list is built
// on this first call whatever order the translation units initialize in.
const std::string about_licence_text = make_licence_text(licence_sections());

std::shared_ptr<kit::element> make_about_dialog() {
  auto licences = kit::text_box(about_licence_text, kit::get_theme().text_box_font);
  licences->read_only();
  return kit::vtile(kit::halign(0.5f, kit::heading("About Kaldrion")),
                    kit::halign(0.5f, kit::label(about_maker_line)),
                    kit::top_margin(35, kit::label("Kaldrion uses the following open-source libraries:")),
                    kit::top_margin(5, kit::hmin_size(600, kit::vscroller(licences))));
}

void on_about(const panel_context& context, bool) {
  const auto view = context.main_view();
  if (!view) return;
  kit::show_popup(view, kit::dialog1(*view, make_about_dialog(), [] {}, "OK", ok_color));
}
