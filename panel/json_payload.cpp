#include "panel/json_payload.h"

#include <cstring>
#include <string_view>

std::optional<rapidjson::Document> parse_json_payload(const std::uint8_t* payload, std::size_t size) {
  if (payload == nullptr || size == 0) return std::nullopt;
  rapidjson::Document doc;
  // The length form reads exactly size bytes through a memory stream that reads as NUL past its
  // end and a UTF-8 stream that skips a byte-order mark: no terminator is needed after the payload.
  doc.Parse(reinterpret_cast<const char*>(payload), size);
  if (doc.HasParseError()) return std::nullopt;
  return doc;
}

const rapidjson::Value* json_member(const rapidjson::Value& value, const char* name) {
  if (!value.IsObject()) return nullptr;
  const std::size_t length = std::strlen(name);
  // Walking the members in order makes the first of two equal names count.
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
    if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), name, length) == 0)
      return &it->value;
  }
  return nullptr;
}

std::optional<std::string> json_text(const rapidjson::Value* value) {
  if (value == nullptr || !value->IsString()) return std::nullopt;
  const std::string_view text(value->GetString(), value->GetStringLength());
  return std::string(text.substr(0, text.find('\0')));
}

std::optional<std::int32_t> json_int32(const rapidjson::Value* value) {
  if (value == nullptr || !value->IsInt()) return std::nullopt;
  return value->GetInt();
}
