#pragma once
// The application: runs the UI thread's message loop until it is stopped.
#include <atomic>
#include <functional>
#include <stop_token>
#include <string>

#include "kit/support.h"

namespace kit {

class app {
 public:
  // Sets up the host (the GTK host, or the headless one once kit::headless::activate() was called).
  // Throws std::runtime_error when the host cannot start (no display).
  explicit app(std::string name);
  ~app();
  app(app const&) = delete;
  app& operator=(app const&) = delete;

  // Runs the message loop on the calling thread (the UI thread) until stop(); returns at once when
  // already stopped.
  void run();
  // Clears the running flag and wakes the loop; safe from any thread, takes effect at the loop's
  // next message.
  void stop();
  bool running() const { return running_.load(); }
  // Stopped by stop(): ends the waits of other threads that the UI thread would otherwise end.
  std::stop_token stop_token() const { return stopped_.get_token(); }
  std::string const& name() const { return name_; }

 private:
  std::string name_;
  std::atomic<bool> running_{true};
  std::stop_source stopped_;
};

// Width and height of the primary monitor's work area in points (headless: 1920 by 1040); 1920 by
// 1040 when there is no display.
extent work_area();
// Its height.
int work_area_height();

// Puts a text on the host's clipboard; nothing happens when there is no clipboard.
void set_clipboard(std::string const& text);
// Asks for the clipboard's text; `done` runs on the UI thread with it (with "" when it holds none).
void request_clipboard(std::function<void(std::string)> done);

}  // namespace kit
