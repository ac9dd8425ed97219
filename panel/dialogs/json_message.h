#pragma once
// Reading the server's JSON messages: one document over the payload's bytes with RapidJSON's
// default settings.
#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

// The parsed document; nullopt when the bytes do not parse (an empty payload included). A NUL byte
// after the root value ends the text; a leading UTF-8 byte-order mark is skipped.
std::optional<rapidjson::Document> parse_json_message(const std::uint8_t* bytes, std::size_t size);

// The member `name` of value when value is an object (the first member of that name); null when the
// member is missing or value is not an object.
const rapidjson::Value* json_member(const rapidjson::Value& value, const char* name);

// The text of a string value up to its first NUL character; nullopt for a missing or non-string
// value.
std::optional<std::string> json_text(const rapidjson::Value* value);

// The value of an integer that fits a signed 32-bit number (no fraction or exponent form); nullopt
// otherwise.
std::optional<std::int32_t> json_int32(const rapidjson::Value* value);
