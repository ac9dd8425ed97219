// Protects the control panel: which control each control-flags bit enables, the layout (margins,
// sizes, alignment, colours), that narrow exposes draw it as a full redraw does, what survives a
// rebuild (serial box text, busy animation) and what does not (percent box values, focus, open
// dialogs), the limit boxes' "Set", Enter and filter, and "Check for updates" running the entry
// that start-up hands in.
#include "panel/control_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/message_boxes.h"
#include "panel/panel_context.h"
#include "panel/ui_bridge.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"
#include "support/rendered_view.h"

namespace {

using namespace std::chrono_literals;
using kit::headless::click;
using kit::headless::find_all_by_kind;
using kit::headless::find_by_kind;
using kit::headless::is_enabled;
using kit::headless::press;
using kit::headless::type;
using test_support::bytes;

// Which bit enables each control; 0 for the controls no flag disables.
struct enable_rule {
  const char* text;
  std::uint8_t mask;
};
// Bit 0x01 gates the inverter commands and Apply. Bits 0x02, 0x04, 0x08 and 0x10 each gate a
// single button. A mask of 0 means the control is enabled under every flag value.
constexpr enable_rule button_rules[] = {
    {"Apply", 0x01},           {"Read alarm data", 0x01},     {"Read system config", 0x01},
    {"Grid profile download", 0x01}, {"Firmware info", 0x01}, {"Set energy", 0x01},
    {"Change power limit", 0x01}, {"Grid profile upload", 0x01}, {"Run data", 0x01},
    {"Device info", 0x01},     {"Turn on", 0x01},             {"Turn off", 0x01},
    {"Restart", 0x01},         {"Update dongle BL", 0x02},    {"Update dongle", 0x04},
    {"Firmware update", 0x08}, {"Search", 0x10},              {"Open Website", 0},
    {"Check for updates", 0},  {"About", 0},                  {"E-Mail support", 0},
};

// The serial box and the busy bar are shared globals that outlive each panel build. SetUp creates
// the serial box and empties it, because a rebuild keeps its text and would otherwise carry it
// from one test into the next. TearDown hands the busy bar a zero period so that an animation
// started here does not run on.
class control_panel : public ::testing::Test {
 protected:
  void SetUp() override {
    create_serial_input();
    serial_input->set_text("");
  }
  void TearDown() override { busy_bar->animate(std::chrono::duration<double>::zero()); }

  // Runs the posted work as well, so that whatever the rebuild posted has taken effect before the
  // test looks at the view.
  void rebuild(std::uint8_t flags) {
    rebuild_controls(ui.view(), flags);
    kit::headless::run_posted();
  }
  // The two percent boxes, "Active power limit" first.
  std::vector<kit::basic_input_box*> percent_boxes() {
    // Every input box except the serial box. They are sorted by top edge, so index 0 is the upper
    // box, the active limit, as the layout test checks.
    std::vector<kit::basic_input_box*> boxes;
    for (auto* b : find_all_by_kind<kit::basic_input_box>(ui.v())) {
      if (b != serial_input.get()) boxes.push_back(b);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](auto* a, auto* b) { return a->bounds().top < b->bounds().top; });
    return boxes;
  }
  // Also sorted by top edge, so sets[0] belongs to the active box and sets[1] to the reactive one.
  std::vector<kit::element*> set_buttons() {
    auto found = kit::headless::find_all_by_text(ui.v(), "Set");
    std::sort(found.begin(), found.end(),
              [](auto* a, auto* b) { return a->bounds().top < b->bounds().top; });
    return found;
  }
  kit::rect bounds_of(const char* text) { return ui.find(text)->bounds(); }

  test_support::panel_view ui;
};

