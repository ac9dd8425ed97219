/*
 * Drives the input request's dialogs. request_input builds one shared state holding a single input
 * box, and show_input_question shows the front question and fits the box's text handler to its
 * kind. Each OK runs run_request_input_step, which records the answer and then either shows the
 * next question or sends the frame. Cancel does nothing, so the state goes away with the last
 * dialog holding it.
 */
#include "panel/dialogs/input_request.h"

#include "kit/kit.h"
#include "protocol/client_frames.h"

namespace {

constexpr kit::color ok_color = kit::rgba(0, 0, 1, 0.4f);
constexpr float text_left_margin = 20;

}  // namespace

void filter_numeric_input(kit::basic_input_box& box, std::string_view text) {
  box.set_text(numeric_input_text(text));
}

void limit_input_text(kit::basic_input_box& box, std::string_view text) {
  // Rewrites the text only when it is too long, so typing within the limit never resets the box.
  if (text.size() > 255) box.set_text(limited_input_text(text));
}

void show_input_question(const std::shared_ptr<input_request_state>& state) {
  const auto view = state->view.lock();
  if (!view || state->remaining.empty()) return;
  const auto& question = state->remaining.front();
  // The box's handler refers to the box without owning it; the state owns it.
  auto* box = state->box.get();
  if (question.numeric) {
    box->on_text = [box](std::string_view text) { filter_numeric_input(*box, text); };
  } else {
    box->on_text = [box](std::string_view text) { limit_input_text(*box, text); };
  }
  const auto& theme = kit::get_theme();
  auto content = kit::vtile(
      kit::left_margin(text_left_margin,
                       kit::fixed_size(theme.message_textbox_size, kit::static_text_box(question.prompt))),
      kit::left_margin(text_left_margin, kit::fixed_size(theme.message_textbox_size, state->box)));
  kit::show_popup(view, kit::dialog2(*view, content, [state] { run_request_input_step(state); }, [] {}, "OK",
                                     "Cancel", ok_color, theme.default_button_color));
}

void run_request_input_step(const std::shared_ptr<input_request_state>& state) {
  if (state->remaining.empty()) return;
  const bool numeric = state->remaining.front().numeric;
  state->remaining.pop_front();
  state->answers.push_back({numeric, state->box->get_text()});
  if (!state->remaining.empty()) {
    // Cleared so the next question starts empty; the previous text is already stored in answers.
    state->box->set_text("");
    show_input_question(state);
    return;
  }
  // An answer longer than a frame can carry is not sent: the request ends as after "Cancel".
  const auto payload = input_answer(state->answers);
  if (!payload) return;
  // The size fits uint16 because input_answer refuses any payload above 0xFFFF bytes.
  send_frame(state->answer_code, payload->data(), static_cast<std::uint16_t>(payload->size()));
}

void request_input(const std::uint8_t* payload, std::uint16_t size, const view_handle& view) {
  auto message = read_input_request(payload, size);
  if (!message || !view) return;
  auto state = std::make_shared<input_request_state>();
  state->remaining.assign(message->questions.begin(), message->questions.end());
  state->box = kit::input_box("");
  state->answer_code = message->answer_code;
  state->view = view;
  show_input_question(state);
}
