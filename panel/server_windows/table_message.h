#pragma once
// The table message's payload read into titles, sections and rows (pure: no window involved).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct table_row {
  std::string name;
  std::string value;  // the value text, unit included
};

struct table_section {
  std::string title;
  std::vector<table_row> rows;
};

struct table_message {
  std::string title = "?";
  std::vector<table_section> sections;
  std::uint32_t identifier = 0;                 // 0: names no window
  std::optional<std::uint8_t> refresh_command;  // none: no "Refresh" button
};

// The message read from size payload bytes; nullopt when they are not one JSON document.
std::optional<table_message> read_table_message(const std::uint8_t* payload, std::uint16_t size);

// A floating-point value as shown: converted to single precision, fixed notation with two
// decimals, rounded from the exact single-precision value; nullopt outside ±3.4028234e38.
std::optional<std::string> table_number_text(double value);
