// Protects the table windows as the user meets them, with the headless host: a message opens a
// window of its own with the title, sections and rows in order and in the given form; "Refresh"
// sends the exact frame; a message naming an open window with an integer "c" replaces its content
// in place; identifiers are drawn as required; closing a window releases it and leaves the others;
// the registry outlives sessions; messages reach the screen while a blocking dialog is open; a row
// text that cairo refuses is drawn as '?' with every row and the button after it; a very long first
// row leaves the window within the work area, the other rows whole in sight; closed big windows give
// their memory back to the system, and so do big windows updated in place with a small table; an
// update that a later one replaces before it has run is never built or laid out; "Refresh" under
// the resting pointer stays hovered across an update; at most 32 server windows (tables and alarms
// together) are open at once, a refused one is logged, and updates of open windows still apply.
#include "panel/server_windows/table_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "connection/connection_loop.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/server_windows/alarm_windows.h"
#include "panel/server_windows/window_cap.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/server_windows/table_view.h"
#include "panel/ui_bridge.h"
#include "protocol/server_stream.h"
#include "support/loopback_session.h"
#include "support/refused_text.h"
#include "support/rendered_view.h"
#include "support/server_window_fixture.h"

namespace {

using namespace std::chrono_literals;
using kit::headless::click;
using kit::headless::find_all_by_kind;
using kit::headless::find_by_text;
using test_support::bytes;
using test_support::loopback_session;
using test_support::payload_of;
using test_support::server_window_view;

constexpr const char* config_table =
    R"({"t":"System config","d":{"Grid":[{"n":"Voltage","v":230.456,"u":"V"},{"n":"Frequency","v":50.0,"u":"Hz"}],)"
    R"("Inverter":[{"n":"Model","v":"KD-600"},{"n":"Online","v":true}]}})";

// A draw that returns the given values in turn (then 1 and 2 for ever).
struct draw_sequence {
  std::vector<std::uint16_t> values;
  std::size_t calls = 0;
  table_id_draw function() {
    return [this] {
      const std::uint16_t v = calls < values.size() ? values[calls] : static_cast<std::uint16_t>(1 + calls % 2);
      ++calls;
      return v;
    };
  }
};

class table_windows_test : public ::testing::Test {
 protected:
  void SetUp() override { set_table_id_draw({}); }
  void TearDown() override { set_table_id_draw({}); }

  // The message arrives on the connection thread (here: the test thread) and the UI thread runs.
  void receive(const std::string& json) { receive_payload(payload_of(json)); }
  void receive_payload(const std::vector<std::uint8_t>& payload) {
    table_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
    kit::headless::run_posted();
  }

  std::vector<std::uint32_t> identifiers() {
    std::vector<std::uint32_t> ids;
    const std::lock_guard lock(table_windows_mutex);
    for (const auto& [id, window] : table_windows) ids.push_back(id);
    return ids;
  }

  std::uint32_t identifier_of(const kit::window& w) {
    const std::lock_guard lock(table_windows_mutex);
    for (const auto& [id, window] : table_windows)
      if (&window->window() == &w) return id;
    return 0;
  }

  static kit::view& in(const kit::window& w) { return server_window_view::view_in(w); }

  // Texts of the labels and headings shown in a window, top to bottom, left to right.
  static std::vector<std::string> texts_in(const kit::window& w) {
    auto labels = find_all_by_kind<kit::basic_label>(in(w));
    std::sort(labels.begin(), labels.end(), [](auto* a, auto* b) {
      return a->bounds().top != b->bounds().top ? a->bounds().top < b->bounds().top : a->bounds().left < b->bounds().left;
    });
    std::vector<std::string> texts;
    for (auto* l : labels) texts.push_back(l->get_text());
    return texts;
  }

