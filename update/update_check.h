#pragma once
// The update check: the version record, the question, the download with its digest check, the
// downloaded copy in the user's private temporary folder and the hand-over to it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ratio>
#include <span>
#include <string>
#include <string_view>

#include "panel/view_handle.h"

// A time point of the system clock in 100-nanosecond ticks.
using update_time =
    std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>;

// The name under which the download is written into the temporary folder.
inline constexpr std::string_view update_file_name = "Kaldrion";

inline constexpr std::string_view updater_failure_text = "An error occurred in the updater process.";
inline constexpr std::string_view no_updates_text = "No updates available.";

// Thread entry: runs check_for_updates with the view and silent, ignoring its result.
void update_check_thread(bool silent, view_handle view);
// Starts update_check_thread on a new detached thread; false (and no check runs, the process goes
// on) when the thread cannot be created.
bool start_update_check(const view_handle& view, bool silent);
// Handler of "Check for updates": starts a loud check and returns at once.
void on_check_for_updates(const view_handle& view);

// One pass of the check against the built-in version record address; 0 when it ended without a
// failure report, 1 after one (shown or not).
int check_for_updates(const view_handle& view, bool silent);
// The same against another version record address.
int check_for_updates(const view_handle& view, bool silent, const std::string& manifest_url);

// Reads "%Y-%m-%d-%H:%M:%S" (four-digit year, the other fields two digits each, no sign; text
// after the seconds ignored) as local time; empty when unreadable.
std::optional<update_time> parse_timestamp(const std::string& text);
// Lower-case hexadecimal SHA-256 digest of the bytes; never fails.
std::string sha256_hex(const std::uint8_t* bytes, std::size_t count);
// Two lower-case hexadecimal digits per byte, high half first; never fails.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Shows updater_failure_text in a blocking box unless silent; returns 1.
int report_updater_failure(const view_handle& view, bool silent);

// Writes the bytes to path as a new private executable (mode 0700, never through a symbolic link)
// and flushes it to disk; false on any failure, after removing what was written.
bool write_update_file(const std::string& path, const char* bytes, std::size_t count);
