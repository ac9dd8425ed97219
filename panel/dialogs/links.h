#pragma once
// Web and mail addresses handed to the desktop's opener, and the handlers of the panel's
// "Open Website" and "E-Mail support" buttons.
#include <cstdint>
#include <optional>
#include <string>

// The address to hand on: the bytes when they begin with "http://", "https://" or "mailto://"
// (case significant), cut at their first zero byte; nullopt for anything else.
std::optional<std::string> accepted_address(const char* text, std::uint16_t length);

// Hands an accepted address to the desktop's opener (xdg-open, an argument vector, no shell) and
// waits for it; false when the address was refused or the opener failed. Any thread, no state.
bool open_url(const char* text, std::uint16_t length);

// The panel's click handlers: the setting goes to the opener worker, nothing to the server.
void on_open_website(bool);
void on_email_support(bool);