  server_window_view ui;
};

TEST_F(table_windows_test, a_message_opens_a_window_with_its_title_sections_and_rows_in_order) {
  receive(config_table);
  const auto windows = ui.windows_titled("System config");
  ASSERT_EQ(windows.size(), 1u);
  const kit::window& w = *windows[0];
  EXPECT_EQ(w.style(), 15);
  EXPECT_EQ(w.position(), (kit::point{20, 20}));
  // The bounds' width stays; the height becomes the primary monitor's work area (headless: 1040).
  EXPECT_EQ(w.size(), (kit::extent{640, static_cast<float>(kit::work_area_height())}));
  EXPECT_EQ(texts_in(w), (std::vector<std::string>{"Grid", "Voltage", "230.46 V", "Frequency", "50.00 Hz",
                                                   "Inverter", "Model", "KD-600", "Online", "1"}));
  EXPECT_EQ(find_by_text(in(w), "Refresh"), nullptr);
  // The main view is untouched, and the view's bottom layer is the window background.
  EXPECT_TRUE(ui.v().layers().empty());
  ASSERT_EQ(in(w).layers().size(), 2u);
  EXPECT_EQ(in(w).layers().front(), window_background);
  EXPECT_EQ(identifiers().size(), 1u);
}

TEST_F(table_windows_test, sections_and_rows_have_their_margins_alignment_and_panel) {
  receive(config_table);
  const auto windows = ui.windows_titled("System config");
  ASSERT_EQ(windows.size(), 1u);
  kit::view& v = in(*windows[0]);
  const float width = v.size().x;
  const auto bounds = [&](const char* text) {
    auto* e = find_by_text(v, text);
    return e ? e->bounds() : kit::rect{};
  };
  // Names at the left edge of the row (section margin 20, row margin 20), values at the right.
  for (const char* name : {"Voltage", "Frequency", "Model", "Online"}) EXPECT_FLOAT_EQ(bounds(name).left, 40) << name;
  for (const char* value : {"230.46 V", "50.00 Hz", "KD-600", "1"})
    EXPECT_FLOAT_EQ(bounds(value).right, width - 40) << value;
  // The row tile has 2 above and below: rows follow each other at the label height plus 4.
  EXPECT_FLOAT_EQ(bounds("Frequency").top - bounds("Voltage").top, bounds("Voltage").height() + 4);
  // Section titles are centred over their panel, 4 below its top edge; the panel starts 20 in.
  const auto panels = find_all_by_kind<kit::panel_element>(v);
  ASSERT_EQ(panels.size(), 2u);
  for (auto* p : panels) EXPECT_FLOAT_EQ(p->opacity(), 1.0f);
  const kit::rect first = panels[0]->bounds().top < panels[1]->bounds().top ? panels[0]->bounds() : panels[1]->bounds();
  const kit::rect second = panels[0]->bounds().top < panels[1]->bounds().top ? panels[1]->bounds() : panels[0]->bounds();
  EXPECT_EQ(first.left, 20);
  EXPECT_EQ(first.top, 20);
  EXPECT_EQ(first.right, width - 20);
  EXPECT_FLOAT_EQ(second.top, first.bottom + 5 + 20) << "5 below one section, 20 above the next";
  const kit::rect grid = bounds("Grid");
  EXPECT_FLOAT_EQ(grid.top, first.top + 4);
  EXPECT_NEAR((grid.left + grid.right) / 2, (first.left + first.right) / 2, 0.5f);
  // The first row starts below the title bar (title height plus 4 and 4) and its top margin.
  EXPECT_FLOAT_EQ(bounds("Voltage").top, grid.bottom + 4 + 2);
  const auto bars = find_all_by_kind<kit::title_bar_element>(v);
  ASSERT_EQ(bars.size(), 2u);
}

TEST_F(table_windows_test, a_very_long_first_row_is_cut_at_the_work_area_and_the_other_rows_stay_in_sight) {
  const std::string long_name(20000, 'W');
  receive(R"({"t":"Wide","d":{"Grid":[{"n":")" + long_name + R"(","v":"first"},{"n":"Voltage","v":230.456,"u":"V"}]}})");
  const auto windows = ui.windows_titled("Wide");
  ASSERT_EQ(windows.size(), 1u);
  const kit::window& w = *windows[0];
  kit::view& v = in(w);
  v.layout();
  // The content asks for more than the work area: the window takes the work area, no more.
  EXPECT_EQ(w.size(), kit::work_area());
  EXPECT_EQ(v.size(), w.size());
  const auto bounds = [&](const std::string& text) { return test_support::bounds_of_text(v, text); };
  // The long name starts where a name starts and runs on past the window's edge, where it is cut.
  EXPECT_FLOAT_EQ(bounds(long_name).left, 40);
  EXPECT_GT(bounds(long_name).right, v.size().x);
  // The second row keeps its form inside the window.
  EXPECT_FLOAT_EQ(bounds("Voltage").left, 40);
  EXPECT_FLOAT_EQ(bounds("230.46 V").right, v.size().x - 40);
}

TEST_F(table_windows_test, refresh_row_sits_below_the_scroller_with_its_margins_and_colour) {
  receive(R"({"t":"Run data","i":0,"c":21,"d":{"A":[{"n":"x","v":"1"}]}})");
  const auto windows = ui.windows_titled("Run data");
  ASSERT_EQ(windows.size(), 1u);
  kit::view& v = in(*windows[0]);
  auto* refresh = dynamic_cast<kit::basic_button*>(find_by_text(v, "Refresh"));
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->body_color(), kit::rgba(0, 0, 1, 0.4f));
  EXPECT_FLOAT_EQ(refresh->bounds().left, 20);
  EXPECT_FLOAT_EQ(refresh->bounds().right, v.size().x - 20);
  EXPECT_FLOAT_EQ(refresh->bounds().bottom, v.size().y - 5);
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(v);
  ASSERT_NE(scroller, nullptr);
  EXPECT_FLOAT_EQ(scroller->bounds().bottom, refresh->bounds().top);
  EXPECT_FLOAT_EQ(scroller->bounds().top, 0);
}

