// Protects the choice list: which messages open a dialog and with which labels and values (the JSON
// edge cases, the value's low 8 bits, the first label winning), the dialog's form, and which button
// sends what: OK at once without a warning, only after the confirmation's OK with one, Cancel never;
// a label that cairo refuses is drawn as '?' with the buttons after it and still sends its value; a
// label wider than the window is drawn cut with an ellipsis on the menu button and in its list while
// the dialog, its heading and its buttons stay inside the window, and it still sends its value.
#include "panel/dialogs/choice_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "support/drawn_texts.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"
#include "support/refused_text.h"
#include "support/rendered_view.h"

namespace {

using namespace std::chrono_literals;
using test_support::bytes;

// Builds a message payload: the code byte, then the JSON bytes with no terminator. For example,
// code 7 with "{}" gives {7, '{', '}'}.
bytes choice_payload(std::uint8_t code, std::string_view json) {
  bytes p(1 + json.size());
  p[0] = code;
  std::copy(json.begin(), json.end(), p.begin() + 1);
  return p;
}

// The frame a dialog sends when answered: 0x01, the message's code, 0x00, 0x01, the chosen value,
// then zero padding to 20 bytes. For example, code 7 with value 5 gives {1, 7, 0, 1, 5} followed
// by 15 zeros.
bytes answer_frame(std::uint8_t code, std::uint8_t value) {
  bytes f{0x01, code, 0x00, 0x01, value};
  f.resize(20, 0);
  return f;
}

// One reader case. The heading defaults to "?", which is what the cases show read_choice_message
// gives when "d" is missing or not a string. The warning defaults to empty.
struct reader_case {
  const char* name;
  bytes payload;
  bool opens;
  std::string heading = "?";
  std::string warning = "";
  std::vector<std::string> labels = {};
  // Looked up through the map by label, so duplicate labels all read back the one value the map
  // holds.
  std::vector<std::uint8_t> values = {};  // the map's value of each label, in label order
};

TEST(read_choice_message, reads_heading_warning_labels_and_values) {
  using namespace std::string_literals;
  // Messages open only with an object root holding an array "a" with at least one element that has
  // a whole-number "i" and a string "d". Elements failing that (1.5, 4294967295, "3", a missing
  // key, a bare number) are skipped. Values keep their low 8 bits: 256 gives 0, -1 gives 255, and
  // 300 gives 300-256=44. Texts stop at their first NUL, the first member of a repeated name wins,
  // a leading byte-order mark is skipped, and bytes after a NUL past the root are ignored.
  const reader_case cases[] = {
      {"empty payload", {}, false},
      {"only the code byte", {7}, false},
      {"no array a", choice_payload(7, R"({"d":"x"})"), false},
      {"a is an object", choice_payload(7, R"({"a":{"i":1,"d":"A"}})"), false},
      {"every element invalid", choice_payload(7, R"({"a":[{"i":1.5,"d":"A"},{"i":4294967295,"d":"B"},{"i":"3","d":"C"},{"i":1},{"d":"E"},3]})"), false},
      {"unparsable", choice_payload(7, R"({"a":[{"i":1,"d":"A"}])"), false},
      {"two choices", choice_payload(7, R"({"d":"Pick","a":[{"i":5,"d":"A"},{"i":7,"d":"B"}]})"), true, "Pick", "", {"A", "B"}, {5, 7}},
      {"low 8 bits", choice_payload(7, R"({"a":[{"i":256,"d":"x"},{"i":-1,"d":"y"},{"i":300,"d":"z"}]})"), true, "?", "", {"x", "y", "z"}, {0, 255, 44}},
      {"invalid elements skipped, order kept", choice_payload(7, R"({"a":[{"i":1.5,"d":"no"},{"i":2,"d":"B"},"x",{"i":3,"d":"C"}]})"), true, "?", "", {"B", "C"}, {2, 3}},
      {"duplicate label keeps the first value", choice_payload(7, R"({"a":[{"i":1,"d":"A"},{"i":2,"d":"A"}]})"), true, "?", "", {"A", "A"}, {1, 1}},
      {"heading of another type", choice_payload(7, R"({"d":5,"w":true,"a":[{"i":1,"d":"A"}]})"), true, "?", "", {"A"}, {1}},
      {"warning", choice_payload(7, R"({"w":"Sure?","a":[{"i":1,"d":"A"}]})"), true, "?", "Sure?", {"A"}, {1}},
      {"texts end at NUL", choice_payload(7, R"({"d":"He\u0000ad","w":"W\u0000x","a":[{"i":1,"d":"A\u0000B"}]})"), true, "He", "W", {"A"}, {1}},
      {"first member of a name counts", choice_payload(7, R"({"d":"one","d":"two","a":[{"i":1,"d":"A"}],"a":[]})"), true, "one", "", {"A"}, {1}},
      {"NUL after the root ends the text", choice_payload(7, "{\"a\":[{\"i\":1,\"d\":\"A\"}]}\0garbage"s), true, "?", "", {"A"}, {1}},
      {"byte-order mark skipped", choice_payload(7, "\xEF\xBB\xBF{\"a\":[{\"i\":1,\"d\":\"A\"}]}"), true, "?", "", {"A"}, {1}},
      {"root an array", choice_payload(7, R"([{"i":1,"d":"A"}])"), false},
  };
  for (const auto& c : cases) {
    const auto m = read_choice_message(c.payload.data(), static_cast<std::uint16_t>(c.payload.size()));
    ASSERT_EQ(m.has_value(), c.opens) << c.name;
    // A case that opens no dialog has nothing further to check.
    if (!m) continue;
    EXPECT_EQ(m->answer_code, 7) << c.name;
    EXPECT_EQ(m->heading, c.heading) << c.name;
    EXPECT_EQ(m->warning, c.warning) << c.name;
    EXPECT_EQ(m->labels, c.labels) << c.name;
    std::vector<std::uint8_t> values;
    // at() throws on a label missing from the map, so every listed label must also be a key.
    for (const auto& l : m->labels) values.push_back(m->values.at(l));
    EXPECT_EQ(values, c.values) << c.name;
  }
}

class choice_dialog : public ::testing::Test {
 protected:
  // The view holds only the window background, so the dialogs are the only other content. open()
  // waits for exactly one more dialog, click() fails if the text is missing, and sent() returns
  // every frame so far.
  void SetUp() override {
    ASSERT_TRUE(session.wait_active());
    ui.v().content({window_background});
  }
  void open(std::uint8_t code, std::string_view json) {
    const auto p = choice_payload(code, json);
    const auto before = ui.dialogs().size();
    power_selector(p.data(), static_cast<std::uint16_t>(p.size()), ui.view());
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == before + 1; }));
  }
  void click(const char* text) {
    auto* e = ui.find(text);
    ASSERT_NE(e, nullptr) << text;
    ASSERT_TRUE(kit::headless::click(ui.v(), *e)) << text;
    ui.pump_for(5ms);
  }
  std::vector<bytes> sent() {
    session.flush();
    return session.frames();
  }

  test_support::loopback_session session;
  test_support::panel_view ui;
};

