// Protects the About box: the licence text's sections (headings in order, the empty lines, each
// component's text, no carriage returns), the box's four rows in order, the read-only licence text
// that scrolls and wraps at the scroller's width, and "OK" closing it without a word to the server.
#include "panel/dialogs/about_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "protocol/settings.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"

namespace {

using namespace std::chrono_literals;

// Reinterprets the bytes kit::find_resource returns for the name as characters, keeping their
// count; the returned view points into those bytes and owns nothing.
std::string_view resource_text(std::string_view name) {
  const auto bytes = kit::find_resource(name);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Drops every trailing newline and nothing else, so "MIT\n\n" becomes "MIT". The expected text can
// then add its own section spacing no matter how a resource file ends. Leading newlines and other
// whitespace are kept.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

// Rebuilds the expected text section by section and walks the real text with a running offset.
// Each section is its heading, one empty line and its trimmed resource text. Three empty lines
// follow it before the next heading, or only a line end and one empty line after the last.
TEST(licence_text, holds_each_section_in_order_with_its_empty_lines) {
  const auto& sections = licence_sections();
  std::vector<std::string_view> headings;
  for (const auto& s : sections) headings.push_back(s.heading);
  EXPECT_EQ(headings, (std::vector<std::string_view>{"Botan", "curl", "rapidjson", "Open Sans and Roboto",
                                                     "Font Awesome", "asio"}));
  const std::string& text = about_licence_text;
  // Checked over the whole text at once, so a single '\r' anywhere fails.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::size_t at = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string body = trimmed(resource_text(sections[i].resource));
    // An empty body means the resource was not found or held only newlines. Every listed licence
    // must be embedded here, unlike the missing-file case below.
    ASSERT_FALSE(body.empty()) << sections[i].heading << " has its text embedded";
    const bool last = i + 1 == sections.size();
    // For example, a middle section "curl" with body "X" must read "curl\n\nX\n\n\n\n", and the
    // last section "asio" with body "X" must read "asio\n\nX\n\n".
    const std::string expected = std::string(sections[i].heading) + "\n\n" + body + (last ? "\n\n" : "\n\n\n\n");
    // compare reads at most expected.size() characters from the offset, so a text that ends early
    // fails here instead of matching a shorter prefix.
    ASSERT_EQ(text.compare(at, expected.size(), expected), 0) << "section " << sections[i].heading;
    at += expected.size();
  }
  // The offset must land exactly on the end, so extra characters after the last section fail even
  // when every section matched.
  EXPECT_EQ(at, text.size()) << "nothing after the last section";
  // Spot checks that two resources hold the licences their headings name, beyond merely being
  // non-empty.
  EXPECT_NE(resource_text("resources/licences/font_awesome.txt").find("SIL OPEN FONT LICENSE Version 1.1"),
            std::string_view::npos);
  EXPECT_NE(resource_text("resources/licences/open_sans_roboto.txt").find("Apache License"), std::string_view::npos);
}

// Only the second resource is missing. "One" is a middle section, so its body ends with four
// newlines. "Gone" is last: "Gone" + "\n\n" + an empty body + "\n\n" gives the expected tail
// "\n\n\n\nGone\n\n\n\n".
TEST(licence_text, a_missing_file_leaves_its_heading_over_an_empty_text) {
  const std::vector<licence_section> sections = {{"One", "resources/licences/botan.txt"},
                                                 {"Gone", "resources/licences/no-such-file.txt"}};
  const std::string text = make_licence_text(sections);
  EXPECT_TRUE(text.ends_with("\n\n\n\nGone\n\n\n\n")) << text.substr(text.size() - 20);
}

class about_box : public ::testing::Test {
 protected:
  // Each test starts with the About dialog already open. SetUp fails if the session never becomes
  // active, "About" is not found or not clickable, or no dialog appears.
  void SetUp() override {
    ASSERT_TRUE(session.wait_active());
    create_serial_input();
    ui.v().resize({900, 700});
    ui.v().content({make_controls(ui.view(), 0x1F), window_background});
    ui.pump_for(1ms);
    auto* about = ui.find("About");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(kit::headless::click(ui.v(), *about));
    // The 1ms pump after the dialog appears gives it a turn to lay out before the tests read
    // bounds.
    ASSERT_TRUE(ui.pump_until([&] { return !ui.dialogs().empty(); }));
    ui.pump_for(1ms);
  }

