/*
 * Shows the server's numbered notices one at a time. The connection thread claims the flag and
 * posts the box to the UI thread, and the box's OK releases the flag.
 */
#include "panel/dialogs/server_notices.h"

#include <string_view>

#include "kit/kit.h"
#include "panel/message_boxes.h"
#include "protocol/scrambled_strings.h"

std::atomic<bool> server_msg_shown{false};

void open_server_msg_box(const view_handle& view, const char* text, std::uint32_t icon) {
  kit::show_popup(view, message_box_ok(*view, text ? std::string_view(text) : std::string_view{}, icon,
                                       [] { server_msg_shown = false; }));
}

void show_server_msg(const view_handle& view, std::uint16_t code, std::uint8_t /*extra*/) {
  if (code >= 8 || !view) return;
  // exchange returns the previous value, so a notice that arrives while another is pending or open
  // is dropped, not queued.
  if (server_msg_shown.exchange(true)) return;
  const char* text = server_texts[code];
  view->post([view, text] { open_server_msg_box(view, text, icon_warning); });
}
