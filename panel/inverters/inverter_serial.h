#pragma once
// Inverter serial numbers: reading the two typed forms into a six-byte record, printing a record as
// a symbol serial or in hexadecimal, and the text filter of the serial-number field. Pure apart from
// serial_check_code, which the reader fills; used on the UI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel/inverters/inverter_lists.h"

// The 32 symbols of a symbol serial, index 0 to 31.
inline constexpr std::string_view serial_alphabet = "0123456789ABCDEFGHJKLMNPRSTUVWXY";
// The characters the check code is drawn from.
inline constexpr std::string_view serial_check_table =
    "HMFLGW5XC301234567899Z67YRT2S8ABCDEFGHJKDVEJ4KQPUALMNPRSTUVWXYNB";

// The expected check code of the last symbol serial whose nine symbols were all valid (three
// characters and a zero byte); written by read_inverter_serial only.
extern std::array<char, 4> serial_check_code;

// The check code ("1" and two characters of serial_check_table) of nine symbols of serial_alphabet.
// The symbols must be valid; the result is unspecified otherwise.
std::array<char, 4> serial_check_code_of(std::string_view symbols);

// The record a typed serial names: 12 decimal digits, or nine symbols, "-" and their check code.
// The text ends at its first zero byte. nullopt when the text is neither.
std::optional<inverter_id> read_inverter_serial(std::string_view text);

// Writes the symbol serial of a six-byte record (13 characters and a zero byte) into out and returns
// out. Returns nullptr, leaving out as it was, when id or out is null or length is not 6; returns
// nullptr and writes an empty text when out_size is 1 to 13 (nothing when it is 0).
char* format_inverter_serial(const std::uint8_t* id, std::size_t length, char* out, std::size_t out_size);

// The record as 12 upper-case hexadecimal digits, high half of each byte first. Never fails.
std::string hex_inverter_id(const inverter_id& id);

// Whether the record's symbol serial shows all of it: first byte 0x28 and bits 31 and 30 clear.
// Every other record has a symbol serial that names another record (or none the filter keeps).
bool has_symbol_serial(const inverter_id& id);

// How the menu and the search list a record: its symbol serial when has_symbol_serial, else its
// hexadecimal form. Never fails.
std::string listed_inverter_serial(const inverter_id& id);

// The serial-number field's filter: at most 13 characters; a text beginning with "A" is kept as it
// is, any other text keeps only its leading run of digits. Never fails.
std::string filtered_serial_text(std::string_view text);
