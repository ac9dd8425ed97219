/*
 * Routes each complete frame cut from the server's stream. Dest-1 frames are written to the dongle
 * through a dongle_output. Dest-0 frames are checked against a table indexed by message type,
 * built at compile time, whose length rule gates the type's action. parse_server_stream binds the
 * process-wide parser state to a real hid_write, while parse_stream_chunk takes any state and
 * output, so the same path can run without a device.
 */
#include "connection/server_dispatch.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "connection/dongle_updating.h"
#include "connection/dongle_link.h"
#include "kit/view.h"
#include "panel/dialogs/choice_list.h"
#include "panel/dialogs/input_request.h"
#include "panel/dialogs/server_notices.h"
#include "panel/dialogs/url_opener.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_search.h"
#include "panel/server_windows/alarm_windows.h"
#include "panel/server_windows/table_windows.h"
#include "panel/ui_bridge.h"

namespace {

// How long a payload must be for its type; each rule also guarantees the bytes its action reads,
// such as payload[0] under exactly_one or payload[3] under exactly_four.
enum class length_rule : std::uint8_t { none, exactly_one, exactly_four, multiple_of_six, any };

using message_action = void (*)(const std::uint8_t* payload, std::uint16_t length, const view_handle& view);

struct message_entry {
  length_rule rule = length_rule::none;  // none: the type is not handled
  message_action action = nullptr;       // null: accepted, nothing done yet
};

void control_flags(const std::uint8_t* payload, std::uint16_t, const view_handle& view) {
  on_control_flags(view, payload[0]);
}

void busy(const std::uint8_t* payload, std::uint16_t, const view_handle& view) {
  post_busy_state(view, payload[0] == 1);
}

void status_flag(const std::uint8_t* payload, std::uint16_t, const view_handle&) {
  dongle_updating = payload[0] != 0;
}

void inverter_list(const std::uint8_t* payload, std::uint16_t length, const view_handle& view) {
  // The list belongs to the UI thread: hand it a copy of the records.
  std::vector<inverter_id> ids(length / 6);
  // Record i is bytes 6i to 6i+5: a payload of 18 bytes gives three ids, and an accepted empty
  // payload gives an empty list that replaces the old one.
  for (std::size_t i = 0; i < ids.size(); ++i) std::copy_n(payload + 6 * i, 6, ids[i].begin());
  view->post([view, ids = std::move(ids)]() mutable { known_inverter_ids = std::move(ids); });
}

void server_text(const std::uint8_t* payload, std::uint16_t, const view_handle& view) {
  // The first two bytes form a big-endian number, e.g. 0x01 0x02 gives 258; byte 2 is not read.
  show_server_msg(view, static_cast<std::uint16_t>(payload[0] << 8 | payload[1]), payload[3]);
}

void choice(const std::uint8_t* payload, std::uint16_t length, const view_handle& view) {
  power_selector(payload, length, view);
}

void open_address(const std::uint8_t* payload, std::uint16_t length, const view_handle&) {
  // The opener worker calls open_url with these bytes: an opener that takes seconds must not hold
  // up the dongle's traffic.
  open_url_later(std::string(reinterpret_cast<const char*>(payload), length));
}

void input_request(const std::uint8_t* payload, std::uint16_t length, const view_handle& view) {
  request_input(payload, length, view);
}

void inverter_found(const std::uint8_t* payload, std::uint16_t length, const view_handle& view) {
  on_inverter_found(payload, length, view);
}

constexpr std::size_t message_types = 13;

constexpr std::array<message_entry, message_types> make_message_table() {
  // Every slot starts as {none, nullptr}, so types 1 and 10, which get no entry below, fail
  // rule_met and their messages are dropped.
  std::array<message_entry, message_types> table{};
  table[msg_control_flags] = {length_rule::exactly_one, control_flags};
  table[msg_busy] = {length_rule::exactly_one, busy};
  table[msg_dongle_updating] = {length_rule::exactly_one, status_flag};
  table[msg_inverter_list] = {length_rule::multiple_of_six, inverter_list};

  // Messages whose handlers live in the panel and are wired as those land. Until then they are
  // accepted by their length condition and have no effect.
  table[msg_server_text] = {length_rule::exactly_four, server_text};
  table[msg_table] = {length_rule::any, table_viewer};
  table[msg_choice] = {length_rule::any, choice};
  table[msg_alarms] = {length_rule::any, alarm_viewer};
  table[msg_open_url] = {length_rule::any, open_address};
  table[msg_input_request] = {length_rule::any, input_request};
  table[msg_inverter_found] = {length_rule::any, inverter_found};
  return table;
}

constexpr std::array<message_entry, message_types> message_table = make_message_table();

bool rule_met(length_rule rule, std::uint16_t length) {
  switch (rule) {
    case length_rule::none: return false;
    case length_rule::exactly_one: return length == 1;
    case length_rule::exactly_four: return length == 4;
    case length_rule::multiple_of_six: return length % 6 == 0;
    case length_rule::any: return true;
  }
  // Reached only for a value outside the enum, which is then refused like none.
  return false;
}

}  // namespace

bool message_accepted(std::uint8_t type, std::uint16_t length) {
  // The bound test comes first, so a type of 13 or more never indexes the table.
  return type < message_types && rule_met(message_table[type].rule, length);
}

void dispatch_program_message(std::uint8_t type, const std::uint8_t* payload, std::uint16_t length,
                              const view_handle& view) {
  if (!message_accepted(type, length)) return;
  // A null action would leave an accepted message with no effect; every slot filled above has one.
  if (const message_action action = message_table[type].action) action(payload, length, view);
}

void dispatch_server_frame(server_stream_state& state, const dongle_output& dongle, const view_handle& view) {
  // A dest other than dest_dongle and dest_program falls through both branches, and its frame is
  // dropped.
  if (state.dest == dest_dongle) {
    // A lost output report changes nothing else: the stream stays in step.
    if (!dongle(state.type, state.length_byte, state.buffer.get())) state.buffer.reset();
  } else if (state.dest == dest_program) {
    // The payload area starts at offset 2 of the frame buffer, the same layout the dongle output
    // writes whole.
    dispatch_program_message(state.type, state.buffer.get() + 2, state.size, view);
  }
}

void parse_stream_chunk(server_stream_state& state, const dongle_output& dongle, const view_handle& view,
                        const std::uint8_t* data, std::size_t length) {
  cut_server_stream(state, data, length,
                    [&dongle, &view](server_stream_state& s) { dispatch_server_frame(s, dongle, view); });
}

void parse_server_stream(hid_device* dongle, const view_handle& view, const std::uint8_t* data,
                         std::size_t length) {
  // Binds the device into the dongle_output, so the dispatch code itself never calls hidapi.
  const dongle_output write = [dongle](std::uint8_t type, std::uint8_t length_byte, std::uint8_t* frame) {
    return write_dongle_frame(dongle, type, length_byte, frame);
  };
  // The parser state lives on across calls in server_stream, which lets a frame begin in one chunk
  // and end in a later one.
  parse_stream_chunk(server_stream, write, view, data, length);
}