TEST_F(control_panel, each_flag_bit_enables_its_controls_and_others_never_disable) {
  // 0x00 clears every bit and 0x1F sets all five used bits. 0xE0 sets only higher bits, so only
  // the mask-0 controls may be enabled. The single bits and 0x11 check that each bit acts alone.
  for (const std::uint8_t flags : {0x00, 0x1F, 0xE0, 0x11, 0x01, 0x02, 0x04, 0x08, 0x10}) {
    rebuild(flags);
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int{flags});
    for (const auto& rule : button_rules) {
      auto* e = ui.find(rule.text);
      ASSERT_NE(e, nullptr) << rule.text;
      // Traced for flags 0x11: "Update dongle" has mask 0x04, and 0x11 & 0x04 is 0, so it is
      // disabled. "Search" has mask 0x10, so it is enabled. "About" has mask 0 and is enabled
      // under any flags.
      EXPECT_EQ(is_enabled(ui.v(), *e), rule.mask == 0 || (flags & rule.mask) != 0) << rule.text;
    }
    // The serial box and both "Set" buttons follow bit 0. The drop-down and the percent boxes stay
    // enabled under every flag value, which is why Enter in a percent box still sends when bit 0
    // is clear.
    const bool inverter = (flags & 0x01) != 0;
    EXPECT_EQ(is_enabled(ui.v(), *serial_input), inverter) << "serial_input";
    const auto sets = set_buttons();
    ASSERT_EQ(sets.size(), 2u);
    for (auto* s : sets) EXPECT_EQ(is_enabled(ui.v(), *s), inverter) << "Set";
    auto* drop_down = find_by_kind<kit::basic_button_menu>(ui.v());
    ASSERT_NE(drop_down, nullptr);
    EXPECT_TRUE(is_enabled(ui.v(), *drop_down));
    const auto boxes = percent_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (auto* b : boxes) EXPECT_TRUE(is_enabled(ui.v(), *b)) << "percent box";
  }
}

TEST_F(control_panel, screenshots_with_every_control_enabled_and_disabled) {
  serial_input->set_text("A12345678-155");
  rebuild(0x1F);
  // A non-empty result from save_screen is taken as the picture having been saved.
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "control_panel_flags_1f").empty());
  rebuild(0x00);
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "control_panel_flags_00").empty());
}

TEST_F(control_panel, exposed_in_narrow_columns_the_panel_equals_a_full_redraw) {
  // Columns 7 px wide cut through every heading and label; each is drawn alone, clipped to itself.
  serial_input->set_text("A12345678-155");
  rebuild(0x1F);
  ASSERT_EQ(ui.v().size(), (kit::extent{640, 480}));
  const auto whole = test_support::render(ui.v());
  // canvas_ok is checked as well, because a canvas in an error state could leave some strips
  // undrawn.
  const auto in_columns = test_support::render_in_strips(ui.v(), 7);
  EXPECT_TRUE(in_columns.canvas_ok);
  EXPECT_EQ(test_support::differing_pixels(in_columns, whole), 0u);
}

