#pragma once
// The server's input request: one dialog per question, each showing the request's one input box,
// and after the last "OK" one answer frame under the code the message names. "Cancel" on any
// question ends the request and sends nothing.
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "panel/dialogs/input_answer.h"
#include "panel/view_handle.h"

namespace kit {
class basic_input_box;
class view;
}  // namespace kit

// What one request's dialogs and its step share.
struct input_request_state {
  std::deque<input_question> remaining;     // the first is the question on screen
  std::vector<input_answer_item> answers;   // collected so far
  std::shared_ptr<kit::basic_input_box> box;
  std::uint8_t answer_code = 0;
  // The main view, held weakly: the view holds the dialog, whose actions hold this state.
  std::weak_ptr<kit::view> view;
};

// Text handlers of the input box: numeric questions keep digits, "." and "," up to the first other
// character; text questions keep at most 255 bytes. Each writes the result back into the box.
void filter_numeric_input(kit::basic_input_box& box, std::string_view text);
void limit_input_text(kit::basic_input_box& box, std::string_view text);

// UI thread: the "OK" of the question on screen: records its answer, then shows the next question
// or sends the answer frame (nothing when the answer would not fit a frame).
void run_request_input_step(const std::shared_ptr<input_request_state>& state);

// Shows the first remaining question's dialog on the state's view; nothing when none remains or
// the view is gone.
void show_input_question(const std::shared_ptr<input_request_state>& state);

// Connection thread: reads the request and shows its first question; a request that asks nothing
// is dropped silently.
void request_input(const std::uint8_t* payload, std::uint16_t size, const view_handle& view);
