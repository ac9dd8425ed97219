// Protects the input request: which messages ask which questions, the numeric answer's bytes (read
// without the locale, truncated, 0 where there is no number or it is out of range), the text
// answer's length byte and 255-byte cut, the two text filters, and the dialogs: one question at a
// time in the same emptied box, Cancel anywhere sends nothing, requests stay independent, an
// answer too long for one frame is not sent, and a prompt too long for its area is drawn cut with
// an ellipsis while the dialog and its buttons stay inside the window.
#include "panel/dialogs/input_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "support/drawn_texts.h"
#include "support/environment.h"
#include "support/loopback_session.h"
#include "support/panel_fixture.h"
#include "support/rendered_view.h"
#include "support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using test_support::bytes;

// Copies the JSON text byte for byte into a payload with no terminating zero. A string holding a
// zero byte keeps it, which the "NUL after the root" row relies on.
bytes json_bytes(std::string_view json) { return bytes(json.begin(), json.end()); }

// One row of the request table. asks says whether read_input_request must return a value, and code
// and questions are checked only when it does.
struct request_case {
  const char* name;
  std::string json;
  bool asks;
  std::uint8_t code = 0;
  // Each pair is a question's prompt and whether it is numeric, in the order the request lists
  // them.
  std::vector<std::pair<std::string, bool>> questions = {};
};

TEST(read_input_request, reads_the_code_and_the_valid_questions) {
  using namespace std::string_literals;
  // Rejected rows cover a "c" that is missing, fractional, a string or over 32 bits, and a "q"
  // that is absent, not an array or left with no valid question. Accepted rows show the code keeps
  // its low 8 bits (300 gives 300 - 256 = 44, and -1 gives 255). Questions without a boolean "n"
  // and a string "q" are skipped while the rest keep their order, and a prompt stops at its first
  // zero character.
  const request_case cases[] = {
      {"empty", "", false},
      {"unparsable", R"({"c":1,"q":[)", false},
      {"no q", R"({"c":1})", false},
      {"no c", R"({"q":[{"n":true,"q":"x"}]})", false},
      {"q not an array", R"({"c":1,"q":{"n":true,"q":"x"}})", false},
      {"c a fraction", R"({"c":1.5,"q":[{"n":true,"q":"x"}]})", false},
      {"c beyond 32 bits", R"({"c":4294967296,"q":[{"n":true,"q":"x"}]})", false},
      {"c a string", R"({"c":"1","q":[{"n":true,"q":"x"}]})", false},
      {"q empty", R"({"c":1,"q":[]})", false},
      {"only invalid questions", R"({"c":1,"q":[{"n":1,"q":"x"},{"n":true},{"q":"y"},{"n":"true","q":"z"},5]})", false},
      {"two questions", R"({"c":20,"q":[{"n":true,"q":"Energy"},{"n":false,"q":"Note"}]})", true, 20, {{"Energy", true}, {"Note", false}}},
      {"code low 8 bits", R"({"c":300,"q":[{"n":false,"q":"x"}]})", true, 44, {{"x", false}}},
      {"negative code", R"({"c":-1,"q":[{"n":false,"q":"x"}]})", true, 255, {{"x", false}}},
      {"invalid skipped, order kept", R"({"c":1,"q":[{"n":true,"q":"a"},{"n":1,"q":"b"},{"n":false,"q":"c"}]})", true, 1, {{"a", true}, {"c", false}}},
      {"prompt ends at NUL", R"({"c":1,"q":[{"n":false,"q":"ab\u0000cd"}]})", true, 1, {{"ab", false}}},
      {"NUL after the root", "{\"c\":1,\"q\":[{\"n\":false,\"q\":\"x\"}]}\0junk"s, true, 1, {{"x", false}}},
      {"root an array", R"([{"c":1}])", false},
  };
  for (const auto& c : cases) {
    const auto p = json_bytes(c.json);
    const auto m = read_input_request(p.data(), static_cast<std::uint16_t>(p.size()));
    // ASSERT ends the test on a wrong verdict, since the fields of an absent result cannot be
    // read.
    ASSERT_EQ(m.has_value(), c.asks) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->answer_code, c.code) << c.name;
    std::vector<std::pair<std::string, bool>> questions;
    for (const auto& q : m->questions) questions.emplace_back(q.prompt, q.numeric);
    EXPECT_EQ(questions, c.questions) << c.name;
  }
}