TEST_F(control_panel, layout_follows_the_margins_and_sizes) {
  rebuild(0x1F);
  const auto view_size = ui.v().size();
  auto* bar = find_by_kind<kit::basic_status_bar>(ui.v());
  ASSERT_EQ(bar, busy_bar.get());
  // The bar is 25 tall and inset 5 at left and right. Its bottom may reach half a pixel past the
  // 5-pixel bottom margin.
  EXPECT_FLOAT_EQ(bar->bounds().height(), 25);
  EXPECT_FLOAT_EQ(bar->bounds().left, 5);
  EXPECT_FLOAT_EQ(bar->bounds().right, view_size.x - 5);
  EXPECT_LE(bar->bounds().bottom, view_size.y - 5 + 0.5f);

  // "Search" fills the width of the serial row, which starts 2 right of the box's left margin.
  const auto search = bounds_of("Search");
  EXPECT_GE(search.width(), 200);
  EXPECT_NEAR(search.left, serial_input->bounds().left - 2, 0.5);
  EXPECT_NEAR(search.right, bounds_of("Apply").right, 0.5);
  // The gap above "Search" is measured from the lowest of the row's three parts, whichever is
  // tallest.
  const float row_bottom = std::max({serial_input->bounds().bottom, bounds_of("Apply").bottom,
                                    find_by_kind<kit::basic_button_menu>(ui.v())->bounds().bottom});
  EXPECT_NEAR(search.top - row_bottom, 5, 0.5);
  EXPECT_GE(serial_input->bounds().width(), 200);
  EXPECT_GE(bounds_of("Apply").width(), 75 - 0.01f);
  auto* drop_down = find_by_kind<kit::basic_button_menu>(ui.v());
  EXPECT_NEAR(drop_down->bounds().left, serial_input->bounds().right, 0.5);
  EXPECT_EQ(drop_down->icon_code_point(), 0xE807u);
  EXPECT_EQ(drop_down->position(), kit::menu_position::bottom_right);
  EXPECT_EQ(drop_down->body_color(), kit::rgba(0, 0, 0, 50 / 255.0f));
  // The label is centred over the settings row.
  const auto label = bounds_of("Inverter serial number");
  // The tolerance here is 1 rather than 0.5.
  EXPECT_NEAR((label.left + label.right) / 2, (search.left + search.right) / 2, 1);

  // Commands: "Turn on" 25 below the content's top, the others 5 apart, centred in one column.
  const auto on = bounds_of("Turn on"), off = bounds_of("Turn off"), restart = bounds_of("Restart");
  EXPECT_NEAR(off.top - on.bottom, 5, 0.5);
  EXPECT_NEAR(restart.top - off.bottom, 5, 0.5);
  EXPECT_NEAR((on.left + on.right) / 2, (restart.left + restart.right) / 2, 0.5);

  // Limit boxes: box, "%" 2 to its right, "Set" 10 further; the reactive box under the active one.
  const auto boxes = percent_boxes();
  const auto sets = set_buttons();
  ASSERT_EQ(boxes.size(), 2u);
  ASSERT_EQ(sets.size(), 2u);
  // bounds_of returns the first "%" found. Only the pair in the active row is measured, and it
  // uses sets[0] and boxes[0].
  EXPECT_NEAR(sets[0]->bounds().left - bounds_of("%").right, 10, 0.5);
  EXPECT_NEAR(bounds_of("%").left - boxes[0]->bounds().right, 2, 0.5);
  EXPECT_LT(bounds_of("Active power limit").bottom, boxes[0]->bounds().top);
  EXPECT_LT(boxes[0]->bounds().bottom, bounds_of("Reactive power limit").top);
  // The command column starts more than 10 from the view's left edge and ends left of the limit
  // boxes.
  EXPECT_GT(on.left - 10, 0);
  EXPECT_LT(restart.right, boxes[0]->bounds().left);

  // Data: two columns of six, in order, each button 2 below the previous cell.
  const char* left[] = {"Read alarm data", "Read system config", "Grid profile download",
                        "Firmware info", "Set energy", "Update dongle"};
  const char* right[] = {"Firmware update", "Change power limit", "Grid profile upload",
                         "Run data", "Device info", "Update dongle BL"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(bounds_of(left[i]).top, bounds_of(right[i]).top, 0.5) << left[i];
    EXPECT_LT(bounds_of(left[i]).right, bounds_of(right[i]).left) << left[i];
    if (i > 0) {
      // 0.01 of slack allows for rounding in float positions.
      EXPECT_GE(bounds_of(left[i]).top - bounds_of(left[i - 1]).bottom, 2 - 0.01) << left[i];
    }
  }
  EXPECT_GT(bounds_of("Read alarm data").left, search.right) << "Data is the right column";

  // Support: spans the width; first button at the left, last at the right, 10 inside the group.
  const auto web = bounds_of("Open Website"), mail = bounds_of("E-Mail support");
  // The first button sits at 15 from the left: the view's 5-pixel margin plus the group's inset of
  // 10.
  EXPECT_NEAR(web.left, 5 + 10, 0.5);
  EXPECT_NEAR(mail.right, view_size.x - 5 - 10, 0.5);
  EXPECT_GT(web.top, bounds_of("Update dongle").bottom);
  EXPECT_LT(web.bottom, bar->bounds().top);
  const auto updates = bounds_of("Check for updates"), about = bounds_of("About");
  EXPECT_LT(web.right, updates.left);
  EXPECT_LT(updates.right, about.left);
  EXPECT_LT(about.right, mail.left);
}

// The least size of each layer must fit 640 by 480, since a window grows to its content's least
// size. Every shown element is then checked to lie inside the view, with 0.01 of slack.
TEST_F(control_panel, the_panel_fits_the_main_windows_640_by_480) {
  // At the window's own size, never grown to the content first.
  rebuild_controls(ui.view(), 0x1F);
  kit::headless::run_posted();
  const auto size = ui.v().size();
  ASSERT_EQ(size, (kit::extent{640, 480}));
  for (const auto& layer : ui.v().layers()) {
    const auto limits = layer->limits(kit::basic_context{ui.v(), ui.v().measure_canvas()});
    EXPECT_LE(limits.min.x, size.x);
    EXPECT_LE(limits.min.y, size.y);
  }
  const kit::rect window{0, 0, size.x, size.y};
  int checked = 0;
  kit::headless::visit_shown(ui.v(), [&](kit::element& e) {
    const auto b = e.bounds();
    const bool inside = b.left >= window.left - 0.01f && b.top >= window.top - 0.01f &&
                        b.right <= window.right + 0.01f && b.bottom <= window.bottom + 0.01f;
    EXPECT_TRUE(inside) << "\"" << e.shown_text() << "\" at (" << b.left << ", " << b.top << ")-(" << b.right
                        << ", " << b.bottom << ")";
    ++checked;
    return false;
  });
  EXPECT_GT(checked, 0);
  auto* last = ui.find("Update dongle BL");
  ASSERT_NE(last, nullptr);
  EXPECT_LE(last->bounds().right, 640 - 5 - 5);  // inside the Data group and the column's margin
  kit::headless::save_screen(ui.v(), "control_panel_640x480");
}