TEST_F(choice_dialog, has_the_heading_area_the_menu_and_the_buttons) {
  open(7, R"({"d":"Choose the limit","a":[{"i":5,"d":"Half"},{"i":7,"d":"Full"}]})");
  auto* heading = dynamic_cast<kit::basic_static_text_box*>(ui.find("Choose the limit"));
  ASSERT_NE(heading, nullptr);
  // The heading area has a fixed 300 by 120 size whatever its text.
  EXPECT_FLOAT_EQ(heading->bounds().width(), 300);
  EXPECT_FLOAT_EQ(heading->bounds().height(), 120);
  auto* menu = kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->items(), (std::vector<std::string>{"Half", "Full"}));
  // The menu lists the labels in message order, and the first is selected before any touch.
  EXPECT_EQ(menu->selected(), 0u);
  EXPECT_GT(menu->bounds().top, heading->bounds().bottom - 0.5f) << "the menu is below the heading";
  auto* dialog = ui.dialogs().front();
  EXPECT_EQ(dialog->ok_button().get_text(), "OK");
  EXPECT_EQ(dialog->ok_button().body_color(), kit::rgba(0, 0, 1, 0.4f));
  ASSERT_NE(dialog->cancel_button(), nullptr);
  EXPECT_EQ(dialog->cancel_button()->get_text(), "Cancel");
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "choice_list").empty());
}

