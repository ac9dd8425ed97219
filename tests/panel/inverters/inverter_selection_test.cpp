// Protects choosing an inverter in the window: the serial field's filter, Enter and "Apply"; the
// known-inverter menu; "Search" and the selector dialog with its rows (the "Searching..." row that
// cannot be chosen, results and duplicates, "OK" and "Cancel" and their frames), the lists after a
// session, two dialogs over the one list, that a closed dialog frees its selection list, and that a
// result name cairo refuses is drawn as '?' with the rows and buttons after it while its record is
// sent exactly as received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection/server_dispatch.h"
#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_selector.h"
#include "panel/inverters/selectable_listitem.h"
#include "panel/ui_bridge.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"
#include "support/refused_text.h"
#include "support/rendered_view.h"

namespace {

using kit::headless::click;
using kit::headless::find_all_by_kind;
using kit::headless::find_by_kind;
using kit::headless::press;
using kit::headless::type;
using test_support::bytes;

// A client frame with a payload of up to 16 bytes: 0x01, code, 16-bit length, payload, zeros.
bytes client_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t length) {
  // The frame is always 20 bytes: byte 0 is 0x01, byte 1 the code, byte 3 the payload length, and
  // byte 2 stays zero because the payloads used here are 1 or 6 bytes. For select_frame(decimal)
  // this gives 01 FF 00 06 12 34 56 78 90 12 followed by ten zeros, the bytes checked at the end
  // of the Enter and Apply test.
  bytes f(20, 0);
  f[0] = 0x01;
  f[1] = code;
  f[3] = static_cast<std::uint8_t>(length);
  std::copy_n(payload, length, f.begin() + 4);
  return f;
}

// The expected frame for choosing a record: code 0xFF with the six record bytes as its payload.
bytes select_frame(const inverter_id& id) { return client_frame(0xFF, id.data(), id.size()); }

// The expected frame for the search switch: code 0xF7 with one byte, 1 when the Search button is
// clicked and 0 when a selector dialog ends the search.
bytes search_frame(std::uint8_t on) { return client_frame(0xF7, &on, 1); }

// The record bytes come first and the name's bytes follow directly, with no separator or
// terminator. An empty payload, as open_search sends, is the message that opens a selector.
bytes found_payload(const inverter_id& id, const std::string& name = "") {
  bytes p(id.begin(), id.end());
  p.insert(p.end(), name.begin(), name.end());
  return p;
}

// The texts of the rows composed under an element (a dialog), in order.
std::vector<std::string> row_texts(kit::element& e) {
  std::vector<std::string> texts;
  if (auto* item = dynamic_cast<selectable_listitem*>(&e)) texts.emplace_back(item->shown_text());
  for (std::size_t i = 0, n = e.child_count(); i < n; ++i) {
    if (auto* c = e.child(i)) {
      for (auto& t : row_texts(*c)) texts.push_back(std::move(t));
    }
  }
  return texts;
}

