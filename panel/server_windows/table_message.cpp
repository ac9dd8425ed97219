#include "panel/server_windows/table_message.h"

#include <fmt/format.h>

#include "panel/json_payload.h"

namespace {

// The largest magnitude shown, as a double; values beyond it give a blank row.
constexpr double largest_value = 3.4028234e38;

// The value text of a row whose "v" is v; nullopt when v is of a kind that gives a blank row.
std::optional<std::string> value_text(const rapidjson::Value& v) {
  // IsDouble holds for numbers written with a fraction or an exponent, and for integers too large
  // for 64 bits; every other integer is of a kind that is not shown.
  if (v.IsDouble()) return table_number_text(v.GetDouble());
  if (v.IsBool()) return std::string(v.GetBool() ? "1" : "0");
  if (v.IsString()) return json_text(&v);
  return std::nullopt;
}

// Appends the row for one array element; elements without "n" or "v" (or not objects) are left out.
void add_row(std::vector<table_row>& rows, const rapidjson::Value& element) {
  const rapidjson::Value* n = json_member(element, "n");
  const rapidjson::Value* v = json_member(element, "v");
  if (n == nullptr || v == nullptr) return;
  std::optional<std::string> name = json_text(n);
  std::optional<std::string> value = value_text(*v);
  if (!name || !value) {
    rows.push_back({});
    return;
  }
  if (const auto unit = json_text(json_member(element, "u"))) {
    *value += ' ';
    *value += *unit;
  }
  rows.push_back({std::move(*name), std::move(*value)});
}

}  // namespace

std::optional<std::string> table_number_text(double value) {
  if (!(value >= -largest_value && value <= largest_value)) return std::nullopt;
  return fmt::format("{:.2f}", static_cast<float>(value));
}

std::optional<table_message> read_table_message(const std::uint8_t* payload, std::uint16_t size) {
  const auto doc = parse_json_payload(payload, size);
  if (!doc) return std::nullopt;
  table_message message;
  if (auto title = json_text(json_member(*doc, "t"))) message.title = std::move(*title);
  if (const rapidjson::Value* d = json_member(*doc, "d"); d != nullptr && d->IsObject()) {
    // Every member counts, two of the same name included, in the order of the text.
    for (auto it = d->MemberBegin(); it != d->MemberEnd(); ++it) {
      table_section section{json_text(&it->name).value_or(""), {}};
      if (it->value.IsArray()) {
        for (const auto& element : it->value.GetArray()) add_row(section.rows, element);
      }
      message.sections.push_back(std::move(section));
    }
  }
  const rapidjson::Value* i = json_member(*doc, "i");
  const rapidjson::Value* c = json_member(*doc, "c");
  if (i != nullptr && c != nullptr) {
    if (const auto identifier = json_int32(i)) message.identifier = static_cast<std::uint32_t>(*identifier);
    if (const auto command = json_int32(c)) message.refresh_command = static_cast<std::uint8_t>(*command & 0xFF);
  }
  return message;
}
