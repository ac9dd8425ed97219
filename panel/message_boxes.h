#pragma once
// The tool's message boxes (an icon beside a text, with "OK" or "Cancel"/"OK") and the alerts built
// from them.
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <string_view>

#include "panel/view_handle.h"

namespace kit { class element; }

inline constexpr std::uint32_t icon_warning = 0xE849;
inline constexpr std::uint32_t icon_error = 0xE84B;
inline constexpr std::uint32_t icon_question = 0xE84C;

// Builds (does not show) a one-button box with "OK" in the indicator colour; on_ok runs on "OK".
// Never fails.
std::shared_ptr<kit::element> message_box_ok(kit::view& view, std::string_view text,
                                             std::uint32_t icon, std::function<void()> on_ok);
// Builds (does not show) a "Cancel"/"OK" box; each action runs on its button. Never fails.
std::shared_ptr<kit::element> message_box_ok_cancel(kit::view& view, std::string_view text,
                                                    std::uint32_t icon, std::function<void()> on_ok,
                                                    std::function<void()> on_cancel);

// Shows a warning box whose "OK" only closes it; any thread, returns at once.
void make_alert(const view_handle& view, std::string_view text);
// UI thread: shows a warning box whose "OK" releases answered (once).
void make_alert_lock(const view_handle& view, std::string_view text,
                     std::binary_semaphore& answered);
// UI thread: shows a question box; "OK" stores 1 and "Cancel" 0 in result, then releases answered
// (once).
void make_alert_confirm_lock(const view_handle& view, std::string_view text,
                             std::binary_semaphore& answered, std::shared_ptr<int> result);