// roof and decimal are listed in hexadecimal, and symbols in its symbol form "A12345678-155".
// hidden_bits differs from symbols only by bits 31 and 30 set in byte 2, so it is listed in
// hexadecimal, and its field text after filtering is "2822", which reads as no record.
const inverter_id roof{0x20, 0x00, 0x00, 0x00, 0x00, 0x01};
const inverter_id decimal{0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
const inverter_id symbols{0x28, 0x22, 0x06, 0x42, 0x98, 0xE8};
const inverter_id hidden_bits{0x28, 0x22, 0xC6, 0x42, 0x98, 0xE8};

class inverter_selection : public ::testing::Test {
 protected:
  void SetUp() override {
    create_serial_input();
    // clear_inverter_state empties the known, found and label lists but keeps the row count, as
    // the after-a-session test shows. The list is therefore cut back here to the one row that
    // reads "Searching..." while nothing is found.
    clear_inverter_state();
    inverter_list().resize(1);
    rebuild_controls(ui.view(), 0x1F);
    // Runs the tasks the rebuild posted so that find and click see the new controls.
    kit::headless::run_posted();
    ui.fit_to_content();
    // Tests count the frames sent, so the session must be up before any of them acts.
    ASSERT_TRUE(session.wait_active());
  }
  void TearDown() override {
    busy_bar->animate(std::chrono::duration<double>::zero());
    // The inverter lists are global and outlive the fixture, so they are cleared for the next
    // test.
    clear_inverter_state();
  }

  // Flushes pending frames, then returns every frame since the session started. Tests take the
  // size before an action and compare the tail after it.
  std::vector<bytes> sent() {
    session.flush();
    return session.frames();
  }

  // The server's search message, handled on a thread of its own as the connection thread does.
  void server_sends_found(const bytes& payload) {
    // The dispatch runs off the UI thread and is joined before returning. Any change it makes to
    // the UI is posted to the view, and it appears only after run_posted or pump_until.
    std::thread connection([&] {
      dispatch_program_message(msg_inverter_found, payload.data(), static_cast<std::uint16_t>(payload.size()),
                               ui.view());
    });
    connection.join();
  }
  // dialogs_after is the number of dialogs expected once the start message is handled: 2 when a
  // selector is already open.
  void open_search(std::size_t dialogs_after = 1) {
    server_sends_found({});
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == dialogs_after; }));
  }
  void found(const inverter_id& id, const std::string& name = "") {
    server_sends_found(found_payload(id, name));
    // Applies the row changes the dispatch posted, so the rows can be checked right after.
    kit::headless::run_posted();
  }
  kit::basic_selection_list& rows_of(kit::basic_dialog& d) {
    auto* rows = kit::find_element<kit::basic_selection_list>(d);
    // A non-fatal check: the failure is recorded and the test goes on.
    EXPECT_NE(rows, nullptr);
    return *rows;
  }
  // The alert for a text that reads as no record is found by its message.
  bool alert_shown() { return ui.shown("Invalid serial number!"); }
  void dismiss_alert() {
    click(ui.v(), *ui.find("OK"));
    // Waits until the alert's text is gone, so the next case starts without it.
    ui.pump_until([&] { return !alert_shown(); });
  }
  void click_text(std::string_view text) {
    auto* e = ui.find(text);
    // A fatal assertion here returns only from this helper. The test is marked failed, but the
    // caller goes on.
    ASSERT_NE(e, nullptr) << text;
    ASSERT_TRUE(click(ui.v(), *e)) << text;
    kit::headless::run_posted();
  }

  // sent() reads the frames the panel sends from this session. ui is the headless window whose
  // view the panel is built into.
  test_support::loopback_session session;
  test_support::panel_view ui;
};

TEST_F(inverter_selection, typing_into_the_field_filters_it) {
  struct typing_case {
    const char* typed;
    const char* field;
  };
  // Keys are typed one at a time, so a refused character is dropped while later ones still count.
  // "12a45" becomes "1245", whereas filtered_serial_text("12a45") gives "12". After "8" each
  // letter is refused, and the field keeps at most 13 characters.
  const typing_case cases[] = {
      {"A12345678-155xyz", "A12345678-155"},
      {"12a45", "1245"},
      {"8ABCD", "8"},
      {"abc", ""},
      {"Abc", "Abc"},
      {"1234567890123456", "1234567890123"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty field and clicks it so the keys go there.
    serial_input->set_text("");
    ASSERT_TRUE(click(ui.v(), *serial_input));
    type(ui.v(), c.typed);
    EXPECT_EQ(serial_input->get_text(), c.field) << "typed: " << c.typed;
  }
}

TEST_F(inverter_selection, enter_and_apply_send_the_record_or_show_the_alert) {
  struct read_case {
    const char* text;
    std::optional<inverter_id> record;
  };
  // Twelve digits read as a decimal record, and "A12345678-155" is a symbol serial whose check
  // code matches. Changing the check code to 156, dropping a digit or leaving the field empty
  // reads as no record.
  const read_case cases[] = {
      {"123456789012", decimal},
      {"A12345678-155", symbols},
      {"A12345678-156", std::nullopt},
      {"12345678901", std::nullopt},
      {"", std::nullopt},
  };
  // Both ways of confirming run the same cases, so Enter and Apply must agree on every text.
  for (const bool by_enter : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(by_enter ? "Enter: " : "Apply: ") + c.text);
      const auto before = sent().size();
      serial_input->set_text(c.text);
      if (by_enter) {
        ASSERT_TRUE(click(ui.v(), *serial_input));
        EXPECT_TRUE(press(ui.v(), kit::key_code::enter));
      } else {
        click_text("Apply");
      }
      // Pumps for 20 ms so that a frame or an alert caused by the confirmation has time to appear
      // before counting.
      ui.pump_for(std::chrono::milliseconds(20));
      const auto frames = sent();
      if (c.record) {
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back(), select_frame(*c.record));
        EXPECT_FALSE(alert_shown());
      } else {
        EXPECT_EQ(frames.size(), before);
        ASSERT_TRUE(alert_shown());
        // The alert is closed before the next case, or the next valid case would still see it
        // shown.
        dismiss_alert();
      }
      EXPECT_EQ(serial_input->get_text(), c.text) << "the field keeps its text";
    }
  }
  // The first frame of the whole test comes from the Enter case for "123456789012". It pins the
  // wire layout: 0x01, code 0xFF, length 0x0006, the six record bytes, then ten zeros to make 20
  // bytes.
  EXPECT_EQ(sent().front(), (bytes{0x01, 0xFF, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0}));
}

