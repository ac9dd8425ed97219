/*
 * Builds warning and question message boxes from an icon beside a fixed-size text box, and shows
 * them as popups. The lock variants let a waiting thread block on a binary semaphore that the
 * box's buttons release. In the confirm variant, an answer of 1 for OK or 0 for Cancel is first
 * written to a shared int.
 */
#include "panel/message_boxes.h"

#include <string>

#include "kit/kit.h"

namespace {

constexpr float message_icon_size = 2.5f;
constexpr float message_text_gap = 20;

// The icon is aligned to the top, so a long, wrapped text grows downward beside it.
kit::element_ptr message_box_content(std::string_view text, std::uint32_t icon) {
  const auto& theme = kit::get_theme();
  return kit::htile(
      kit::align_top(kit::icon(icon, message_icon_size)),
      kit::left_margin(message_text_gap, kit::fixed_size(theme.message_textbox_size,
                                                         kit::static_text_box(std::string(text)))));
}

// A waiting thread is released once, however often its box's buttons fire before the box is gone:
// the semaphore belongs to a thread that may already have returned.
std::function<void()> release_once(std::binary_semaphore& answered, std::shared_ptr<bool> released,
                                   std::shared_ptr<int> result, int answer) {
  return [&answered, released = std::move(released), result = std::move(result), answer] {
    // The flag is shared by every button of one box, so whichever fires first decides, and later
    // presses do nothing.
    if (*released) return;
    *released = true;
    // A null result means only the release matters, as with make_alert_lock.
    if (result) *result = answer;
    answered.release();
  };
}

}  // namespace

std::shared_ptr<kit::element> message_box_ok(kit::view& view, std::string_view text,
                                             std::uint32_t icon, std::function<void()> on_ok) {
  const auto& theme = kit::get_theme();
  return kit::dialog1(view, message_box_content(text, icon), std::move(on_ok), "OK",
                      theme.indicator_color);
}

std::shared_ptr<kit::element> message_box_ok_cancel(kit::view& view, std::string_view text,
                                                    std::uint32_t icon, std::function<void()> on_ok,
                                                    std::function<void()> on_cancel) {
  const auto& theme = kit::get_theme();
  return kit::dialog2(view, message_box_content(text, icon), std::move(on_ok), std::move(on_cancel),
                      "OK", "Cancel", theme.indicator_color, theme.default_button_color);
}

void make_alert(const view_handle& view, std::string_view text) {
  // The view is dereferenced directly, so callers must pass a non-null view.
  kit::show_popup(view, message_box_ok(*view, text, icon_warning, [] {}));
}

void make_alert_lock(const view_handle& view, std::string_view text,
                     std::binary_semaphore& answered) {
  auto released = std::make_shared<bool>(false);
  // The answer 1 is not stored anywhere, because result is null; pressing OK only releases the
  // semaphore.
  kit::show_popup(view, message_box_ok(*view, text, icon_warning,
                                       release_once(answered, released, nullptr, 1)));
}

void make_alert_confirm_lock(const view_handle& view, std::string_view text,
                             std::binary_semaphore& answered, std::shared_ptr<int> result) {
  auto released = std::make_shared<bool>(false);
  // Both buttons share one flag, so the first press writes its answer and releases the semaphore,
  // and the other button then does nothing.
  kit::show_popup(view, message_box_ok_cancel(*view, text, icon_question,
                                              release_once(answered, released, result, 1),
                                              release_once(answered, released, result, 0)));
}