  test_support::loopback_session session;
  test_support::panel_view ui;
};

// The four rows, top to bottom, are the heading, the maker line, the libraries line, and the
// scroller holding the licence box. Gaps are checked with 0.5 tolerance: the heading ends at or
// above the maker line, 35 below it comes the libraries line, and 5 below that the scroller.
TEST_F(about_box, shows_its_four_rows_in_order) {
  auto* heading = dynamic_cast<kit::basic_label*>(ui.find("About Kaldrion"));
  auto* maker = dynamic_cast<kit::basic_label*>(ui.find(about_maker_line));
  auto* libraries = dynamic_cast<kit::basic_label*>(ui.find("Kaldrion uses the following open-source libraries:"));
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(ui.v());
  auto* licences = kit::headless::find_by_kind<kit::basic_text_box>(ui.v());
  ASSERT_TRUE(heading && maker && libraries && scroller && licences);
  EXPECT_EQ(heading->get_font().family, kit::get_theme().heading_font.family) << "the heading style";
  EXPECT_EQ(heading->get_font().bold, kit::get_theme().heading_font.bold) << "the heading style";
  EXPECT_LT(heading->bounds().bottom, maker->bounds().top + 0.5f);
  EXPECT_NEAR(libraries->bounds().top - maker->bounds().bottom, 35, 0.5);
  EXPECT_NEAR(scroller->bounds().top - libraries->bounds().bottom, 5, 0.5);
  // The heading and maker line are centred on the scroller's middle within 1. The libraries line
  // instead starts at the scroller's left edge.
  const float centre = (scroller->bounds().left + scroller->bounds().right) / 2;
  EXPECT_NEAR((heading->bounds().left + heading->bounds().right) / 2, centre, 1) << "heading centred";
  EXPECT_NEAR((maker->bounds().left + maker->bounds().right) / 2, centre, 1) << "maker line centred";
  EXPECT_NEAR(libraries->bounds().left, scroller->bounds().left, 0.5) << "not centred";
  EXPECT_GE(scroller->bounds().width(), 600);
  EXPECT_EQ(licences->get_text(), about_licence_text);
  auto* dialog = ui.dialogs().front();
  // The box has only an OK button, with no Cancel.
  EXPECT_EQ(dialog->cancel_button(), nullptr);
  EXPECT_EQ(dialog->ok_button().get_text(), "OK");
  EXPECT_EQ(dialog->ok_button().body_color(), kit::rgba(0, 0, 1, 0.4f));
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "about_box").empty());
}

TEST_F(about_box, the_licence_text_scrolls_wraps_and_ignores_typing) {
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(ui.v());
  auto* licences = kit::headless::find_by_kind<kit::basic_text_box>(ui.v());
  ASSERT_TRUE(scroller && licences);
  EXPECT_TRUE(scroller->has_bar());
  EXPECT_LE(licences->bounds().width(), scroller->bounds().width()) << "no horizontal scrolling";
  // Counts hard lines as newlines plus one, so "a\nb" counts 2. The box is no wider than the
  // scroller, so more displayed lines than this can only come from wrapping.
  const auto hard_lines = static_cast<std::size_t>(std::count(about_licence_text.begin(), about_licence_text.end(), '\n')) + 1;
  EXPECT_GT(licences->line_count(), hard_lines) << "long lines wrap at the box's width";
  const float before = scroller->position();
  const auto b = scroller->bounds();
  // Wheels 3 at the scroller's centre. Only a change of position is required, not its direction.
  kit::headless::wheel(ui.v(), {(b.left + b.right) / 2, (b.top + b.bottom) / 2}, 3);
  ui.pump_for(1ms);
  EXPECT_NE(scroller->position(), before);

  // The click puts the licence box under the pointer first. Typing, Backspace and Delete must then
  // leave its text exactly as built.
  ASSERT_TRUE(kit::headless::click(ui.v(), *licences));
  kit::headless::type(ui.v(), "typed");
  kit::headless::press(ui.v(), kit::key_code::backspace);
  kit::headless::press(ui.v(), kit::key_code::del);
  ui.pump_for(5ms);
  EXPECT_EQ(licences->get_text(), about_licence_text);
}

TEST_F(about_box, ok_closes_it_and_sends_nothing) {
  auto* ok = ui.find("OK");
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(kit::headless::click(ui.v(), *ok));
  ui.pump_for(5ms);
  EXPECT_TRUE(ui.dialogs().empty());
  // Flushing before reading the frames means a frame still queued by the click would show up. None
  // may.
  session.flush();
  EXPECT_TRUE(session.frames().empty());
}

}  // namespace
