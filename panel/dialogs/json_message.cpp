#include "panel/dialogs/json_message.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

std::optional<rapidjson::Document> parse_json_message(const std::uint8_t* bytes, std::size_t size) {
  rapidjson::Document doc;
  if (size == 0) return std::nullopt;
  // The memory stream reads as NUL past its end, and the UTF-8 input stream skips a byte-order
  // mark, so the parse sees the payload exactly as a NUL-terminated text would read.
  rapidjson::MemoryStream memory(reinterpret_cast<const char*>(bytes), size);
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
  doc.ParseStream(input);
  if (doc.HasParseError()) return std::nullopt;
  return doc;
}

const rapidjson::Value* json_member(const rapidjson::Value& value, const char* name) {
  if (!value.IsObject()) return nullptr;
  const auto it = value.FindMember(name);
  return it == value.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string> json_text(const rapidjson::Value* value) {
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return std::string(value->GetString());
}

std::optional<std::int32_t> json_int32(const rapidjson::Value* value) {
  if (value == nullptr || !value->IsInt()) return std::nullopt;
  return value->GetInt();
}