TEST_F(inverter_selection, menu_lists_the_known_records_in_order_and_choosing_one_reads_it) {
  // The records are given unsorted, with a hexadecimal-only record last. The menu must list them
  // in this order, each by its listed serial.
  known_inverter_ids = {symbols, decimal, {0x29, 0, 0, 0, 0, 0}, hidden_bits};
  struct choice_case {
    const char* item;
    std::optional<inverter_id> selected;
    const char* field;
  };
  // The chosen item's text goes into the field and is read. "290000000000" reads as a decimal
  // record. "2822C64298E8" is cut by the filter to "2822", which reads as nothing, so no frame is
  // sent and the alert shows.
  const choice_case cases[] = {
      {"123456789012", decimal, "123456789012"},
      {"A12345678-155", symbols, "A12345678-155"},
      {"290000000000", inverter_id{0x29, 0, 0, 0, 0, 0}, "290000000000"},
      {"2822C64298E8", std::nullopt, "2822"},
  };
  auto* drop_down = find_by_kind<kit::basic_button_menu>(ui.v());
  ASSERT_NE(drop_down, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // The menu is opened again for each case, since choosing an item closes it, as checked at the
    // end of the loop.
    ASSERT_TRUE(click(ui.v(), *drop_down));
    kit::headless::run_posted();
    std::vector<std::string> items;
    for (auto* item : find_all_by_kind<kit::basic_menu_item>(ui.v())) items.push_back(item->get_text());
    EXPECT_EQ(items, (std::vector<std::string>{"A12345678-155", "123456789012", "290000000000", "2822C64298E8"}));
    auto* panel = kit::find_element<kit::panel_element>(*drop_down->menu());
    ASSERT_NE(panel, nullptr);
    // The menu's panel is drawn at opacity 192 out of 255.
    EXPECT_FLOAT_EQ(panel->opacity(), 192 / 255.0f);

    const auto before = sent().size();
    click_text(c.item);
    ui.pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(serial_input->get_text(), c.field);
    const auto frames = sent();
    if (c.selected) {
      ASSERT_EQ(frames.size(), before + 1);
      EXPECT_EQ(frames.back(), select_frame(*c.selected));
    } else {
      EXPECT_EQ(frames.size(), before);
      ASSERT_TRUE(alert_shown());
      dismiss_alert();
    }
    EXPECT_FALSE(drop_down->is_menu_open());
  }
}

TEST_F(inverter_selection, menu_is_built_afresh_and_empty_without_known_records) {
  auto* drop_down = find_by_kind<kit::basic_button_menu>(ui.v());
  ASSERT_NE(drop_down, nullptr);
  ASSERT_TRUE(click(ui.v(), *drop_down));
  kit::headless::run_posted();
  // With no known records, the menu opens with its panel and no items.
  EXPECT_TRUE(find_all_by_kind<kit::basic_menu_item>(ui.v()).empty());
  ASSERT_NE(drop_down->menu(), nullptr);
  EXPECT_NE(kit::find_element<kit::panel_element>(*drop_down->menu()), nullptr) << "only the panel";
  // Escape and close_menu both close it, so the next click opens a new menu.
  press(ui.v(), kit::key_code::escape);
  drop_down->close_menu();
  kit::headless::run_posted();

  // The record is added after the first opening and appears on the second, so the items are built
  // at each opening.
  known_inverter_ids = {decimal};
  ASSERT_TRUE(click(ui.v(), *drop_down));
  kit::headless::run_posted();
  const auto items = find_all_by_kind<kit::basic_menu_item>(ui.v());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->get_text(), "123456789012");
}