TEST_F(choice_dialog, ok_without_touching_the_menu_sends_the_first_value) {
  open(7, R"({"a":[{"i":5,"d":"A"},{"i":7,"d":"B"}]})");
  click("OK");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(sent(), std::vector<bytes>{answer_frame(7, 5)});
}

// Selecting "B" and then "A" sends 1, the first "A"'s value, not 2. on_select works by label, so
// the second "A" can never send its own value.
TEST_F(choice_dialog, picking_a_label_sends_its_value_and_duplicates_send_the_first) {
  open(9, R"({"a":[{"i":1,"d":"A"},{"i":2,"d":"A"},{"i":3,"d":"B"}]})");
  auto* menu = kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v());
  ASSERT_NE(menu, nullptr);
  menu->on_select("B");
  menu->on_select("A");
  click("OK");
  EXPECT_EQ(sent(), std::vector<bytes>{answer_frame(9, 1)});
}

TEST_F(choice_dialog, cancel_sends_nothing) {
  open(7, R"({"a":[{"i":5,"d":"A"}]})");
  click("Cancel");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_TRUE(sent().empty());
}

// The first OK only opens the confirmation showing the warning text. The selected "B"'s value 6 is
// sent only on the confirmation's OK, which closes both dialogs.
TEST_F(choice_dialog, a_warning_sends_only_after_the_confirmations_ok) {
  open(7, R"({"w":"This changes the limit.","a":[{"i":5,"d":"A"},{"i":6,"d":"B"}]})");
  kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v())->on_select("B");
  click("OK");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("This changes the limit."); }));
  EXPECT_TRUE(sent().empty()) << "nothing before the confirmation";
  auto* icon = kit::headless::find_by_kind<kit::basic_icon>(ui.v());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->code_point(), 0xE849u);
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "choice_list_warning").empty());
  click("OK");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(sent(), std::vector<bytes>{answer_frame(7, 6)});
}

// Cancelling the confirmation closes both dialogs without sending.
TEST_F(choice_dialog, the_confirmations_cancel_sends_nothing) {
  open(7, R"({"w":"Sure?","a":[{"i":5,"d":"A"}]})");
  click("OK");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Sure?"); }));
  click("Cancel");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(choice_dialog, two_messages_open_two_dialogs_each_with_its_own_code) {
  open(7, R"({"a":[{"i":5,"d":"A"}]})");
  open(8, R"({"a":[{"i":6,"d":"B"}]})");
  click("OK");  // the newer dialog is on top
  click("OK");
  // The order of the frames shows that the top dialog answers first and that each dialog keeps its
  // own code: 8 with 6, then 7 with 5.
  EXPECT_EQ(sent(), (std::vector<bytes>{answer_frame(8, 6), answer_frame(7, 5)}));
}

TEST_F(choice_dialog, a_label_that_cairo_refuses_is_drawn_as_a_question_mark_and_sends_its_value) {
  const kit::font label_font = kit::find_font(kit::get_theme().label_font);
  const float voltage = kit::measure_text(label_font, "Voltage");
  ASSERT_GT(voltage, 40) << "the label font measures";
  const auto choices = [](const std::string& label) {
    return R"({"d":"Pick","a":[{"i":3,"d":")" + label + R"("},{"i":4,"d":"After"}]})";
  };
  // For each refused form, the menu keeps the received bytes, and measuring "Voltage" afterwards
  // still gives the earlier width. OK still sends the refused label's value 3. The same dialog is
  // then opened with the form's expected display text, and its drawing must match the first one.
  for (const auto& form : test_support::refused_texts()) {
    SCOPED_TRACE(form.name);
    open(7, choices(form.json));
    auto* menu = kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items(), (std::vector<std::string>{form.bytes, "After"})) << "the labels are kept as received";
    kit::headless::leave(ui.v());  // no button lit where the pointer last clicked
    const auto shown = test_support::render(ui.v());
    EXPECT_FLOAT_EQ(kit::measure_text(label_font, "Voltage"), voltage);
    // The session keeps frames from earlier forms, so only those after this count are compared.
    const auto before = sent().size();
    click("OK");
    ASSERT_TRUE(ui.dialogs().empty());
    const auto frames = sent();
    EXPECT_EQ(std::vector<bytes>(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end()),
              std::vector<bytes>{answer_frame(7, 3)});

    open(7, choices(form.shown));
    kit::headless::leave(ui.v());
    const auto expected = test_support::render(ui.v());
    test_support::expect_drawn_alike(shown, expected);
    click("Cancel");
    ASSERT_TRUE(ui.dialogs().empty());
  }
}

