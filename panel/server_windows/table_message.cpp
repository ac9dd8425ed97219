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
  if (v.IsString()) return text_until_nul(v);
  return std::nullopt;
}

// Appends the row for one array element; elements without "n" or "v" (or not objects) are left out.
void add_row(std::vector<table_row>& rows, const rapidjson::Value& element) {
  const rapidjson::Value* n = find_member(element, "n");
  const rapidjson::Value* v = find_member(element, "v");
  if (n == nullptr || v == nullptr) return;
  std::optional<std::string> value = value_text(*v);
  if (!n->IsString() || !value) {
    rows.push_back({});
    return;
  }
  if (const rapidjson::Value* u = find_member(element, "u"); u != nullptr && u->IsString()) {
    *value += ' ';
    *value += text_until_nul(*u);
  }
  rows.push_back({text_until_nul(*n), std::move(*value)});
}

}  // namespace

std::optional<std::string> table_number_text(double value) {
  if (!(value >= -largest_value && value <= largest_value)) return std::nullopt;
  return fmt::format("{:.2f}", static_cast<float>(value));
}

std::optional<table_message> read_table_message(const std::uint8_t* payload, std::uint16_t size) {
  rapidjson::Document doc;
  if (!parse_json_payload(doc, payload, size)) return std::nullopt;
  table_message message;
  if (const rapidjson::Value* t = find_member(doc, "t"); t != nullptr && t->IsString())
    message.title = text_until_nul(*t);
  if (const rapidjson::Value* d = find_member(doc, "d"); d != nullptr && d->IsObject()) {
    // Every member counts, two of the same name included, in the order of the text.
    for (auto it = d->MemberBegin(); it != d->MemberEnd(); ++it) {
      table_section section{text_until_nul(it->name), {}};
      if (it->value.IsArray()) {
        for (const auto& element : it->value.GetArray()) add_row(section.rows, element);
      }
      message.sections.push_back(std::move(section));
    }
  }
  const rapidjson::Value* i = find_member(doc, "i");
  const rapidjson::Value* c = find_member(doc, "c");
  if (i != nullptr && c != nullptr) {
    if (i->IsInt()) message.identifier = static_cast<std::uint32_t>(i->GetInt());
    if (c->IsInt()) message.refresh_command = static_cast<std::uint8_t>(c->GetInt() & 0xFF);
  }
  return message;
}