// One row of the answer table: the answers in question order (numeric flag, typed text) and the
// exact payload input_answer must build.
struct answer_case {
  const char* name;
  std::vector<input_answer_item> answers;
  bytes payload;
};

const std::vector<answer_case>& answer_cases() {
  // A numeric answer becomes 4 little-endian bytes holding the number times 100, truncated. "12.5"
  // gives 1250 = 0x04E2, and "0.29" gives 28 because 0.29 * 100 comes out just under 29. Reading
  // stops at a comma or a second point. An empty or unreadable text, a 309-digit overflow or a
  // product of 2^63 or more gives 0. "92233720368547748" times 100 rounds to 2^63 - 1024, whose
  // low 32 bits are 0xFFFFFC00. A text answer is its byte count, then its bytes.
  static const std::vector<answer_case> cases = {
      {"0.29 truncates to 28", {{true, "0.29"}}, {0x1C, 0, 0, 0}},
      {"12.5", {{true, "12.5"}}, {0xE2, 0x04, 0, 0}},
      {"comma ends the number", {{true, "1,5"}}, {0x64, 0, 0, 0}},
      {"low 32 bits", {{true, "21474836.48"}}, {0, 0, 0, 0x80}},
      {"empty box", {{true, ""}}, {0, 0, 0, 0}},
      {"lone point", {{true, "."}}, {0, 0, 0, 0}},
      {"leading point", {{true, ".5"}}, {50, 0, 0, 0}},
      {"trailing point", {{true, "5."}}, {0xF4, 0x01, 0, 0}},
      {"second point ends the number", {{true, "1.2.3"}}, {120, 0, 0, 0}},
      {"starts with a comma", {{true, ",5"}}, {0, 0, 0, 0}},
      {"point then comma", {{true, ".,5"}}, {0, 0, 0, 0}},
      {"over 308 digits", {{true, std::string(309, '9')}}, {0, 0, 0, 0}},
      {"product just over 2^63", {{true, "92233720368547760"}}, {0, 0, 0, 0}},
      {"product far over 2^63", {{true, "100000000000000000000"}}, {0, 0, 0, 0}},
      {"just below 2^63", {{true, "92233720368547748"}}, {0x00, 0xFC, 0xFF, 0xFF}},
      {"mixed", {{true, "0.29"}, {false, "abc"}}, {0x1C, 0, 0, 0, 3, 'a', 'b', 'c'}},
      {"empty text", {{false, ""}}, {0}},
      {"UTF-8 text", {{false, "\xC3\xA9t\xC3\xA9"}}, {5, 0xC3, 0xA9, 't', 0xC3, 0xA9}},
  };
  return cases;
}

// The table is shared with the locale test below, so both check the same bytes.
TEST(input_answer, builds_each_field_in_question_order) {
  for (const auto& c : answer_cases()) {
    const auto payload = input_answer(c.answers);
    ASSERT_TRUE(payload) << c.name;
    EXPECT_EQ(*payload, c.payload) << c.name;
  }
}

// Builds a locale with a decimal comma in a scratch folder; empty when the system cannot.
std::string comma_locale(const test_support::scratch_folder& folder) {
  // de_DE is compiled from the system's locale sources into the scratch folder. Any failure of
  // localedef, including its absence, yields the empty name and a skip.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return "de_DE.UTF-8";
}

TEST(input_answer, reads_numbers_without_the_locale) {
  test_support::scratch_folder folder;
  const auto name = comma_locale(folder);
  if (name.empty()) GTEST_SKIP() << "no way to build a comma-decimal locale here";
  // LOCPATH makes the C library look for locales in the scratch folder, where localedef wrote
  // de_DE.UTF-8.
  const test_support::environment_variable locpath("LOCPATH", folder.path().c_str());
  // The current name is copied into a string before setlocale is called again, since a later call
  // may overwrite the storage the returned pointer refers to.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
  // The locale is live: the C library now reads "0.29" as 0.
  EXPECT_EQ(std::strtod("0.29", nullptr), 0.0);
  // Every row must give the same bytes as under the default locale, so a decimal-comma locale
  // cannot turn "12.5" into 12 or "0.29" into 0.
  for (const auto& c : answer_cases()) {
    const auto payload = input_answer(c.answers);
    ASSERT_TRUE(payload) << c.name;
    EXPECT_EQ(*payload, c.payload) << c.name << " under " << name;
  }
  // Puts back the process-wide locale so later tests run under the one they started with.
  std::setlocale(LC_ALL, old.c_str());
}