TEST_F(control_panel, buttons_have_their_body_colours) {
  rebuild(0x1F);
  struct colour_case {
    const char* text;
    kit::color body;
  };
  const colour_case cases[] = {
      {"Turn on", kit::rgba(0, 0.7f, 0, 0.4f)},
      {"Turn off", kit::rgba(1, 0, 0, 0.4f)},
      {"Restart", kit::rgba(218 / 255.0f, 170 / 255.0f, 0, 0.8f)},
      {"Run data", kit::rgba(0, 0, 1, 0.4f)},
      {"Apply", kit::rgba(0, 0, 1, 0.4f)},
      {"About", kit::rgba(0, 0, 1, 0.4f)},
  };
  for (const auto& c : cases) {
    auto* b = dynamic_cast<kit::basic_button*>(ui.find(c.text));
    ASSERT_NE(b, nullptr) << c.text;
    EXPECT_EQ(b->body_color(), c.body) << c.text;
  }
  // "Set" shares the blue body of "Run data", "Apply" and "About".
  for (auto* s : set_buttons()) {
    EXPECT_EQ(dynamic_cast<kit::basic_button*>(s)->body_color(), kit::rgba(0, 0, 1, 0.4f));
  }
}

// serial_input is built once in SetUp and survives rebuilds, so its text stays. The percent boxes
// are built anew with "100", and focus is dropped as it is with any new content.
TEST_F(control_panel, rebuild_keeps_serial_text_and_resets_percent_boxes_and_focus) {
  rebuild(0x1F);
  serial_input->set_text("A12345678-155");
  auto boxes = percent_boxes();
  boxes[0]->set_text("42");
  click(ui.v(), *boxes[0]);
  ASSERT_NE(ui.v().focused(), nullptr);

  rebuild(0x1F);
  EXPECT_EQ(serial_input->get_text(), "A12345678-155");
  // The top layer is still held by the view after the rebuild.
  EXPECT_TRUE(ui.v().has_layer(*ui.top_layer()));
  boxes = percent_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (auto* b : boxes) EXPECT_EQ(b->get_text(), "100");
  EXPECT_EQ(ui.v().focused(), nullptr);

  // Focus on the serial box is not carried over either.
  click(ui.v(), *serial_input);
  ASSERT_EQ(ui.v().focused(), serial_input.get());
  rebuild(0x00);
  EXPECT_EQ(ui.v().focused(), nullptr);
  EXPECT_EQ(serial_input->get_text(), "A12345678-155");
}

TEST_F(control_panel, rebuild_leaves_the_busy_animation_running) {
  rebuild(0x1F);
  busy_bar->animate(std::chrono::duration<double>(0.05));
  // The steps count is read after 60 ms at the 0.05 period, so later steps can be told apart.
  ui.pump_for(60ms);
  const long steps = busy_bar->steps();
  rebuild(0x11);
  EXPECT_EQ(find_by_kind<kit::basic_status_bar>(ui.v()), busy_bar.get());
  EXPECT_TRUE(busy_bar->is_animating());
  ui.pump_for(120ms);
  // A larger count shows that the same bar went on stepping across the rebuild.
  EXPECT_GT(busy_bar->steps(), steps);
}

TEST_F(control_panel, rebuild_removes_open_dialogs) {
  rebuild(0x1F);
  make_alert(ui.view(), "Invalid serial number!");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Invalid serial number!"); }));
  rebuild(0x1F);
  EXPECT_FALSE(ui.shown("Invalid serial number!"));
  // Two layers remain, those the rebuild sets up, and the alert's layer is gone.
  EXPECT_EQ(ui.v().layers().size(), 2u);
}

TEST_F(control_panel, typing_into_a_percent_box_keeps_it_a_percent) {
  rebuild(0x1F);
  auto* box = percent_boxes()[0];
  click(ui.v(), *box);
  press(ui.v(), kit::key_code::end);
  type(ui.v(), "9");
  // "9" typed after "100" makes "1009", which the filter cuts back to "100".
  EXPECT_EQ(box->get_text(), "100") << "1009 becomes 100";
  box->set_text("5");
  press(ui.v(), kit::key_code::end);
  type(ui.v(), "x");
  EXPECT_EQ(box->get_text(), "5") << "a letter never stays";
  press(ui.v(), kit::key_code::backspace);
  // The box may be empty; Enter or Set then sends nothing, as the next tests show.
  EXPECT_EQ(box->get_text(), "");
}

