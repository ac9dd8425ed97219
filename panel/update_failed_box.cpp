/*
 * Builds the update-failure message and shows it as a popup over a bare window background, whose
 * OK stops the application.
 */
#include "panel/update_failed_box.h"

#include "protocol/settings.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/message_boxes.h"

std::string update_failed_text() {
  return std::string("Update failed!\n\nPlease try again, or download the update manually from ") +
         website_url + " if the issue persists!";
}

void show_update_failed(const view_handle& view) {
  view->content({window_background});
  kit::show_popup(view, message_box_ok(*view, update_failed_text(), icon_error, [] {
                    // When main_app is null, the handler does nothing.
                    if (main_app) main_app->stop();
                  }));
}
