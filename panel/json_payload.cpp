#include "panel/json_payload.h"

#include <cstring>
#include <string_view>

bool parse_json_payload(rapidjson::Document& doc, const std::uint8_t* payload, std::uint16_t size) {
  if (payload == nullptr || size == 0) return false;
  // The length form reads exactly size bytes: no terminator is needed after the payload.
  doc.Parse(reinterpret_cast<const char*>(payload), size);
  return !doc.HasParseError();
}

const rapidjson::Value* find_member(const rapidjson::Value& value, const char* key) {
  if (!value.IsObject()) return nullptr;
  const std::size_t length = std::strlen(key);
  // Walking the members in order makes the first of two equal names count.
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
    if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), key, length) == 0)
      return &it->value;
  }
  return nullptr;
}

std::string text_until_nul(const rapidjson::Value& value) {
  if (!value.IsString()) return {};
  const std::string_view text(value.GetString(), value.GetStringLength());
  return std::string(text.substr(0, text.find('\0')));
}
