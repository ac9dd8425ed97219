// Protects the serial-number box's life (made once, reused) and the clean-up after a session.
#include "panel/inverters/inverter_lists.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "support/panel_fixture.h"

namespace {

// create_serial_input builds the serial box on its first call only, with an empty placeholder.
// clear_inverter_state empties its text together with the known ids, found inverters and their
// labels.
TEST(inverter_lists, serial_input_is_created_once_and_clearing_empties_lists_and_text) {
  test_support::panel_view ui;
  create_serial_input();
  auto* first = serial_input.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->placeholder(), "");
  create_serial_input();
  EXPECT_EQ(serial_input.get(), first) << "later passes reuse the box";

  serial_input->set_text("A12345678-155");
  known_inverter_ids.push_back({1, 2, 3, 4, 5, 6});
  found_inverters.push_back("A12345678-155");
  found_inverter_labels["A12345678-155"] = "A12345678-155 roof";
  clear_inverter_state();
  EXPECT_EQ(serial_input->get_text(), "");
  EXPECT_TRUE(known_inverter_ids.empty());
  EXPECT_TRUE(found_inverters.empty());
  EXPECT_TRUE(found_inverter_labels.empty());
}

}  // namespace