TEST_F(inverter_selection, search_sends_cmd_search_1) {
  // Exactly one frame is sent: search on. The selector opens from the server's empty found
  // message, as open_search sends.
  click_text("Search");
  EXPECT_EQ(sent(), (std::vector<bytes>{search_frame(1)}));
}

TEST_F(inverter_selection, search_start_opens_the_selector_whose_searching_row_cannot_be_chosen) {
  open_search();
  auto& dialog = *ui.dialogs().front();
  EXPECT_TRUE(ui.shown("Select the inverter you want to control"));
  EXPECT_EQ(row_texts(dialog), (std::vector<std::string>{"Searching..."}));
  auto& ok = dynamic_cast<kit::basic_button&>(*ui.find("OK"));
  // The selector's OK button has body colour rgba(0, 0, 1, 0.4), and Cancel has the theme's
  // default colour.
  EXPECT_EQ(ok.body_color(), kit::rgba(0, 0, 1, 0.4f));
  EXPECT_EQ(dynamic_cast<kit::basic_button&>(*ui.find("Cancel")).body_color(),
            kit::get_theme().default_button_color);

  auto* row = find_by_kind<selectable_listitem>(ui.v());
  ASSERT_NE(row, nullptr);
  // The "Searching..." row stays unselected both after a click and after the down arrow.
  ASSERT_TRUE(click(ui.v(), *row));
  EXPECT_FALSE(rows_of(dialog).first_selected());
  EXPECT_FALSE(row->is_selected());
  press(ui.v(), kit::key_code::down, 0, true);
  EXPECT_FALSE(rows_of(dialog).first_selected()) << "nor by the arrow keys";

  // OK with nothing chosen only ends the search: the dialog closes and the search-off frame is the
  // only one sent.
  click(ui.v(), ok);
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
  EXPECT_EQ(sent(), (std::vector<bytes>{search_frame(0)}));
}

TEST_F(inverter_selection, selector_shows_its_text_and_rows_at_their_sizes) {
  open_search();
  found(roof, "Roof");
  auto* text = ui.find("Select the inverter you want to control");
  ASSERT_NE(text, nullptr);
  // The prompt is 300 by 120. The scroller under it is 100 high and starts 20 left of the prompt's
  // left edge.
  EXPECT_EQ(text->bounds().size(), (kit::extent{300, 120}));
  auto* scroller = find_by_kind<kit::basic_vscroller>(ui.v());
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->bounds().height(), 100);
  EXPECT_EQ(scroller->bounds().left, text->bounds().left - 20) << "the text has a left margin of 20";
  auto* row = find_by_kind<selectable_listitem>(ui.v());
  ASSERT_NE(row, nullptr);
  // Each row is 25 high, inset 20 on both sides of the scroller and level with its top. The right
  // edge is allowed half a unit for rounding.
  EXPECT_EQ(row->bounds().height(), 25);
  EXPECT_EQ(row->bounds().left, scroller->bounds().left + 20);
  EXPECT_EQ(row->bounds().top, scroller->bounds().top);
  EXPECT_NEAR(row->bounds().right, scroller->bounds().right - 20, 0.5);
}

TEST_F(inverter_selection, results_add_rows_in_order_and_duplicates_add_nothing) {
  open_search();
  auto& dialog = *ui.dialogs().front();
  found(roof, "Roof");
  // A row's text is the listed serial followed directly by the name: roof with "Roof" gives
  // "200000000001Roof". The first result takes the place of the "Searching..." row, so four
  // results give four rows, not five.
  EXPECT_EQ(row_texts(dialog), (std::vector<std::string>{"200000000001Roof"}));
  found(decimal);
  found(symbols, "Garage");
  // A second result for roof is a duplicate: no row, entry or label is added, and the first name
  // stays.
  found(roof, "Other name");
  found(hidden_bits);
  EXPECT_EQ(row_texts(dialog), (std::vector<std::string>{"200000000001Roof", "123456789012",
                                                         "A12345678-155Garage", "2822C64298E8"}));
  // found_inverters keeps the listed serials in arrival order, while the labels and the list size
  // count one per distinct record.
  EXPECT_EQ(found_inverters, (std::vector<std::string>{"200000000001", "123456789012", "A12345678-155",
                                                       "2822C64298E8"}));
  EXPECT_EQ(found_inverter_labels.size(), 4u);
  EXPECT_EQ(inverter_list().size(), 4u);
  EXPECT_FALSE(ui.shown("Searching..."));
}

