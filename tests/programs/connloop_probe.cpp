// Runs the connection loop against a headless main view and reports what the user would see: one
// line per change of the status screen, each blocking alert (answered with "OK" at once) and the
// appearance of the controls. Usage: connloop_probe <seconds>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "connection/client_credentials.h"
#include "connection/connection_loop.h"
#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// The screen the view shows now, as one word and its text.
std::string current_screen(kit::view& view, const std::string& identity_alert) {
  for (const std::string& alert : {std::string(text_connect_error), identity_alert})
    if (kit::headless::find_by_text(view, alert) != nullptr) return "alert " + escaped(alert);
  for (const char* text : {text_connect_dongle, text_dongle_updating, text_connecting})
    if (kit::headless::find_by_text(view, text) != nullptr) return std::string("screen ") + text;
  if (kit::headless::find_by_text(view, "Turn on") != nullptr) return "controls";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 5;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kit::headless::activate();
  kit::headless::session session;
  const std::string identity_alert = connect_error_text(client_identity_problem());
  std::thread([view = session.view] { connloop(view); }).detach();

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  while (std::chrono::steady_clock::now() < end) {
    kit::headless::run_posted();
    kit::headless::advance(std::chrono::milliseconds(5));
    const std::string now = current_screen(*session.view, identity_alert);
    if (!now.empty() && now != last) {
      std::printf("%s\n", now.c_str());
      last = now;
    }
    if (now.rfind("alert ", 0) == 0) {
      if (kit::element* ok = kit::headless::find_by_text(*session.view, "OK")) kit::headless::click(*session.view, *ok);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fflush(stdout);
  std::_Exit(0);
}
