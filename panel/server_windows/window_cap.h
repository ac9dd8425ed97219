#pragma once
// How many windows the server's messages may have open at once (tables and alarms together), and
// the count of those open. UI thread only.
#include <cstddef>
#include <memory>
#include <string_view>

inline constexpr std::size_t most_server_windows = 32;

// One open server window's place in the count; the place is given back by release() (the user
// closed the window) or when the slot goes, whichever comes first.
class server_window_slot {
 public:
  server_window_slot();
  ~server_window_slot();
  server_window_slot(const server_window_slot&) = delete;
  server_window_slot& operator=(const server_window_slot&) = delete;
  void release();

 private:
  bool held_ = true;
};

// A slot for one more window; nullptr when most_server_windows are open already, after the
// refusal of the window named by what has been logged.
std::shared_ptr<server_window_slot> take_server_window_slot(std::string_view what);
// The server windows open now.
std::size_t open_server_windows();
