#include "connection/connection_loop.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "connection/client_credentials.h"
#include "protocol/client_frames.h"
#include "connection/dongle_link.h"
#include "connection/server_dispatch.h"
#include "protocol/server_stream.h"
#include "connection/tls_session.h"
#include "protocol/version_report.h"
#include "kit/view.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/thread_start.h"
#include "panel/ui_bridge.h"

void session_gate::release() {
  if (released) return;
  released = true;
  session_ready.release();
}

std::string connect_error_text(const std::string& identity_problem) {
  if (identity_problem.empty()) return text_connect_error;
  return std::string(text_connect_error) + "\n\n" + identity_problem;
}

namespace {

void send_client_report() {
  const std::string report = build_version_report();
  send_frame(cmd_client_report, reinterpret_cast<const std::uint8_t*>(report.data()),
             static_cast<std::uint16_t>(std::min<std::size_t>(report.size(), 0xFFFF)));
}

}  // namespace

void open_session(session_gate& gate, const serial_reader& read_serial) {
  send_client_report();
  wchar_t serial[dongle_serial_length] = {};
  // Whatever the read leaves is sent; a failed read leaves the zero-filled buffer (empty payload).
  read_serial(serial, dongle_serial_length);
  serial[dongle_serial_length - 1] = L'\0';
  send_wide_string(serial);
  gate.release();
}

void on_server_connected(session_gate& gate, hid_device* dongle) {
  open_session(gate, [dongle](wchar_t* into, std::size_t size) { hid_get_serial_number_string(dongle, into, size); });
}

void on_server_data(hid_device* dongle, const view_handle& view, std::span<const std::uint8_t> chunk) {
  parse_server_stream(dongle, view, chunk.data(), chunk.size());
}

hid_device* open_first_dongle() {
  hid_device_info* devices = hid_enumerate(dongle_vendor_id, dongle_product_id);
  hid_device* dongle = nullptr;
  for (const hid_device_info* d = devices; d != nullptr; d = d->next) {
    if (d->vendor_id != dongle_vendor_id || d->product_id != dongle_product_id) continue;
    // Only the first match is tried.
    if (d->path != nullptr) dongle = hid_open_path(d->path);
    break;
  }
  hid_free_enumeration(devices);
  return dongle;
}

namespace {

// Sleeps until now + the poll wait (500 ms in the tool) on the steady clock, saturating at the
// clock's maximum.
void sleep_poll_interval() {
  const auto now = std::chrono::steady_clock::now();
  const auto until = now > std::chrono::steady_clock::time_point::max() - dongle_poll_wait
                         ? std::chrono::steady_clock::time_point::max()
                         : now + dongle_poll_wait;
  std::this_thread::sleep_until(until);
}

// One pass with an opened dongle: reader, session, alert, clean-up.
void run_pass(const view_handle& view, hid_device* dongle) {
  dongle_updating = false;
  post_status_overlay(view, text_connecting);
  create_serial_input();

  session_gate gate;
  reset_server_stream();
  std::thread reader = start_thread_or_exit([&gate, dongle] { dongle_reader(gate.session_ready, dongle); });

  // Without its identity the tool cannot be let in: say which file is missing instead of
  // connecting, and try again after "OK" like any failed connection.
  const std::string identity_problem = client_identity_problem();
  int result = -1;
  if (identity_problem.empty()) {
    result = run_server_session([&gate, dongle] { on_server_connected(gate, dongle); },
                                [dongle, &view](std::span<const std::uint8_t> chunk) {
                                  on_server_data(dongle, view, chunk);
                                },
                                // The server is read no faster than the UI thread takes its work.
                                [&view](const std::stop_token& session_end) { return wait_for_ui_room(view, session_end); });
  }
  // A session that never became active still lets the reader wake, find no client and end.
  gate.release();
  if (result != 0) alert_from_worker(view, connect_error_text(identity_problem));

  view->post([view] { clear_inverter_state(); });
  reader.join();
  hid_close(dongle);
}

}  // namespace

void connloop(const view_handle& view) {
  if (hid_init() != 0) return;
  for (;;) {
    post_status_overlay(view, dongle_updating ? text_dongle_updating : text_connect_dongle);
    sleep_poll_interval();
    if (hid_device* dongle = open_first_dongle()) run_pass(view, dongle);
  }
}

void connloop_thread(view_handle view) { connloop(view); }
