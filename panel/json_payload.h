#pragma once
// Reading the server's JSON messages: one document over the payload's bytes with RapidJSON's
// default syntax (plain JSON, one root value, a whole UTF-8 byte-order mark at the very start
// skipped, a NUL byte ends the text), read iteratively so that no depth of nesting can exhaust the
// reading thread's stack. Each message's own reading rules stay with that message.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The parsed document of size bytes of payload; nullopt when they are not one JSON document (an
// empty payload included).
std::optional<rapidjson::Document> parse_json_payload(const std::uint8_t* payload, std::size_t size);

// The first member named name of an object; nullptr when value is no object or has no such member.
const rapidjson::Value* json_member(const rapidjson::Value& value, const char* name);

// The text of a string value up to its first NUL character; nullopt for a missing or non-string
// value.
std::optional<std::string> json_text(const rapidjson::Value* value);

// The value of an integer that fits a signed 32-bit number (no fraction or exponent form); nullopt
// otherwise.
std::optional<std::int32_t> json_int32(const rapidjson::Value* value);
