#pragma once
// What each complete server frame does: dest 1 goes to the dongle, dest 0 is handled by its
// message type, any other dest is dropped.
#include <hidapi/hidapi.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "protocol/server_stream.h"
#include "panel/view_handle.h"

enum server_message : std::uint8_t {
  msg_control_flags = 0,
  msg_server_text = 2,
  msg_table = 3,
  msg_busy = 4,
  msg_choice = 5,
  msg_alarms = 6,
  msg_open_url = 7,
  msg_input_request = 8,
  msg_dongle_updating = 9,
  msg_inverter_list = 11,
  msg_inverter_found = 12,
};

// Whether a dest-0 message of this type and payload length is handled (types outside the table
// and lengths that miss their type's condition are dropped).
bool message_accepted(std::uint8_t type, std::uint16_t length);

// Runs the action of one dest-0 message on the connection thread. The payload is valid only
// during the call.
void dispatch_program_message(std::uint8_t type, const std::uint8_t* payload, std::uint16_t length,
                              const view_handle& view);

// Writes one dest-1 frame to the dongle (type, length byte, the R + 2-byte buffer with the payload
// area from offset 2); false when the write failed.
using dongle_output = std::function<bool(std::uint8_t type, std::uint8_t length, std::uint8_t* frame)>;

// Handles the complete frame held by state: dest 1 goes to the dongle output (a failed write
// releases the frame buffer), dest 0 to dispatch_program_message, any other dest nowhere.
void dispatch_server_frame(server_stream_state& state, const dongle_output& dongle, const view_handle& view);

// Cuts a chunk with the given parser state and handles every frame it completes, in order.
void parse_stream_chunk(server_stream_state& state, const dongle_output& dongle, const view_handle& view,
                        const std::uint8_t* data, std::size_t length);

// Feeds a chunk of the server's stream to the process-wide parser and handles every frame it
// completes, in order, dest-1 frames written to the dongle. Returns when the whole chunk is
// consumed; a handler's exception passes through and ends the session.
void parse_server_stream(hid_device* dongle, const view_handle& view, const std::uint8_t* data,
                         std::size_t length);