TEST_F(control_panel, a_mid_text_edit_in_a_percent_box_stays_in_place_and_set_sends_it) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  rebuild(0x1F);
  auto* box = percent_boxes()[0];
  click(ui.v(), *box);
  // Control+A selects everything, so "50" replaces the text. Home and Delete remove the "5", and
  // "4" makes "40", which is 400 tenths or 0x0190.
  press(ui.v(), kit::key_code::a, kit::mod_control);
  type(ui.v(), "50");
  press(ui.v(), kit::key_code::home);
  press(ui.v(), kit::key_code::del);
  type(ui.v(), "4");
  EXPECT_EQ(box->get_text(), "40");
  click(ui.v(), *set_buttons()[0]);
  session.flush();
  bytes forty{0x01, 13, 0x00, 0x02, 0x01, 0x90};  // 400 tenths
  forty.resize(20, 0);
  EXPECT_EQ(session.frames(), std::vector<bytes>{forty});
}

TEST_F(control_panel, set_and_enter_send_the_limit_and_an_empty_box_sends_nothing) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  rebuild(0x1F);
  auto boxes = percent_boxes();
  auto sets = set_buttons();
  boxes[0]->set_text("50");
  click(ui.v(), *sets[0]);                         // 13: 01 F4
  click(ui.v(), *boxes[0]);
  press(ui.v(), kit::key_code::enter);             // 13: 01 F4 again
  boxes[1]->set_text("7");
  click(ui.v(), *sets[1]);                         // 17: 00 46
  boxes[1]->set_text("");
  // An empty box sends nothing either way, from Set or from Enter.
  click(ui.v(), *sets[1]);                         // nothing
  click(ui.v(), *boxes[1]);
  press(ui.v(), kit::key_code::enter);             // nothing

  // With bit 0 clear "Set" ignores clicks, yet Enter in its box still sends.
  rebuild(0x00);
  boxes = percent_boxes();
  sets = set_buttons();
  click(ui.v(), *sets[0]);                         // nothing
  click(ui.v(), *boxes[1]);
  // The rebuild reset the reactive box to "100", so Enter sends 1000 = 0x03E8 with code 17.
  press(ui.v(), kit::key_code::enter);             // 17: 03 E8
  click(ui.v(), *ui.find("Run data"));             // disabled: nothing
  session.flush();

  // Builds the same layout as power_limit_frame in the command button tests: a four-byte header
  // with 0x02, two payload bytes, zero-padded to 20.
  auto frame = [](std::uint8_t code, std::uint8_t high, std::uint8_t low) {
    bytes f{0x01, code, 0x00, 0x02, high, low};
    f.resize(20, 0);
    return f;
  };
  EXPECT_EQ(session.frames(), (std::vector<bytes>{frame(13, 0x01, 0xF4), frame(13, 0x01, 0xF4),
                                                 frame(17, 0x00, 0x46), frame(17, 0x03, 0xE8)}));
}

TEST_F(control_panel, clicking_an_enabled_command_button_sends_its_command) {
  test_support::loopback_session session;
  ASSERT_TRUE(session.wait_active());
  rebuild(0x1F);
  click(ui.v(), *ui.find("Run data"));
  click(ui.v(), *ui.find("Run data"));
  click(ui.v(), *ui.find("Update dongle BL"));
  click(ui.v(), *ui.find("Open Website"));  // sends nothing to the server
  session.flush();
  // 0xFA is 250, the "Update dongle BL" code. "Open Website" adds no frame.
  EXPECT_EQ(session.frames(), (std::vector<bytes>{{0x01, 0x0E, 0x00, 0x00}, {0x01, 0x0E, 0x00, 0x00},
                                                 {0x01, 0xFA, 0x00, 0x00}}));
}

TEST_F(control_panel, check_for_updates_runs_the_entry_handed_in_with_the_main_view) {
  std::vector<kit::view*> runs;
  // Each run records the view that was handed in, so the test can check it is the panel's own
  // view.
  set_panel_entries([&runs](const view_handle& view) { runs.push_back(view.get()); });
  rebuild(0x00);
  // The entry is clearing after the build, yet the two clicks below still run the handler captured
  // at the build.
  set_panel_entries({});  // a panel keeps the entry it was built with
  click(ui.v(), *ui.find("Check for updates"));
  click(ui.v(), *ui.find("Check for updates"));
  EXPECT_EQ(runs, (std::vector<kit::view*>{&ui.v(), &ui.v()}));

  rebuild(0x00);  // built without an entry: the button does nothing
  click(ui.v(), *ui.find("Check for updates"));
  // A panel built while no entry is set ignores the click, so the count stays at the earlier two.
  EXPECT_EQ(runs.size(), 2u);
}

}  // namespace
