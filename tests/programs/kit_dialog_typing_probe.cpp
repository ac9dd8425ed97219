// Types into an input box inside a dialog of a real GTK window with xdotool, as a user would, and
// answers the dialog with Return. Prints what the box held when "OK" ran; exits 0 when that is
// what was typed and OK ran exactly once, 1 otherwise (with the reason on stderr).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kit/kit.h"

int main() {
  constexpr char const* title = "kit typing probe";
  constexpr char const* typed = "a5 b";
  kit::app app(title);
  kit::window win(app, title, kit::window_style::standard, {20, 20, 660, 500});
  auto view = kit::make_view(win);
  view->content(kit::label("under the dialog"), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));

  auto box = kit::input_box();
  std::string seen;
  int oks = 0;
  auto dialog = kit::dialog2(
      *view, kit::fixed_size({300, 120}, box),
      [&] {
        ++oks;
        seen = box->get_text();
        // A second Return, had it been typed, would reach a closing dialog: stop a little later.
        view->post_after(std::chrono::milliseconds(300), [&] { app.stop(); });
      },
      [&] { app.stop(); });
  kit::show_popup(*view, dialog);

  // Once the window with the dialog is shown (xdotool waits for it), a user types and presses
  // Return twice in quick succession.
  std::atomic<int> xdotool_status{-1};
  std::thread user([&] {
    std::string cmd = std::string("xdotool search --sync --onlyvisible --name '^") + title +
                      "$' windowfocus --sync type --delay 30 '" + typed + "' && xdotool key Return Return";
    xdotool_status = std::system(cmd.c_str());
  });
  std::thread watchdog([&] {
    std::this_thread::sleep_for(std::chrono::seconds(60));  // a deadline: the run ends long before
    app.stop();
  });
  watchdog.detach();
  app.run();
  user.join();

  std::printf("typed=\"%s\" oks=%d\n", seen.c_str(), oks);
  int failures = 0;
  auto check = [&](bool ok, char const* what) {
    if (!ok) {
      std::fprintf(stderr, "kit_dialog_typing_probe: %s\n", what);
      ++failures;
    }
  };
  check(xdotool_status == 0, "xdotool failed");
  check(oks == 1, "OK did not run exactly once");
  check(seen == typed, "the box in the dialog did not receive the typed text");
  return failures == 0 ? 0 : 1;
}
