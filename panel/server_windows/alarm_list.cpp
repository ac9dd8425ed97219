/*
 * Turns an alarm payload into rows by parsing it as JSON and keeping each array element that has
 * all three string members.
 */
#include "panel/server_windows/alarm_list.h"

#include "panel/json_payload.h"

std::optional<std::vector<alarm_row>> read_alarm_list(const std::uint8_t* payload, std::uint16_t size) {
  const auto doc = parse_json_payload(payload, size);
  if (!doc) return std::nullopt;
  std::vector<alarm_row> rows;
  // A non-array root gives an empty list, not nullopt.
  if (!doc->IsArray()) return rows;
  for (const auto& element : doc->GetArray()) {
    auto m = json_text(json_member(element, "m"));
    auto s = json_text(json_member(element, "s"));
    auto e = json_text(json_member(element, "e"));
    if (!m || !s || !e) continue;
    // The braces follow alarm_row's field order m, e, s, not the order the texts are read in.
    rows.push_back({std::move(*m), std::move(*e), std::move(*s)});
  }
  return rows;
}