TEST_F(table_windows_test, refresh_sends_the_command_with_the_identifier_little_endian) {
  draw_sequence draws{{0x1234, 0x5678}};
  set_table_id_draw(draws.function());
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  receive(R"({"t":"Run data","i":null,"c":21})");
  const auto windows = ui.windows_titled("Run data");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(identifier_of(*windows[0]), 0x12345678u);
  auto* refresh = find_by_text(in(*windows[0]), "Refresh");
  ASSERT_NE(refresh, nullptr);
  ASSERT_TRUE(click(in(*windows[0]), *refresh));
  session.flush();
  bytes expected{0x01, 21, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12};
  expected.resize(20, 0);
  EXPECT_EQ(session.frames(), (std::vector<bytes>{expected}));
  // Nothing changes on screen until the server answers.
  EXPECT_EQ(ui.windows_titled("Run data").size(), 1u);
}

TEST_F(table_windows_test, refresh_between_sessions_sends_nothing) {
  receive(R"({"t":"Run data","i":0,"c":21})");
  const auto windows = ui.windows_titled("Run data");
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(click(in(*windows[0]), *find_by_text(in(*windows[0]), "Refresh")));  // no session: dropped
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  session.flush();
  EXPECT_TRUE(session.frames().empty());
}

TEST_F(table_windows_test, a_message_naming_an_open_window_with_an_integer_c_updates_it_in_place) {
  loopback_session session;
  ASSERT_TRUE(session.wait_active());
  std::string many_rows;
  for (int i = 0; i < 100; ++i) many_rows += std::string(i ? "," : "") + R"({"n":"Row","v":"x"})";
  receive(R"({"t":"Run data","i":0,"c":21,"d":{"Old":[)" + many_rows + "]}}");
  auto windows = ui.windows_titled("Run data");
  ASSERT_EQ(windows.size(), 1u);
  kit::window& w = *windows[0];
  const std::uint32_t id = identifier_of(w);
  ASSERT_NE(id, 0u);
  w.size({500, 700});  // the user resized it and scrolled down
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(in(w));
  ASSERT_NE(scroller, nullptr);
  scroller->set_position(400);
  in(w).layout();
  ASSERT_GT(scroller->position(), 0);
  const auto old_scroller = scroller->shared_from_this();  // kept, so a new one cannot take its address

  receive(R"({"t":"Another title","i":)" + std::to_string(id) + R"(,"c":300,"d":{"New":[{"n":"Power","v":2.25,"u":"kW"}]}})");
  EXPECT_EQ(ui.other_windows().size(), 1u) << "nothing opens";
  EXPECT_EQ(ui.windows_titled("Another title").size(), 0u);
  ASSERT_EQ(ui.windows_titled("Run data").size(), 1u);
  EXPECT_EQ(w.title(), "Run data");
  EXPECT_EQ(w.size(), (kit::extent{500, 700}));
  EXPECT_EQ(identifier_of(w), id);
  EXPECT_EQ(texts_in(w), (std::vector<std::string>{"New", "Power", "2.25 kW"}));
  auto* new_scroller = kit::headless::find_by_kind<kit::basic_vscroller>(in(w));
  ASSERT_NE(new_scroller, nullptr);
  EXPECT_NE(new_scroller, old_scroller.get());
  EXPECT_EQ(new_scroller->position(), 0) << "the new content shows from its top";

  // The new "Refresh" sends the newly given command's low byte (300 gives 44).
  ASSERT_TRUE(click(in(w), *find_by_text(in(w), "Refresh")));
  session.flush();
  bytes expected{0x01, 44, 0x00, 0x04, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                 static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
  expected.resize(20, 0);
  EXPECT_EQ(session.frames(), (std::vector<bytes>{expected}));
}

TEST_F(table_windows_test, messages_that_do_not_update_open_another_window) {
  receive(R"({"t":"First","i":0,"c":21,"d":{"A":[{"n":"x","v":"1"}]}})");
  ASSERT_EQ(ui.windows_titled("First").size(), 1u);
  kit::window& first = *ui.windows_titled("First")[0];
  const std::string id = std::to_string(identifier_of(first));
  struct open_case {
    std::string json;
    bool refresh;
  };
  const open_case cases[] = {
      {R"({"t":"Second","i":)" + id + "}", false},               // no "c"
      {R"({"t":"Second","i":)" + id + R"(,"c":2.5})", false},    // "c" not an integer
      {R"({"t":"Second","i":)" + id + R"(,"c":"21"})", false},
      {R"({"t":"Second","c":21})", false},                         // "c" alone
      {R"({"t":"Second","i":12345,"c":21})", true},                // nobody has that identifier
      {R"({"t":"Second","i":)" + std::to_string(std::stoul(id) ^ 1) + R"(,"c":22})", true},
  };
  for (const auto& c : cases) {
    receive(c.json);
    const auto seconds = ui.windows_titled("Second");
    ASSERT_EQ(seconds.size(), 1u) << c.json;
    EXPECT_EQ(find_by_text(in(*seconds[0]), "Refresh") != nullptr, c.refresh) << c.json;
    EXPECT_EQ(texts_in(first), (std::vector<std::string>{"A", "x", "1"})) << "the first stays: " << c.json;
    kit::headless::close_window(*seconds[0]);
    kit::headless::run_posted();
  }
}

TEST_F(table_windows_test, unusable_payloads_show_nothing_and_unusual_roots_open_an_empty_window) {
  for (const char* bad : {"", "{", "{} {}", "table"}) receive(bad);
  EXPECT_TRUE(ui.other_windows().empty());
  receive("[1,2]");
  const auto windows = ui.windows_titled("?");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(texts_in(*windows[0]).empty());
  EXPECT_EQ(find_by_text(in(*windows[0]), "Refresh"), nullptr);
}

TEST_F(table_windows_test, a_section_without_rows_shows_its_title_bar_only) {
  receive(R"({"t":"T","d":{"Empty":[],"Seven":7,"Gone":["x",{"n":"no v"}]}})");
  const auto windows = ui.windows_titled("T");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(texts_in(*windows[0]), (std::vector<std::string>{"Empty", "Seven", "Gone"}));
  for (auto* l : find_all_by_kind<kit::basic_list>(in(*windows[0]))) EXPECT_EQ(l->size(), 0u);
}

TEST_F(table_windows_test, closing_a_window_releases_it_and_leaves_the_others) {
  for (const char* title : {"One", "Two", "Three"}) receive(std::string(R"({"t":")") + title + R"(","i":0,"c":6})");
  ASSERT_EQ(ui.other_windows().size(), 3u);
  kit::window* two = ui.windows_titled("Two")[0];
  const std::uint32_t two_id = identifier_of(*two);
  ASSERT_TRUE(kit::headless::close_window(*two));
  EXPECT_FALSE(two->is_visible()) << "hidden at once";
  EXPECT_EQ(identifier_of(*two), 0u) << "out of the registry at once";
  kit::headless::run_posted();
  EXPECT_EQ(ui.other_windows().size(), 2u) << "released after its close handler";
  EXPECT_EQ(identifiers().size(), 2u);
  EXPECT_EQ(ui.windows_titled("One").size(), 1u);
  EXPECT_EQ(ui.windows_titled("Three").size(), 1u);
  EXPECT_TRUE(ui.session_app().running()) << "the application goes on";

  // A message naming the closed window's identifier opens a new window.
  receive(R"({"t":"Two again","i":)" + std::to_string(two_id) + R"(,"c":6})");
  ASSERT_EQ(ui.windows_titled("Two again").size(), 1u);
  EXPECT_EQ(ui.other_windows().size(), 3u);
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// As many one-row sections as a frame holds: megabytes of small blocks in each window.
std::string big_table_json(const std::string& head) {
  std::string json = "{" + head + R"("d":{)";
  for (int i = 0; i < 1800; ++i) json += (i ? "," : "") + ("\"S" + std::to_string(i)) + R"(":[{"n":"r","v":"v"}])";
  return json + "}}";
}

TEST_F(table_windows_test, closing_or_updating_big_windows_gives_their_memory_back_to_the_system) {
#if defined(__SANITIZE_ADDRESS__)
  // What this checks is the system allocator's: the sanitizer's own keeps the shadow and the
  // free lists of the small blocks that windows hold now, about half of what they took.
  GTEST_SKIP() << "AddressSanitizer's allocator stands in for the one whose hand-back is checked";
#endif
  enum class ending { closed, updated_in_place };
  for (auto end : {ending::closed, ending::updated_in_place}) {
    SCOPED_TRACE(end == ending::closed ? "closed" : "updated with a small table");
    const long before = resident_kib();
    for (int i = 0; i < 30; ++i) receive(big_table_json(R"("t":"Big","i":0,"c":6,)"));
    for (auto* w : ui.windows_titled("Big")) test_support::render(in(*w));
    const long open = resident_kib();
    ASSERT_GT(open - before, 5'000) << "thirty windows take more than 5 MB";
    for (auto* w : ui.windows_titled("Big")) {
      if (end == ending::closed) {
        kit::headless::close_window(*w);
      } else {
        receive(R"({"i":)" + std::to_string(identifier_of(*w)) + R"(,"c":6,"d":{"Small":[]}})");
        test_support::render(in(*w));
      }
    }
    kit::headless::run_posted();
    kit::headless::advance(300ms);  // the updates have paused
    EXPECT_LT(resident_kib() - before, (open - before) / 2) << "resident memory with the big windows open: " << open - before << " KiB more";
    for (auto* w : ui.windows_titled("Big")) kit::headless::close_window(*w);
    kit::headless::run_posted();
    ASSERT_TRUE(ui.other_windows().empty());
  }
}

TEST_F(table_windows_test, an_update_request_keeps_a_window_alive_that_the_user_closed_meanwhile) {
  receive(R"({"t":"Run data","i":0,"c":21})");
  kit::window* w = ui.windows_titled("Run data")[0];
  const std::string id = std::to_string(identifier_of(*w));
  // The update is posted to the window's queue, then the user closes the window before it runs.
  const auto payload = payload_of(R"({"i":)" + id + R"(,"c":21,"d":{"New":[]}})");
  table_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  ASSERT_TRUE(kit::headless::close_window(*w));
  kit::headless::run_posted();
  EXPECT_TRUE(ui.other_windows().empty()) << "released once the update has run";

  // The update request holds the window found by the lookup after the user's close has run.
  receive(R"({"t":"Run data","i":0,"c":21})");
  w = ui.windows_titled("Run data")[0];
  table_window_ptr found;
  {
    const std::lock_guard lock(table_windows_mutex);
    found = table_windows.begin()->second;
  }
  ASSERT_TRUE(kit::headless::close_window(*w));
  kit::headless::run_posted();
  ASSERT_EQ(ui.other_windows().size(), 1u) << "held by the update request";
  update_table_window(found, make_sections_content({{"New", {}}}), 21);
  EXPECT_FALSE(found->window().is_visible());
  found.reset();
  EXPECT_TRUE(ui.other_windows().empty());
}

TEST(table_window_ids, are_drawn_again_while_zero_or_in_use_and_keep_bits_15_and_31_clear) {
  struct draw_case {
    std::vector<std::uint16_t> draws;
    std::set<std::uint32_t> in_use;
    std::uint32_t id;
    std::size_t calls;
  };
  const draw_case cases[] = {
      {{0x0001, 0x0002}, {}, 0x00010002, 2},
      {{0, 0, 0x0001, 0x0002}, {}, 0x00010002, 4},
      {{0x0001, 0x0002, 0x0003, 0x0004}, {0x00010002}, 0x00030004, 4},
      {{0, 0, 0x0001, 0x0002, 0, 0, 0x0003, 0x0004}, {0x00010002}, 0x00030004, 8},
      {{0x7FFF, 0x7FFF}, {}, 0x7FFF7FFF, 2},
      // A draw beyond 15 bits is cut to them, so bits 15 and 31 stay clear.
      {{0xFFFF, 0xFFFF}, {}, 0x7FFF7FFF, 2},
      {{0x8000, 0x8000, 0x0000, 0x0005}, {}, 0x00000005, 4},
      {{0x0000, 0x0001}, {}, 0x00000001, 2},
      {{0x0001, 0x0000}, {}, 0x00010000, 2},
  };
  for (const auto& c : cases) {
    draw_sequence seq{c.draws};
    const auto id = draw_table_window_id(seq.function(), [&](std::uint32_t v) { return c.in_use.count(v) != 0; });
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(seq.calls, c.calls);
  }
}

TEST_F(table_windows_test, the_registry_draws_again_for_zero_and_for_an_identifier_in_use) {
  draw_sequence draws{{0x0001, 0x0002, 0, 0, 0x0001, 0x0002, 0x0003, 0x0004}};
  set_table_id_draw(draws.function());
  receive(R"({"t":"A"})");
  receive(R"({"t":"B"})");
  EXPECT_EQ(draws.calls, 8u);
  EXPECT_EQ(identifier_of(*ui.windows_titled("A")[0]), 0x00010002u);
  EXPECT_EQ(identifier_of(*ui.windows_titled("B")[0]), 0x00030004u);
}

TEST_F(table_windows_test, the_built_in_generator_gives_distinct_identifiers_with_bits_15_and_31_clear) {
  for (std::size_t i = 0; i < most_server_windows; ++i) receive(R"({"t":"Many"})");
  const auto ids = identifiers();
  ASSERT_EQ(ids.size(), most_server_windows);
  for (auto id : ids) {
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id & 0x80008000u, 0u) << std::hex << id;
  }
}

TEST_F(table_windows_test, a_window_from_one_session_is_updated_by_its_identifier_in_a_later_one) {
  auto frame_of = [](const std::string& json) {
    bytes frame(4 + (json.size() + 15) / 16 * 16, 0);
    frame[1] = 0x03;
    frame[2] = static_cast<std::uint8_t>(json.size() >> 8);
    frame[3] = static_cast<std::uint8_t>(json.size());
    std::copy(json.begin(), json.end(), frame.begin() + 4);
    return frame;
  };
  // The first session opens the window through the stream parser.
  reset_server_stream();
  on_server_data(nullptr, ui.view(), frame_of(R"({"t":"Device info","i":0,"c":18,"d":{"S":[{"n":"a","v":"1"}]}})"));
  kit::headless::run_posted();
  ASSERT_EQ(ui.windows_titled("Device info").size(), 1u);
  kit::window& w = *ui.windows_titled("Device info")[0];
  const std::uint32_t id = identifier_of(w);
  // The session ends as the connection loop ends it; the next one begins.
  ui.view()->post([] { clear_inverter_state(); });
  kit::headless::run_posted();
  reset_server_stream();
  on_server_data(nullptr, ui.view(),
                 frame_of(R"({"i":)" + std::to_string(id) + R"(,"c":18,"d":{"S":[{"n":"a","v":"2"}]}})"));
  kit::headless::run_posted();
  EXPECT_EQ(ui.other_windows().size(), 1u);
  EXPECT_EQ(texts_in(w), (std::vector<std::string>{"S", "a", "2"}));
}

TEST_F(table_windows_test, messages_reach_the_screen_while_a_blocking_alert_is_open) {
  auto alert = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), text_connect_error); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown(text_connect_error); }));
  // The connection thread posts while the alert's thread holds the UI-posting mutex.
  auto posted = std::async(std::launch::async, [&] {
    const auto payload = payload_of(R"({"t":"During alert"})");
    table_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  });
  const bool returned = ui.pump_until([&] { return posted.wait_for(0s) == std::future_status::ready; });
  const bool opened = returned && ui.pump_until([&] { return ui.windows_titled("During alert").size() == 1; });
  const bool alert_stays = ui.shown(text_connect_error);
  // The alert is answered in any case, so that a poster waiting for the mutex can end.
  click(ui.v(), *ui.find("OK"));
  ASSERT_TRUE(ui.pump_until([&] { return alert.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(ui.pump_until([&] { return posted.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(returned) << "table_viewer waited for the UI-posting mutex";
  EXPECT_TRUE(opened);
  EXPECT_TRUE(alert_stays) << "the alert stays while the window opens";
}

TEST_F(table_windows_test, a_row_text_that_cairo_refuses_is_drawn_as_a_question_mark_with_everything_after_it) {
  const kit::font label_font = kit::find_font(kit::get_theme().label_font);
  const float voltage = kit::measure_text(label_font, "Voltage");
  ASSERT_GT(voltage, 40) << "the label font measures";
  const auto table = [](const std::string& name) {
    return R"({"t":"Hostile","i":0,"c":21,"d":{"Grid":[{"n":"Voltage","v":"1"},{"n":")" + name +
           R"(","v":"2"},{"n":"After","v":"3"}],"Next":[{"n":"Last","v":"x"}]}})";
  };
  for (const auto& form : test_support::refused_texts()) {
    SCOPED_TRACE(form.name);
    receive(table(form.json));
    receive(table(form.shown));
    const auto windows = ui.windows_titled("Hostile");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(find_by_text(in(*windows[0]), form.bytes), nullptr) << "the text is kept as received";
    for (const char* after : {"After", "Last", "Refresh"}) EXPECT_NE(find_by_text(in(*windows[0]), after), nullptr) << after;
    test_support::expect_drawn_alike(test_support::render(in(*windows[0])), test_support::render(in(*windows[1])));
    EXPECT_FLOAT_EQ(kit::measure_text(label_font, "Voltage"), voltage);
    for (auto* w : windows) kit::headless::close_window(*w);
    kit::headless::run_posted();
  }
}