TEST_F(inverter_selection, ok_selects_the_chosen_row_then_ends_the_search) {
  struct choice_case {
    inverter_id result;
    std::string name;
    std::optional<inverter_id> selected;
    const char* field;
  };
  const choice_case cases[] = {
      {roof, "Roof", roof, "200000000001"},
      {symbols, "", symbols, "A12345678-155"},
      {decimal, "", decimal, "123456789012"},
      {hidden_bits, "", std::nullopt, "2822"},
  };
  // Each round is a whole session: open, two results, a click, then OK. Ending it must clear the
  // lists and leave one row, so the next round starts as after SetUp.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    open_search();
    // A filler result comes first, so the chosen record is the second row; this shows that OK
    // takes the clicked row, not the first.
    found({0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, "Other");
    found(c.result, c.name);
    // Rows show the listed serial, so the hidden_bits row is found by its hexadecimal text even
    // though its field ends as "2822".
    auto* row = ui.find(std::string(c.field == std::string("2822") ? "2822C64298E8" : c.field) + c.name);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(click(ui.v(), *row));
    EXPECT_TRUE(dynamic_cast<selectable_listitem&>(*row).is_selected());
    const auto before = sent().size();
    click_text("OK");
    // After a choice that reads, no dialog remains. For hidden_bits one dialog remains while the
    // alert is shown.
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == (c.selected ? 0u : 1u); }));
    const auto frames = sent();
    std::vector<bytes> expected;
    // The select frame is expected only when the chosen text reads. Search-off follows in every
    // case, even when the reading fails.
    if (c.selected) expected.push_back(select_frame(*c.selected));
    expected.push_back(search_frame(0));
    EXPECT_EQ(std::vector<bytes>(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end()), expected);
    EXPECT_EQ(serial_input->get_text(), c.field);
    EXPECT_EQ(alert_shown(), !c.selected);
    if (!c.selected) dismiss_alert();
    // Ending the search empties the found lists and cuts the list back to one row.
    EXPECT_TRUE(found_inverters.empty());
    EXPECT_TRUE(found_inverter_labels.empty());
    EXPECT_EQ(inverter_list().size(), 1u);
  }
}

TEST_F(inverter_selection, ok_without_a_selection_and_cancel_only_end_the_search) {
  for (const char* button : {"OK", "Cancel"}) {
    SCOPED_TRACE(button);
    open_search();
    found(roof, "Roof");
    found(decimal);
    found(symbols);
    const auto before = sent().size();
    // For Cancel the second row, "123456789012", is chosen first, which shows that Cancel ignores
    // a selection. For OK nothing is chosen. Either way only search-off is sent.
    if (std::string(button) == "Cancel") {
      ASSERT_TRUE(click(ui.v(), *ui.find(row_texts(*ui.dialogs()[0])[1])));
    }
    click_text(button);
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
    const auto frames = sent();
    EXPECT_EQ(std::vector<bytes>(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end()),
              (std::vector<bytes>{search_frame(0)}));
    EXPECT_TRUE(found_inverters.empty());
    EXPECT_TRUE(found_inverter_labels.empty());
    EXPECT_EQ(inverter_list().size(), 1u);
  }
}

TEST_F(inverter_selection, escape_cancels_and_enter_accepts) {
  open_search();
  found(decimal);
  ASSERT_TRUE(click(ui.v(), *ui.find("123456789012")));
  // Enter with a chosen row does what OK does: the select frame, then search-off.
  press(ui.v(), kit::key_code::enter);
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
  EXPECT_EQ(sent(), (std::vector<bytes>{select_frame(decimal), search_frame(0)}));
  open_search();
  press(ui.v(), kit::key_code::escape);
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
  // The count runs from the session start: the two frames from the first dialog plus the
  // search-off from Escape make 3. Escape sends no select frame.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent().back(), search_frame(0));
}

