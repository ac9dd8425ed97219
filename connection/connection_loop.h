#pragma once
// The connection thread's life: wait for the dongle, open it, run one server session, tell the
// user when the server cannot be reached, clean up, start over.
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <span>
#include <string>
#include <thread>

#include "connection/dongle_updating.h"
#include "panel/view_handle.h"

inline constexpr auto dongle_poll_interval = std::chrono::milliseconds(500);
// The wait of each look for the dongle. The tool links dongle_poll_interval
// (connection/dongle_poll_wait.cpp, a library of its own); a test build of the executable links a
// shorter wait, so a test can run many sessions in a row without waiting on the poll.
extern const std::chrono::milliseconds dongle_poll_wait;
inline constexpr std::size_t dongle_serial_length = 17;  // 16 characters and the terminator

inline constexpr const char* text_connect_dongle = "Please connect your Dongle.";
inline constexpr const char* text_dongle_updating = "Your dongle is updating. Do not disconnect it.";
inline constexpr const char* text_connecting = "Connecting to server...";
inline constexpr const char* text_connect_error = "Error connecting to the server!";


// Per pass: released exactly once, by on_server_connected or by the loop after the session.
struct session_gate {
  std::binary_semaphore session_ready{0};
  bool released = false;
  void release();  // the first call releases session_ready; later calls do nothing
};

// Loops for ever; returns only when the HID library cannot be initialised.
void connloop(const view_handle& view);
// Thread procedure started by main with the view handle.
void connloop_thread(view_handle view);

// The text of the blocking alert after a pass without a TCP connection: the connection error,
// followed by the client identity problem when there is one.
std::string connect_error_text(const std::string& identity_problem);

// Reads the dongle's serial number into `into` (at most `size` wide characters, terminator
// included); a failed read may leave the buffer as it was.
using serial_reader = std::function<void(wchar_t* into, std::size_t size)>;

// The opening of a session over any serial source: sends the version report (253), only then
// reads the serial into a zero-filled buffer and sends it (252; a failed read sends whatever the
// buffer holds), then lets the reader go.
void open_session(session_gate& gate, const serial_reader& read_serial);
// The session's activation handler: open_session with the dongle's USB serial-number string.
void on_server_connected(session_gate& gate, hid_device* dongle);
// The session's data handler: the chunk goes to the stream parser with the dongle and the view.
void on_server_data(hid_device* dongle, const view_handle& view, std::span<const std::uint8_t> chunk);

// The first enumerated device with the dongle's ids, opened by its path; nullptr when none opens.
hid_device* open_first_dongle();
