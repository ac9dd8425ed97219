/*
 * Turns the server's choice message into a dialog. read_choice_message parses the code byte and
 * the JSON, and power_selector builds a shared choice_state and shows make_choice_dialog. The menu
 * updates state.chosen through select_power_choice, and OK goes through confirm_power_choice to
 * send_power_choice. The state lives on only through the strong captures in the dialogs' OK
 * actions.
 */
#include "panel/dialogs/choice_list.h"

#include "kit/kit.h"
#include "panel/json_payload.h"
#include "panel/message_boxes.h"
#include "protocol/client_frames.h"

namespace {

constexpr kit::color ok_color = kit::rgba(0, 0, 1, 0.4f);
constexpr float text_left_margin = 20;

}  // namespace

std::optional<choice_message> read_choice_message(const std::uint8_t* payload, std::uint16_t size) {
  if (size == 0) return std::nullopt;
  // The first byte is the answer code and the JSON starts after it, so a one-byte payload hands
  // zero bytes to the parser.
  const auto doc = parse_json_payload(payload + 1, size - 1u);
  if (!doc) return std::nullopt;
  choice_message m;
  m.answer_code = payload[0];
  if (auto heading = json_text(json_member(*doc, "d"))) m.heading = std::move(*heading);
  if (auto warning = json_text(json_member(*doc, "w"))) m.warning = std::move(*warning);
  const auto* choices = json_member(*doc, "a");
  if (choices == nullptr || !choices->IsArray()) return std::nullopt;
  for (const auto& choice : choices->GetArray()) {
    const auto value = json_int32(json_member(choice, "i"));
    auto label = json_text(json_member(choice, "d"));
    // A choice lacking an integer "i" or a string "d" is skipped rather than rejecting the
    // message; only the "a" array itself is required.
    if (!value || !label) continue;
    // The low 8 bits: -1 gives 255, 300 gives 44.
    m.values.emplace(*label, static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFF));
    m.labels.push_back(std::move(*label));
  }
  if (m.labels.empty()) return std::nullopt;
  return m;
}

void select_power_choice(choice_state& state, const std::string& label) {
  if (const auto it = state.message.values.find(label); it != state.message.values.end())
    state.chosen = it->second;
}

void send_power_choice(const choice_state& state) {
  send_frame(state.message.answer_code, &state.chosen, 1);
}

void confirm_power_choice(const std::shared_ptr<choice_state>& state) {
  if (state->message.warning.empty()) {
    send_power_choice(*state);
    return;
  }
  // The confirmation box's OK captures the state, so the chosen byte can still be sent after the
  // choice dialog is gone; Cancel sends nothing.
  const auto view = state->view.lock();
  if (!view) return;
  kit::show_popup(view, message_box_ok_cancel(*view, state->message.warning, icon_warning,
                                              [state] { send_power_choice(*state); }, [] {}));
}

std::shared_ptr<kit::basic_dialog> make_choice_dialog(kit::view& view, const std::shared_ptr<choice_state>& state) {
  const auto& theme = kit::get_theme();
  // The menu's handler holds the state weakly: the state holds the view, which holds the dialog.
  std::weak_ptr<choice_state> weak = state;
  auto menu = kit::selection_menu(
      [weak](std::string_view label) {
        if (auto s = weak.lock()) select_power_choice(*s, std::string(label));
      },
      state->message.labels);
  // Selecting the first label matches the initial chosen value, which power_selector takes from
  // labels.front().
  menu->select(0);
  auto content = kit::vtile(
      kit::left_margin(text_left_margin,
                       kit::fixed_size(theme.message_textbox_size, kit::static_text_box(state->message.heading))),
      menu);
  return kit::dialog2(view, content, [state] { confirm_power_choice(state); }, [] {}, "OK", "Cancel",
                      ok_color, theme.default_button_color);
}

void power_selector(const std::uint8_t* payload, std::uint16_t size, const view_handle& view) {
  auto message = read_choice_message(payload, size);
  if (!message || !view) return;
  auto state = std::make_shared<choice_state>();
  // This reads message before it is moved into the state. at() cannot throw here, because labels
  // is not empty and every label in it was also put into values.
  state->chosen = message->values.at(message->labels.front());
  state->message = std::move(*message);
  state->view = view;
  kit::show_popup(view, make_choice_dialog(*view, state));
}