TEST_F(table_windows_test, updates_replaced_before_they_run_are_never_built_or_laid_out) {
  receive(R"({"t":"Run data","i":0,"c":21,"d":{"Start":[]}})");
  kit::window& w = *ui.windows_titled("Run data")[0];
  const std::string id = std::to_string(identifier_of(w));
  kit::view& v = in(w);
  test_support::render(v);
  const auto update = [&](int n) {
    return payload_of(R"({"i":)" + id + R"(,"c":21,"d":{"Update )" + std::to_string(n) + R"(":[{"n":"row","v":"x"}]}})");
  };
  // What one update alone builds up to its first frame.
  std::size_t built_before = kit::elements_constructed();
  receive_payload(update(0));
  test_support::render(v);
  const std::size_t one_update = kit::elements_constructed() - built_before;
  // The connection thread reads five updates while the UI thread is busy elsewhere.
  built_before = kit::elements_constructed();
  for (int n = 0; n < 5; ++n) {
    const auto payload = update(n);
    table_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  }
  // Then it runs them one at a time, and the window draws after each, as a host may.
  const unsigned long layouts_before = v.layout_count();
  std::size_t ran = 0;
  while (ui.v().io().poll_one() != 0) {
    ++ran;
    if (v.needs_layout()) test_support::render(v);
  }
  EXPECT_EQ(ran, 5u);
  EXPECT_EQ(v.layout_count() - layouts_before, 1u) << "only the last update is laid out";
  EXPECT_EQ(texts_in(w), (std::vector<std::string>{"Update 4", "row", "x"}));
  EXPECT_EQ(kit::elements_constructed() - built_before, one_update) << "built as for one update";
}

