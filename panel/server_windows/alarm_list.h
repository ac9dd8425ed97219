#pragma once
// The alarm message's payload read into rows of three texts (pure: no window involved).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One line of the alarm window, its texts in this order.
struct alarm_row {
  std::string m;
  std::string e;
  std::string s;
};

// The rows of size payload bytes in array order; nullopt when they are not one JSON document.
// A root that is not an array gives no rows; elements that are not objects with the string
// members "m", "s" and "e" are skipped.
std::optional<std::vector<alarm_row>> read_alarm_list(const std::uint8_t* payload, std::uint16_t size);
