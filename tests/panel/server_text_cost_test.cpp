// Protects the cost of the server's long texts where the program shows them. For a text of n
// characters, handling its message as the connection thread does, drawing the window that shows it,
// one click into it where it takes one and one key typed into the input box where there is one each
// give cairo O(n log n) characters to measure, never one growing prefix after another. The places:
// the choice list's heading, its warning (shown after OK) and a label, on the menu button and in its
// open list, drawn cut with an ellipsis where it is wider than the window; the input request's prompt
// and what is pasted into its box for a text and for a numeric question; a table's title, section
// title, row name and row value; each of an alarm's three texts; a search result's name. Server
// notices are not among them: the server only picks one of the built-in texts by its code. Nothing
// is timed: the characters cairo is given are counted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "connection/server_dispatch.h"
#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/dialogs/input_answer.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_selector.h"
#include "panel/inverters/inverter_serial.h"
#include "panel/inverters/selectable_listitem.h"
#include "protocol/server_stream.h"
#include "support/measuring_count.h"
#include "support/rendered_view.h"
#include "support/server_window_fixture.h"

namespace {

using kit::headless::find_by_kind;
using kit::headless::find_by_text;

using test_support::text_of;

// The costliest texts, and decimal points: narrow, and all that a numeric input box keeps.
const std::vector<test_support::costly_text>& kinds() {
  static const auto all = [] {
    auto k = test_support::costly_texts();
    k.push_back({"decimal points", "", "."});
    return k;
  }();
  return all;
}

// The main view of the program with main_app set, and the search's lists empty; the other windows
// close at the end.
struct screen : test_support::server_window_view {
  screen() {
    v().content({window_background});
    clear_inverter_state();
    inverter_list().resize(1);
  }
  ~screen() { clear_inverter_state(); }

  // The server's message, handled on a thread of its own as the connection thread handles it.
  void from_server(server_message type, const std::string& payload) {
    EXPECT_LE(payload.size(), largest_program_payload) << "one frame";
    std::thread connection([&] {
      dispatch_program_message(type, reinterpret_cast<const std::uint8_t*>(payload.data()),
                               static_cast<std::uint16_t>(payload.size()), view());
    });
    connection.join();
  }
  kit::element* shown_after(std::string_view text) {
    pump_until([&] { return find(text) != nullptr; });
    return find(text);
  }
  void click_text(std::string_view text) {
    auto* e = shown_after(text);
    EXPECT_NE(e, nullptr) << text;
    if (e) kit::headless::click(v(), *e);
    kit::headless::run_posted();
  }
  // The view of the newest window titled title.
  kit::view* window_titled(const std::string& title) {
    kit::headless::run_posted();
    const auto windows = windows_titled(title);
    return windows.empty() ? nullptr : &view_in(*windows.back());
  }
};

// Where a place shows the server's text once its message is handled.
struct shown {
  kit::view* view = nullptr;     // the view that draws it
  std::string held;              // the text as the place holds it
  kit::element* click = nullptr; // where a click goes into it; nullptr: it takes none
  bool types = false;            // a key typed goes into an input box there
};

struct place {
  const char* name;
  std::function<shown(screen&, const std::string&)> show;
  // What the place holds of the text it was given.
  std::function<std::string(const std::string&)> holds = [](const std::string& t) { return t; };
};

shown text_at(kit::view* v, kit::element* e) {
  if (!v || !e) return {};
  return {v, std::string(e->shown_text())};
}

std::string choice_payload(std::uint8_t code, const std::string& json) { return std::string(1, char(code)) + json; }

shown choice_label(screen& s, const std::string& t) {
  s.from_server(msg_choice, choice_payload(7, R"({"d":"Pick","a":[{"i":1,"d":")" + t + R"("},{"i":2,"d":"B"}]})"));
  auto on = text_at(&s.v(), s.shown_after(t));
  on.click = s.find(t);  // the menu button, which opens the menu of labels
  return on;
}

// An input request of one question; the box holds the pasted text.
shown pasted(screen& s, const std::string& t, bool numeric) {
  s.from_server(msg_input_request, std::string(R"({"c":20,"q":[{"n":)") + (numeric ? "true" : "false") +
                                       R"(,"q":"Energy"}]})");
  s.shown_after("Energy");
  auto* box = find_by_kind<kit::basic_input_box>(s.v());
  if (!box) return {};
  kit::headless::clipboard_text(t);
  kit::headless::press(s.v(), kit::key_code::v, kit::mod_control);
  kit::headless::run_posted();
  return {&s.v(), box->get_text(), box, true};
}

std::string table(const std::string& title, const std::string& section, const std::string& name,
                  const std::string& value) {
  return R"({"t":")" + title + R"(","d":{")" + section + R"(":[{"n":")" + name + R"(","v":")" + value +
         R"("},{"n":"Frequency","v":"50.00 Hz"}]}})";
}

shown table_text(screen& s, const std::string& payload, const std::string& title, const std::string& t) {
  s.from_server(msg_table, payload);
  auto* v = s.window_titled(title);
  return text_at(v, v ? find_by_text(*v, t) : nullptr);
}

// An alarm list of one row whose member named member holds t.
shown alarm_text(screen& s, const std::string& member, const std::string& t) {
  const auto text = [&](const char* name, const char* plain) { return member == name ? t : std::string(plain); };
  s.from_server(msg_alarms, R"([{"m":")" + text("m", "M1") + R"(","s":")" + text("s", "Fan fault") + R"(","e":")" +
                                text("e", "E1") + R"("}])");
  auto* v = s.window_titled("Alarm-Viewer");
  return text_at(v, v ? find_by_text(*v, t) : nullptr);
}

