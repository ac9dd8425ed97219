#include "panel/json_payload.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <string_view>

namespace {

constexpr std::uint8_t byte_order_mark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

std::optional<rapidjson::Document> parse_json_payload(const std::uint8_t* payload, std::size_t size) {
  if (payload == nullptr || size == 0) return std::nullopt;
  // Only a whole mark at the very start is skipped; a stray part of one is text that is not JSON.
  if (size >= sizeof byte_order_mark && std::memcmp(payload, byte_order_mark, sizeof byte_order_mark) == 0) {
    payload += sizeof byte_order_mark;
    size -= sizeof byte_order_mark;
  }
  // The memory stream reads exactly size bytes and as NUL past their end, so no terminator is needed
  // and a NUL byte ends the text. The iterative parser keeps its nesting on the heap: no depth of
  // brackets can exhaust the reading thread's stack.
  rapidjson::MemoryStream stream(reinterpret_cast<const char*>(payload), size);
  rapidjson::Document doc;
  doc.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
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
