#pragma once
// Reading the JSON server messages: one document over the payload's bytes with RapidJSON's default
// settings (plain JSON, one root value, a UTF-8 byte-order mark skipped, a NUL byte ends the text).
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

// Parses size bytes of payload into doc; false when they are not one JSON document (an empty
// payload included).
bool parse_json_payload(rapidjson::Document& doc, const std::uint8_t* payload, std::uint16_t size);

// The first member named key of an object; nullptr when value is no object or has no such member.
const rapidjson::Value* find_member(const rapidjson::Value& value, const char* key);

// A string's text up to its first NUL character; "" when value is no string.
std::string text_until_nul(const rapidjson::Value& value);