TEST_F(inverter_selection, after_a_session_the_lists_are_empty_and_the_rows_read_searching) {
  known_inverter_ids = {decimal};
  open_search();
  auto& dialog = *ui.dialogs().front();
  found(roof, "Roof");
  found(decimal);
  found(symbols);
  ASSERT_EQ(row_texts(dialog).size(), 3u);

  // The clear runs on the UI thread through the view's posted tasks, while the selector stays
  // open.
  ui.v().post([] { clear_inverter_state(); });
  ui.v().refresh();
  kit::headless::run_posted();
  EXPECT_TRUE(known_inverter_ids.empty());
  EXPECT_TRUE(found_inverters.empty());
  EXPECT_TRUE(found_inverter_labels.empty());
  // The three rows stay, but no results are behind them, so each reads "Searching...".
  EXPECT_EQ(inverter_list().size(), 3u) << "the row count stays";
  EXPECT_EQ(row_texts(dialog), (std::vector<std::string>(3, "Searching...")));

  // A selection now is cleared at once, and the next result replaces the rows.
  ASSERT_TRUE(click(ui.v(), *find_by_kind<selectable_listitem>(ui.v())));
  // A click on such a row leaves nothing selected.
  EXPECT_FALSE(rows_of(dialog).first_selected());
  // The next result resets the rows to that one result, so three rows become one,
  // "123456789012Shed".
  found(decimal, "Shed");
  EXPECT_EQ(row_texts(dialog), (std::vector<std::string>{"123456789012Shed"}));
}

TEST_F(inverter_selection, two_search_starts_give_two_dialogs_over_the_one_list) {
  open_search(1);
  open_search(2);
  found(roof, "Roof");
  found(decimal);
  const auto dialogs = ui.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  for (auto* d : dialogs) {
    EXPECT_EQ(row_texts(*d), (std::vector<std::string>{"200000000001Roof", "123456789012"}));
    // Both dialogs show the same rows because each dialog's selection list uses the one
    // inverter_list object.
    EXPECT_EQ(&rows_of(*d).list(), &inverter_list());
  }
  // Cancel on one dialog ends the search for both: the lists are cleared, and the remaining dialog
  // shows a single "Searching..." row.
  click_text("Cancel");
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == 1; }));
  EXPECT_EQ(row_texts(*ui.dialogs()[0]), (std::vector<std::string>{"Searching..."}));
}

TEST_F(inverter_selection, results_without_an_open_dialog_update_the_lists_and_row_count) {
  found(roof, "Roof");
  found(decimal);
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(found_inverters, (std::vector<std::string>{"200000000001", "123456789012"}));
  // found_inverter_labels maps each listed serial to its row text.
  EXPECT_EQ(found_inverter_labels.at("200000000001"), "200000000001Roof");
  EXPECT_EQ(inverter_list().size(), 2u);
  // The start message does not clear the lists, so results gathered before a selector opens are
  // shown in it.
  open_search();
  EXPECT_EQ(row_texts(*ui.dialogs()[0]), (std::vector<std::string>{"200000000001Roof", "123456789012"}))
      << "opening keeps the lists and the row count";
}

TEST_F(inverter_selection, closing_the_dialog_frees_its_selection_list) {
  open_search();
  found(roof, "Roof");
  // The weak pointer only observes the list and expires once its last shared owner lets go.
  std::weak_ptr<kit::basic_selection_list> rows = kit::share(rows_of(*ui.dialogs()[0]));
  // A row is selected first, so the list holds a selection when the dialog closes.
  ASSERT_TRUE(click(ui.v(), *ui.find("200000000001Roof")));
  click_text("Cancel");
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
  // Runs the tasks posted by the close, so any deferred release happens before the check.
  kit::headless::run_posted();
  EXPECT_TRUE(rows.expired());
}

