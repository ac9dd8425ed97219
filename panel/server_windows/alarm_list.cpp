#include "panel/server_windows/alarm_list.h"

#include "panel/json_payload.h"

std::optional<std::vector<alarm_row>> read_alarm_list(const std::uint8_t* payload, std::uint16_t size) {
  rapidjson::Document doc;
  if (!parse_json_payload(doc, payload, size)) return std::nullopt;
  std::vector<alarm_row> rows;
  if (!doc.IsArray()) return rows;
  for (const auto& element : doc.GetArray()) {
    const rapidjson::Value* m = find_member(element, "m");
    const rapidjson::Value* s = find_member(element, "s");
    const rapidjson::Value* e = find_member(element, "e");
    if (m == nullptr || s == nullptr || e == nullptr) continue;
    if (!m->IsString() || !s->IsString() || !e->IsString()) continue;
    rows.push_back({text_until_nul(*m), text_until_nul(*e), text_until_nul(*s)});
  }
  return rows;
}