TEST(input_answer, is_not_built_when_it_would_exceed_a_frame) {
  // 256 answers of 255 bytes take 256 * 256 = 65536 bytes, 257 take more: neither fits.
  const std::vector<input_answer_item> one_over(256, {false, std::string(255, 'x')});
  EXPECT_FALSE(input_answer(one_over));
  const std::vector<input_answer_item> too_long(257, {false, std::string(255, 'x')});
  EXPECT_FALSE(input_answer(too_long));
  // 255 full answers plus one of 254 bytes make the largest payload a 16-bit length can describe.
  std::vector<input_answer_item> exactly(255, {false, std::string(255, 'x')});
  exactly.push_back({false, std::string(254, 'x')});  // 255 * 256 + 255 = 65535
  const auto payload = input_answer(exactly);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->size(), 65535u);
}

TEST(input_filters, keep_what_each_question_accepts) {
  struct filter_case {
    const char* text;
    const char* numeric;
  };
  // The numeric filter keeps the leading run of digits, points and commas and drops everything
  // from the first other character on. So a minus sign, a space or an exponent letter ends the
  // text, while "1,5.2" passes whole because the filter does not check the number's form.
  const filter_case numeric[] = {
      {"12a", "12"}, {"1a2", "1"}, {"-5", ""}, {"1 000", "1"}, {"1e5", "1"}, {"1,5.2", "1,5.2"}, {"", ""},
  };
  for (const auto& c : numeric) EXPECT_EQ(numeric_input_text(c.text), c.numeric) << c.text;

  struct limit_case {
    const char* name;
    std::string text;
    std::string kept;
  };
  // The text filter keeps at most 255 bytes and never splits a UTF-8 character. A character
  // crossing the limit is dropped whole, and one ending exactly at byte 255 is kept.
  const limit_case texts[] = {
      {"300 one-byte letters", std::string(300, 'a'), std::string(255, 'a')},
      {"exactly 255", std::string(255, 'b'), std::string(255, 'b')},
      {"two-byte character across the limit", std::string(254, 'c') + "\xC3\xA9", std::string(254, 'c')},
      {"two-byte character ending at the limit", std::string(253, 'c') + "\xC3\xA9" + "d", std::string(253, 'c') + "\xC3\xA9"},
      {"four-byte character across the limit", std::string(253, 'e') + "\xF0\x9F\x98\x80", std::string(253, 'e')},
      {"short", "short", "short"},
  };
  for (const auto& c : texts) EXPECT_EQ(limited_input_text(c.text), c.kept) << c.name;
}

// Each test starts from a live loopback session and a window holding only the background, so every
// dialog it finds comes from its own requests.
class input_dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.wait_active());
    ui.v().content({window_background});
  }
  // Waits for the dialog count to grow by one, because request_input shows its dialog through the
  // UI loop and not at once.
  void request(std::string_view json) {
    const auto p = json_bytes(json);
    const auto before = ui.dialogs().size();
    request_input(p.data(), static_cast<std::uint16_t>(p.size()), ui.view());
    ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == before + 1; }));
  }
  kit::basic_input_box* box() { return kit::headless::find_by_kind<kit::basic_input_box>(ui.v()); }
  // Types into the top dialog's box (it has the focus) and presses its OK or Cancel.
  void answer(std::string_view text, const char* button = "OK") {
    auto* b = box();
    ASSERT_NE(b, nullptr);
    ui.v().focus(b);
    kit::headless::type(ui.v(), text);
    auto* e = ui.find(button);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(kit::headless::click(ui.v(), *e));
    // The short pump lets the click's result (the next question, the closed dialog or the queued
    // frame) take effect before the caller checks.
    ui.pump_for(15ms);
  }
  // Flushes first so frames queued by the panel reach the loopback's record before it is read.
  std::vector<bytes> sent() {
    session.flush();
    return session.frames();
  }
  static bytes frame(std::uint8_t code, const bytes& payload) {
    // Header, payload, zeros up to a whole number of 16-byte blocks.
    bytes f(4 + (payload.size() + 15) / 16 * 16, 0);
    f[0] = 0x01;
    f[1] = code;
    f[2] = static_cast<std::uint8_t>(payload.size() >> 8);
    f[3] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    return f;
  }

  test_support::loopback_session session;
  test_support::panel_view ui;
};

