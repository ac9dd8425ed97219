#pragma once
// The server's choice message: a dialog with a heading and a menu of labels whose chosen value goes
// back to the server as one byte under the code the message names, after a confirmation box when
// the message carries a warning.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/view_handle.h"

namespace kit {
class basic_dialog;
class view;
}  // namespace kit

struct choice_message {
  std::uint8_t answer_code = 0;
  std::string heading = "?";
  std::string warning;                           // empty: no confirmation
  std::vector<std::string> labels;               // every valid choice's label, duplicates included
  std::map<std::string, std::uint8_t> values;    // label to value; the first choice of a label wins
};

// Reads a choice message; nullopt when it opens no dialog (no code byte, JSON that does not parse,
// no array "a", no valid choice).
std::optional<choice_message> read_choice_message(const std::uint8_t* payload, std::uint16_t size);

// What one choice dialog and its confirmation box share.
struct choice_state {
  choice_message message;
  std::uint8_t chosen = 0;
  // The main view, held weakly: the view holds the dialog, whose actions hold this state.
  std::weak_ptr<kit::view> view;
};

// UI thread: the menu's selection handler; a label not in the map changes nothing.
void select_power_choice(choice_state& state, const std::string& label);
// UI thread: the dialog's "OK": sends the answer, or opens the confirmation box first when the
// warning is not empty.
void confirm_power_choice(const std::shared_ptr<choice_state>& state);
// UI thread: sends the answer (one byte, the chosen value, under the answer code).
void send_power_choice(const choice_state& state);

// Builds the choice dialog (not shown) over state; never fails.
std::shared_ptr<kit::basic_dialog> make_choice_dialog(kit::view& view, const std::shared_ptr<choice_state>& state);

// Connection thread: reads the message and shows its dialog on the view; a message that opens no
// dialog is dropped silently.
void power_selector(const std::uint8_t* payload, std::uint16_t size, const view_handle& view);
