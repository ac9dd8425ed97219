/*
 * Checks addresses against three schemes and hands them to the desktop's opener. open_url does
 * this directly, while the button handlers queue configured addresses through open_url_later.
 */
#include "panel/dialogs/links.h"

#include <array>
#include <cstring>
#include <string_view>

#include "panel/dialogs/url_opener.h"
#include "platform/process.h"
#include "protocol/settings.h"

std::optional<std::string> accepted_address(const char* text, std::uint16_t length) {
  // A zero length yields an empty view without reading text.
  const std::string_view bytes = length == 0 ? std::string_view{} : std::string_view(text, length);
  constexpr std::array<std::string_view, 3> prefixes = {"http://", "https://", "mailto://"};
  bool accepted = false;
  for (const auto prefix : prefixes) {
    if (bytes.starts_with(prefix)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return std::nullopt;
  // The opener gets a zero-terminated text: a zero byte inside the bytes ends the address there.
  return std::string(bytes.substr(0, bytes.find('\0')));
}

bool open_url(const char* text, std::uint16_t length) {
  const auto address = accepted_address(text, length);
  return address && platform::shell_open(*address);
}

namespace {

void open_setting(const char* setting) {
  const std::size_t length = std::strlen(setting);
  // Clamped to 0xFFFF because the worker passes the size on as a 16-bit length.
  open_url_later(std::string(setting, length < 0xFFFF ? length : 0xFFFF));
}

}  // namespace

void on_open_website(bool) { open_setting(website_url); }

void on_email_support(bool) { open_setting(support_mail_url); }