// A single numeric question: the prompt area and the box are both 300 wide, the prompt 120 high,
// and the box lines up with it on the left and sits below it.
TEST_F(input_dialogs, each_question_shows_its_prompt_over_the_box) {
  request(R"({"c":20,"q":[{"n":true,"q":"Energy in kWh"}]})");
  auto* prompt = dynamic_cast<kit::basic_static_text_box*>(ui.find("Energy in kWh"));
  ASSERT_NE(prompt, nullptr);
  EXPECT_FLOAT_EQ(prompt->bounds().width(), 300);
  EXPECT_FLOAT_EQ(prompt->bounds().height(), 120);
  auto* b = box();
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->bounds().width(), 300);
  EXPECT_NEAR(b->bounds().left, prompt->bounds().left, 0.5);
  EXPECT_GT(b->bounds().top, prompt->bounds().bottom - 0.5f);
  EXPECT_EQ(ui.dialogs().front()->ok_button().body_color(), kit::rgba(0, 0, 1, 0.4f));
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "input_request").empty());
}

TEST_F(input_dialogs, one_numeric_answer_is_sent_under_the_code) {
  request(R"({"c":20,"q":[{"n":true,"q":"Energy"}]})");
  // "12.5" becomes 1250, bytes E2 04 00 00, sent under code 20 once the only question is answered,
  // after which no dialog is left.
  answer("12.5");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(sent(), std::vector<bytes>{frame(20, {0xE2, 0x04, 0, 0})});
}

TEST_F(input_dialogs, questions_come_in_turn_in_the_same_emptied_box) {
  // Nothing is sent after the first OK. The second prompt replaces the first over the same box
  // object, emptied, and one frame carries both answers in order: 28 for "0.29", then length 3 and
  // "abc".
  request(R"({"c":21,"q":[{"n":true,"q":"First"},{"n":false,"q":"Second"}]})");
  auto* first_box = box();
  answer("0.29");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Second"); }));
  EXPECT_FALSE(ui.shown("First"));
  EXPECT_EQ(box(), first_box) << "the same input box";
  EXPECT_EQ(box()->get_text(), "");
  EXPECT_TRUE(sent().empty()) << "nothing before the last OK";
  answer("abc");
  EXPECT_EQ(sent(), std::vector<bytes>{frame(21, {0x1C, 0, 0, 0, 3, 'a', 'b', 'c'})});
}

TEST_F(input_dialogs, typing_is_filtered_by_the_question_kind) {
  request(R"({"c":21,"q":[{"n":true,"q":"Number"},{"n":false,"q":"Text"}]})");
  ui.v().focus(box());
  // Typing goes through the numeric filter, so "12a" leaves "12".
  kit::headless::type(ui.v(), "12a");
  EXPECT_EQ(box()->get_text(), "12");
  answer("");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Text"); }));
  ui.v().focus(box());
  // 300 typed letters stop at the 255-byte limit of a text question.
  kit::headless::type(ui.v(), std::string(300, 'z'));
  EXPECT_EQ(box()->get_text(), std::string(255, 'z'));
}

TEST_F(input_dialogs, cancel_on_the_second_of_three_sends_nothing_and_a_later_request_works) {
  // Cancel on any question, here the second of three, ends the request with no frame even though
  // the first was answered.
  request(R"({"c":22,"q":[{"n":false,"q":"One"},{"n":false,"q":"Two"},{"n":false,"q":"Three"}]})");
  answer("a");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Two"); }));
  answer("b", "Cancel");
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_TRUE(sent().empty());
  // A new request after a cancel works normally, and an empty text answer is just its length byte
  // 0.
  request(R"({"c":23,"q":[{"n":false,"q":"Again"}]})");
  answer("");
  EXPECT_EQ(sent(), std::vector<bytes>{frame(23, {0})});
}