TEST_F(choice_dialog, a_label_wider_than_the_window_is_cut_and_the_dialog_stays_inside_it) {
  // A hundred 'W's is wider than the 640 by 480 window. The heading, OK, Cancel and the menu
  // button must all stay in view, and the heading area keeps its 300 by 120 size.
  const std::string wide(100, 'W');
  open(7, R"({"d":"Pick","a":[{"i":9,"d":")" + wide + R"("},{"i":5,"d":"A"}]})");
  auto* menu = kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(ui.v().size(), (kit::extent{640, 480})) << "the window's own size";
  auto* heading = ui.find("Pick");
  auto* ok = ui.find("OK");
  auto* cancel = ui.find("Cancel");
  ASSERT_TRUE(heading && ok && cancel);
  for (auto* e : {heading, ok, cancel, static_cast<kit::element*>(menu)})
    EXPECT_TRUE(ui.in_view(*e)) << e->shown_text().substr(0, 10);
  EXPECT_FLOAT_EQ(heading->bounds().width(), 300);
  EXPECT_FLOAT_EQ(heading->bounds().height(), 120);
  {
    test_support::drawn_texts drawn;
    test_support::render(ui.v());
    // Exactly one drawn text is a cut form of the label, which is the button's.
    EXPECT_EQ(drawn.cut("WWW").size(), 1u) << "the button draws the label cut";
  }
  EXPECT_EQ(menu->get_text(), wide) << "the button keeps the whole label";
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "choice_list_long_label").empty());

  // The list: each item inside the window, the long one drawn cut; picking it keeps its value.
  ASSERT_TRUE(kit::headless::click(ui.v(), *menu));
  ui.pump_for(1ms);
  ASSERT_TRUE(menu->is_menu_open());
  for (auto* item : kit::headless::find_all_by_kind<kit::basic_menu_item>(ui.v()))
    EXPECT_TRUE(ui.in_view(*item)) << item->get_text().substr(0, 10);
  {
    test_support::drawn_texts drawn;
    test_support::render(ui.v());
    // With the list open, both the list item and the button draw the label cut.
    EXPECT_EQ(drawn.cut("WWW").size(), 2u) << "the list item and the button draw the label cut";
  }
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "choice_list_long_label_menu").empty());
  // Picking "A" closes the list. Reopening it and clicking the wide item, found by its whole text,
  // must select the whole label and send its value 9.
  click("A");
  ASSERT_FALSE(menu->is_menu_open());
  ASSERT_TRUE(kit::headless::click(ui.v(), *menu));
  ui.pump_for(1ms);
  auto* item = dynamic_cast<kit::basic_menu_item*>(ui.find(wide));  // it holds the whole label
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(kit::headless::click(ui.v(), *item));
  ui.pump_for(1ms);
  EXPECT_EQ(menu->get_text(), wide);
  click("OK");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(sent(), std::vector<bytes>{answer_frame(7, 9)});
}

}  // namespace
