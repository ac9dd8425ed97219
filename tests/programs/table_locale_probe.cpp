// Opens a table window through the GTK host (whose start-up takes the locale from the environment)
// and prints what its rows show, for the test that numbers are shown with a point whatever the
// desktop's locale. Prints "decimal=<the locale's decimal point>" and one "row=<name>|<value>" per
// row; exits 0 when the window opened, 1 otherwise.
#include <clocale>
#include <cstdio>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/server_windows/table_windows.h"

int main() {
  main_app = std::make_shared<kit::app>("Kaldrion");
  kit::window main_window(*main_app, "Kaldrion");
  auto view = kit::make_view(main_window);
  main_window.on_close = [] { main_app->stop(); };
  std::printf("decimal=%s\n", std::localeconv()->decimal_point);

  const std::string json =
      R"({"t":"Locale probe","d":{"S":[{"n":"Voltage","v":230.456,"u":"V"},{"n":"Energy","v":1234567.891},)"
      R"({"n":"Small","v":-0.004}]}})";
  table_viewer(reinterpret_cast<const std::uint8_t*>(json.data()), static_cast<std::uint16_t>(json.size()), view);

  bool opened = false;
  // Once the open request has run on the UI thread (posted after it), read the window's rows.
  view->post([&] {
    view->post([&] {
      const std::lock_guard lock(table_windows_mutex);
      for (const auto& [id, window] : table_windows) {
        opened = true;
        auto& table_view = *window->view();
        table_view.layout();
        auto labels = kit::headless::find_all_by_kind<kit::basic_label>(table_view);
        // Name and value labels follow the section heading, row by row.
        for (std::size_t i = 1; i + 1 < labels.size(); i += 2)
          std::printf("row=%s|%s\n", labels[i]->get_text().c_str(), labels[i + 1]->get_text().c_str());
      }
      main_app->stop();
    });
  });
  main_app->run();
  std::fflush(stdout);
  std::_Exit(opened ? 0 : 1);
}