TEST_F(table_windows_test, refresh_under_the_resting_pointer_stays_hovered_after_an_update) {
  receive(R"({"t":"Run data","i":0,"c":21,"d":{"Old":[{"n":"a","v":"1"}]}})");
  kit::window& w = *ui.windows_titled("Run data")[0];
  kit::view& v = in(w);
  auto* before = dynamic_cast<kit::basic_button*>(find_by_text(v, "Refresh"));
  ASSERT_NE(before, nullptr);
  kit::headless::hover(v, before->bounds().center());
  ASSERT_TRUE(before->is_hovered());
  receive(R"({"i":)" + std::to_string(identifier_of(w)) + R"(,"c":22,"d":{"New":[{"n":"b","v":"2"}]}})");
  EXPECT_EQ(texts_in(w), (std::vector<std::string>{"New", "b", "2"}));
  auto* after = dynamic_cast<kit::basic_button*>(find_by_text(v, "Refresh"));
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->is_hovered()) << "the pointer still rests on Refresh";
}

TEST_F(table_windows_test, at_most_32_server_windows_are_open_and_a_refused_one_is_logged) {
  const auto alarm = payload_of(R"([{"m":"M","s":"S","e":"E"}])");
  const auto receive_alarm = [&] {
    alarm_viewer(alarm.data(), static_cast<std::uint16_t>(alarm.size()), ui.view());
    kit::headless::run_posted();
  };
  ASSERT_EQ(open_server_windows(), 0u);
  for (std::size_t i = 0; i < most_server_windows / 2; ++i) receive(R"({"t":"Table","i":0,"c":21,"d":{"A":[]}})");
  for (std::size_t i = 0; i < most_server_windows / 2; ++i) receive_alarm();
  ASSERT_EQ(ui.other_windows().size(), most_server_windows);
  EXPECT_EQ(open_server_windows(), most_server_windows);

  // One more table or alarm window opens nothing, and the log says so.
  const std::size_t built_before = kit::elements_constructed();
  testing::internal::CaptureStderr();
  receive(R"({"t":"One more","i":0,"c":21})");
  receive_alarm();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ui.other_windows().size(), most_server_windows);
  EXPECT_TRUE(ui.windows_titled("One more").empty());
  EXPECT_NE(log.find("a table window not opened: 32 server windows are open"), std::string::npos) << log;
  EXPECT_NE(log.find("an alarm window not opened: 32 server windows are open"), std::string::npos) << log;
  EXPECT_LE(kit::elements_constructed() - built_before, 5u) << "a refused window builds nothing";

  // An update of an open window still applies.
  kit::window& first = *ui.windows_titled("Table")[0];
  receive(R"({"i":)" + std::to_string(identifier_of(first)) + R"(,"c":21,"d":{"Updated":[]}})");
  EXPECT_EQ(texts_in(first), (std::vector<std::string>{"Updated"}));

  // A closed window makes room; the closed window's identifier opens a new one (once).
  const std::string closed_id = std::to_string(identifier_of(first));
  ASSERT_TRUE(kit::headless::close_window(first));
  kit::headless::run_posted();
  EXPECT_EQ(open_server_windows(), most_server_windows - 1);
  receive(R"({"t":"Reopened","i":)" + closed_id + R"(,"c":21,"d":{"A":[]}})");
  receive(R"({"t":"Refused","i":)" + closed_id + R"(,"c":21,"d":{"A":[]}})");
  EXPECT_EQ(ui.windows_titled("Reopened").size(), 1u);
  EXPECT_TRUE(ui.windows_titled("Refused").empty());
  EXPECT_EQ(open_server_windows(), most_server_windows);
}

}  // namespace