const inverter_id found_id{0x20, 0x00, 0x00, 0x00, 0x00, 0x01};

const place places[] = {
    {"choice heading",
     [](screen& s, const std::string& t) {
       s.from_server(msg_choice, choice_payload(7, R"({"d":")" + t + R"(","a":[{"i":1,"d":"A"}]})"));
       return text_at(&s.v(), s.shown_after(t));
     }},
    {"choice warning after OK",
     [](screen& s, const std::string& t) {
       s.from_server(msg_choice, choice_payload(7, R"({"d":"Pick","w":")" + t + R"(","a":[{"i":1,"d":"A"}]})"));
       s.click_text("OK");
       return text_at(&s.v(), s.shown_after(t));
     }},
    {"choice label", choice_label},
    {"choice label cut in its open list",
     [](screen& s, const std::string& t) {
       auto on = choice_label(s, t);
       if (on.click) kit::headless::click(s.v(), *on.click);  // opens the list
       kit::headless::run_posted();
       on.click = kit::headless::find_by_kind<kit::basic_menu_item>(s.v());  // picks the label
       return on;
     }},
    {"input prompt",
     [](screen& s, const std::string& t) {
       s.from_server(msg_input_request, R"({"c":20,"q":[{"n":false,"q":")" + t + R"("}]})");
       auto on = text_at(&s.v(), s.shown_after(t));
       on.types = true;
       return on;
     }},
    {"pasted into a text question", [](screen& s, const std::string& t) { return pasted(s, t, false); },
     [](const std::string& t) { return limited_input_text(t); }},
    {"pasted into a numeric question", [](screen& s, const std::string& t) { return pasted(s, t, true); },
     [](const std::string& t) { return numeric_input_text(t); }},
    {"table title",
     [](screen& s, const std::string& t) {
       s.from_server(msg_table, table(t, "Grid", "Voltage", "230.46 V"));
       auto* v = s.window_titled(t);
       if (!v || !find_by_text(*v, "Voltage")) return shown{};
       return shown{v, s.windows_titled(t).back()->title()};  // the host shows it; the kit measures none
     }},
    {"table section title",
     [](screen& s, const std::string& t) { return table_text(s, table("Table", t, "Voltage", "1"), "Table", t); }},
    {"table row name",
     [](screen& s, const std::string& t) { return table_text(s, table("Table", "Grid", t, "1"), "Table", t); }},
    {"table row value",
     [](screen& s, const std::string& t) { return table_text(s, table("Table", "Grid", "Voltage", t), "Table", t); }},
    {"alarm text s", [](screen& s, const std::string& t) { return alarm_text(s, "s", t); }},
    {"alarm text e", [](screen& s, const std::string& t) { return alarm_text(s, "e", t); }},
    {"alarm text m", [](screen& s, const std::string& t) { return alarm_text(s, "m", t); }},
    {"search result name",
     [](screen& s, const std::string& t) {
       s.from_server(msg_inverter_found, "");
       s.pump_until([&] { return !s.dialogs().empty(); });
       s.from_server(msg_inverter_found, std::string(found_id.begin(), found_id.end()) + t);
       kit::headless::run_posted();
       auto* row = find_by_kind<selectable_listitem>(s.v());
       auto on = text_at(&s.v(), row);
       on.click = row;  // selects the row
       return on;
     },
     [](const std::string& t) { return listed_inverter_serial(found_id) + t; }},
};

// The characters measured by each step: the message shown, the window drawn, one click into the
// text (and the drawing after it), one key typed into the input box (and the drawing after it).
constexpr const char* step_names[] = {"shown", "drawn", "clicked", "typed"};
using costs = std::array<std::uint64_t, std::size(step_names)>;

costs measured_by(const place& p, const std::string& text) {
  costs c{};
  screen s;
  auto counted = [at = test_support::measured_characters()]() mutable {
    const auto now = test_support::measured_characters();
    return now - std::exchange(at, now);
  };
  const shown on = p.show(s, text);
  c[0] = counted();
  if (!on.view) {
    ADD_FAILURE() << "not shown";
    return c;
  }
  EXPECT_TRUE(on.held == p.holds(text)) << "the place holds what it was given";
  test_support::render(*on.view);
  c[1] = counted();
  if (on.click) {
    EXPECT_TRUE(kit::headless::click(*on.view, *on.click));
    kit::headless::run_posted();
    test_support::render(*on.view);
    c[2] = counted();
  }
  if (on.types) {
    EXPECT_TRUE(kit::headless::type(*on.view, "5"));
    kit::headless::run_posted();
    test_support::render(*on.view);
    c[3] = counted();
  }
  return c;
}

TEST(server_text_cost, a_long_server_text_is_measured_in_n_log_n_wherever_it_is_shown) {
  for (const auto& kind : kinds()) {
    for (const auto& p : places) {
      const auto at_small = measured_by(p, text_of(kind, test_support::cost_small));
      const auto at_large = measured_by(p, text_of(kind, test_support::cost_large));
      for (std::size_t i = 0; i < at_small.size(); ++i)
        test_support::expect_n_log_n(at_small[i], at_large[i], std::string(p.name) + ", " + kind.name + ", " + step_names[i]);
    }
  }
}

}  // namespace
