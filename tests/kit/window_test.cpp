// Protects windows: a close handler may release its own window while it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

// Outside any closure, so that the handler may read it after its window (and the handler) went.
std::weak_ptr<std::string> captured_state;
bool state_alive_after_release = false;

TEST(kit_window, a_close_handler_that_drops_the_last_owner_of_its_window_runs_to_its_end) {
  kit::headless::activate();
  kit::app app("window test");
  auto owner = std::make_unique<kit::window>(app, "closing");
  auto state = std::make_shared<std::string>("held by the handler alone");
  captured_state = state;
  owner->on_close = [&owner, state = std::move(state)] {
    owner.reset();  // the last owner of the window that holds this handler
    state_alive_after_release = !captured_state.expired();
  };
  ASSERT_FALSE(captured_state.expired());
  owner->closed_by_user();
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(state_alive_after_release) << "the handler's captures went with the window while it ran";
  EXPECT_TRUE(captured_state.expired()) << "the copy is released once the handler returned";
}

}  // namespace