TEST_F(input_dialogs, two_requests_at_once_complete_with_their_own_codes) {
  // The second request's dialog lies on top, so it is answered first: "7" gives 700 = 0x02BC. Each
  // request then sends its own frame under its own code, and A's two answers are not mixed with
  // B's.
  request(R"({"c":30,"q":[{"n":false,"q":"A1"},{"n":false,"q":"A2"}]})");
  request(R"({"c":31,"q":[{"n":true,"q":"B1"}]})");
  answer("7");  // B1, on top
  ASSERT_TRUE(ui.pump_until([&] { return !ui.shown("B1"); }));
  answer("x");  // A1
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("A2"); }));
  answer("y");
  EXPECT_EQ(sent(), (std::vector<bytes>{frame(31, {0xBC, 0x02, 0, 0}), frame(30, {1, 'x', 1, 'y'})}));
}

TEST_F(input_dialogs, an_answer_too_long_for_a_frame_is_not_sent) {
  // 257 text questions answered with 255 bytes each need 257 * 256 bytes, over the 65535 a frame
  // can carry.
  std::string json = R"({"c":40,"q":[)";
  for (int i = 0; i < 257; ++i) json += std::string(i ? "," : "") + R"({"n":false,"q":"Q"})";
  json += "]}";
  request(json);
  const std::string text(255, 'w');
  for (int i = 0; i < 257; ++i) {
    auto* dialog = ui.dialogs().front();
    auto* b = box();
    ASSERT_NE(b, nullptr) << i;
    b->set_text(text);
    dialog->press_ok();
    // The next question's dialog has replaced this one (none after the last).
    ASSERT_TRUE(ui.pump_until([&] {
      const auto open = ui.dialogs();
      // For the first 256 rounds a single new dialog must replace the pressed one, and after the
      // 257th none may remain.
      return i < 256 ? open.size() == 1 && open.front() != dialog : open.empty();
    })) << i;
  }
  // Every question was answered, yet the oversized answer gives no frame.
  EXPECT_TRUE(sent().empty());
}

TEST_F(input_dialogs, a_long_prompt_is_cut_with_an_ellipsis_and_the_dialog_stays_inside_the_window) {
  std::string words;
  // 60 repeats of a 14-character phrase give 840 characters that wrap over many lines, and 2000
  // W's give one word with no break point. Both exceed the 300 by 120 prompt area.
  for (int i = 0; i < 60; ++i) words += "Energy in kWh ";
  struct prompt_case {
    const char* name;
    std::string prompt;
  };
  const prompt_case cases[] = {{"many words", words}, {"one long word", std::string(2000, 'W')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames from earlier rounds are counted so that only this round's frame is compared at the
    // end.
    const auto before = sent().size();
    // The prompt goes into the JSON as it is; it holds no quote or backslash, so the request stays
    // valid.
    request(R"({"c":20,"q":[{"n":true,"q":")" + c.prompt + R"("}]})");
    ASSERT_EQ(ui.v().size(), (kit::extent{640, 480})) << "the window's own size";
    auto* prompt = dynamic_cast<kit::basic_static_text_box*>(ui.find(c.prompt));
    auto* ok = ui.find("OK");
    auto* cancel = ui.find("Cancel");
    ASSERT_TRUE(prompt && box() && ok && cancel);
    // The prompt area keeps its fixed size however long the text is.
    EXPECT_EQ(prompt->bounds().size(), (kit::extent{300, 120}));
    for (kit::element* e : {static_cast<kit::element*>(prompt), static_cast<kit::element*>(box()), ok, cancel})
      EXPECT_TRUE(ui.in_view(*e));
    {
      test_support::drawn_texts drawn;
      test_support::render(ui.v());
      EXPECT_EQ(drawn.cut().size(), 1u) << "the prompt's last line ends with the ellipsis";
    }
    EXPECT_FALSE(kit::headless::save_screen(ui.v(), "input_request_long_prompt").empty());
    // The dialog still works after the overflow: answering sends the usual frame for 1250.
    answer("12.5");
    const auto frames = sent();
    EXPECT_EQ(std::vector<bytes>(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end()),
              std::vector<bytes>{frame(20, {0xE2, 0x04, 0x00, 0x00})});
  }
}

}  // namespace
