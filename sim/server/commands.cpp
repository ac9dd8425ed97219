/*
 * Turns one text command line into the bytes of a frame, using program_frame and dongle_frame for
 * the framing and parse_hex for hex arguments. The verb is the first word. A verb not handled here
 * gives nullopt with error left empty, so the caller can report the line as an unknown command.
 */
#include "server/commands.h"

#include <sstream>

#include "common/hex.h"
#include "server/server_frames.h"

namespace sim {

namespace {

// Base 0 accepts decimal, 0x hex and leading-0 octal, and the whole word must be used, so "08"
// fails after only "0" is read. The '-' check is needed because stoul accepts negative numbers and
// wraps them. Range errors throw and also give nullopt.
std::optional<unsigned long> number(const std::string& word, unsigned long max) {
  if (word.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(word, &used, 0);
    if (used != word.size() || v > max || word[0] == '-') return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// Skips the whitespace after the last word read and returns the rest of the line, or empty when
// nothing follows.
std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

std::vector<std::uint8_t> one_byte_message(std::uint8_t type, unsigned long value) {
  const std::uint8_t b = static_cast<std::uint8_t>(value);
  return program_frame(type, {&b, 1});
}

}  // namespace

std::optional<std::vector<std::uint8_t>> frame_for_command(const std::string& line,
                                                           std::string& error) {
  error.clear();
  std::istringstream in(line);
  std::string verb, first;
  in >> verb;
  const auto fail = [&error](const std::string& why) -> std::optional<std::vector<std::uint8_t>> {
    error = why;
    return std::nullopt;
  };
  const auto hex_rest = [&in]() { return parse_hex(rest_of(in)); };

  // The bytes go out with no framing around them, so at least one byte is required.
  if (verb == "send") {
    auto bytes = hex_rest();
    if (!bytes || bytes->empty()) return fail("send needs hex bytes");
    return bytes;
  }
  if (verb == "message" || verb == "dongle" || verb == "text") {
    in >> first;
    const auto type = number(first, 255);
    if (!type) return fail(verb + " needs a type from 0 to 255");
    if (verb == "text") {
      const std::string text = rest_of(in);
      return program_frame(static_cast<std::uint8_t>(*type),
                           {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    const auto payload = hex_rest();
    if (!payload) return fail("malformed hex payload");
    if (verb == "message") {
      if (payload->size() > 65520) return fail("payload longer than 65520 bytes");
      return program_frame(static_cast<std::uint8_t>(*type), *payload);
    }
    auto frame = dongle_frame(static_cast<std::uint8_t>(*type), *payload);
    if (!frame) return fail("dongle payload longer than 255 bytes");
    return frame;
  }
  if (verb == "flags") {
    const auto bytes = hex_rest();
    if (!bytes || bytes->size() != 1) return fail("flags needs one hex byte");
    return program_frame(0, *bytes);
  }
  if (verb == "busy" || verb == "updating") {
    in >> first;
    const auto v = number(first, 255);
    if (!v) return fail(verb + " needs a byte value");
    // Type 4 for busy and type 9 for updating; any byte value up to 255 is accepted, not only 0 or
    // 1.
    return one_byte_message(verb == "busy" ? 4 : 9, *v);
  }
  if (verb == "notice") {
    std::string second;
    in >> first >> second;
    const auto code = number(first, 0xFFFF);
    const auto arg = number(second, 255);
    if (!code || !arg) return fail("notice needs a code and a byte");
    // Code 0x0102 with byte 7 gives the payload 01 02 00 07: the code big-endian, a zero, then the
    // byte.
    const std::uint8_t payload[4] = {static_cast<std::uint8_t>(*code >> 8),
                                     static_cast<std::uint8_t>(*code & 0xFF), 0,
                                     static_cast<std::uint8_t>(*arg)};
    return program_frame(2, payload);
  }
  if (verb == "inverters") {
    const auto ids = hex_rest();
    // Twelve bytes make two inverters; a length that is not a multiple of 6 is refused.
    if (!ids || ids->size() % 6 != 0) return fail("inverters needs 6 hex bytes an inverter");
    return program_frame(11, *ids);
  }
  return std::nullopt;
}

}  // namespace sim