TEST_F(inverter_selection, a_result_name_that_cairo_refuses_is_drawn_as_a_question_mark_and_its_record_is_sent) {
  const kit::font label_font = kit::find_font(kit::get_theme().label_font);
  // "Voltage" is measured before and after, so a refused name must leave the font's measurements
  // unchanged. The lower bound of 40 shows the font measures real text.
  const float voltage = kit::measure_text(label_font, "Voltage");
  ASSERT_GT(voltage, 40) << "the label font measures";
  // A result comes before and after the odd name, so the rows after it must still be drawn.
  const auto search_with = [&](const std::string& name) {
    open_search();
    found(roof, "Before");
    found(decimal, name);
    found(symbols, "After");
  };
  // Each form gives the name's raw bytes and, as shown, the same text with '?' in its place.
  for (const auto& form : test_support::refused_texts()) {
    SCOPED_TRACE(form.name);
    // The same search with '?' in its place first, so that the window under the dialog is the same.
    search_with(form.shown);
    kit::headless::leave(ui.v());  // no button lit where the pointer last clicked
    // The reference drawing, made with the '?' text.
    const auto expected = test_support::render(ui.v());
    click_text("Cancel");
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));

    search_with(form.bytes);
    // The rows keep the raw bytes of the name; only drawing replaces them.
    ASSERT_EQ(row_texts(*ui.dialogs().front()),
              (std::vector<std::string>{"200000000001Before", "123456789012" + form.bytes, "A12345678-155After"}));
    kit::headless::leave(ui.v());
    const auto shown = test_support::render(ui.v());
    // The drawings must match: the refused name is drawn as the '?' form, with the rows and
    // buttons after it.
    test_support::expect_drawn_alike(shown, expected);
    EXPECT_FLOAT_EQ(kit::measure_text(label_font, "Voltage"), voltage);
    const auto before = sent().size();
    ASSERT_TRUE(click(ui.v(), *ui.find("123456789012" + form.bytes)));
    click_text("OK");
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().empty(); }));
    const auto frames = sent();
    // The select frame carries only the six record bytes, so choosing the row sends decimal
    // whatever its name.
    EXPECT_EQ(std::vector<bytes>(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end()),
              (std::vector<bytes>{select_frame(decimal), search_frame(0)}))
        << "the chosen record is sent as received";
  }
}

TEST(selectable_listitem, draws_the_selected_fill_and_its_text_from_left_plus_10) {
  test_support::panel_view ui;
  // The item is drawn alone into a 120 by 25 image, once unselected and once selected.
  constexpr int w = 120, h = 25;
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    selectable_listitem item("88888888");
    item.select(selected);
    EXPECT_EQ(item.is_selected(), selected);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    item.draw(kit::context(ui.v(), cr, &item, {0, 0, w, h}, {0, 0, w, h}));
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Cairo stores each ARGB32 pixel as one native 32-bit value. The lambda reads it at byte
    // offset y * stride + 4 * x.
    const auto pixel = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x); };
    // Premultiplied ARGB of (0, 127/255, 1) at 0.6, each channel within rounding.
    const std::uint32_t fill = selected ? 0x99004C99u : 0u;
    // Compares each of the four bytes, allowing a difference of 1 for rounding. Unselected, the
    // fill is 0, a fully transparent pixel.
    const auto is_fill = [fill](std::uint32_t p) {
      for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((p >> shift) & 0xFF) - int((fill >> shift) & 0xFF)) > 1) return false;
      }
      return true;
    };
    // Columns 0 to 8 must be pure fill on every row, so no text reaches them; column 9 is not
    // checked.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 9; ++x) ASSERT_TRUE(is_fill(pixel(x, y))) << std::hex << pixel(x, y) << " at " << std::dec << x << "," << y;
    }
    int text_pixels = 0, text_top = h, text_bottom = 0;
    // A pixel from x = 10 on that differs from the fill counts as text. More than 50 of them, with
    // the middle of their rows within 2 of 12.5, shows the text is drawn and centred.
    for (int y = 0; y < h; ++y) {
      for (int x = 10; x < w; ++x) {
        if (!is_fill(pixel(x, y))) {
          ++text_pixels;
          text_top = std::min(text_top, y);
          text_bottom = std::max(text_bottom, y);
        }
      }
    }
    EXPECT_GT(text_pixels, 50);
    EXPECT_NEAR((text_top + text_bottom) / 2.0, h / 2.0, 2.0) << "the text is centred vertically";
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

}  // namespace
