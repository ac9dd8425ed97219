#include "update/update_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <botan/hash.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <charconv>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "panel/app_globals.h"
#include "panel/message_boxes.h"
#include "panel/ui_bridge.h"
#include "kit/kit.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "protocol/settings.h"
#include "protocol/version_report.h"
#include "update/http_download.h"
#include "update/update_handover.h"

namespace {

// Set while one check asks its question or goes on past it; a second check that reaches the
// question meanwhile ends without a word, so two checks never write and start the same file.
std::atomic_flag update_in_progress = ATOMIC_FLAG_INIT;

class update_claim {
 public:
  update_claim() : held_(!update_in_progress.test_and_set()) {}
  ~update_claim() {
    if (held_) update_in_progress.clear();
  }
  update_claim(const update_claim&) = delete;
  update_claim& operator=(const update_claim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

struct update_manifest {
  std::string version, file, hash;
};

// The record's three strings; empty when it is no JSON object or a member is missing or no string.
std::optional<update_manifest> read_manifest(const download_buffer& record) {
  rapidjson::Document document;
  // The text up to its first zero byte; the iterative parser keeps its nesting on the heap, so no
  // depth of brackets can exhaust the check thread's stack.
  document.Parse<rapidjson::kParseIterativeFlag>(record.data());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    const auto member = document.FindMember(key);
    if (member == document.MemberEnd() || !member->value.IsString()) return std::nullopt;
    return std::string(member->value.GetString(), member->value.GetStringLength());
  };
  auto version = text_of("version");
  if (!version) return std::nullopt;
  auto file = text_of("file");
  auto hash = text_of("hash");
  if (!file || !hash) return std::nullopt;
  return update_manifest{std::move(*version), std::move(*file), std::move(*hash)};
}

// True when every character is one of '0' to '9' (from_chars alone would take a leading '-').
bool all_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Fetches the release, checks its digest and writes it into the user's private temporary folder
// (when the own path, self, is known); the written file's path, empty on any failure. The bytes go
// when it returns, so none stays in memory while a failure is shown (the box may stay for long,
// and a release may be large).
std::string download_release(const update_manifest& manifest, const std::string& self) {
  download_buffer release;
  if (!http_get_to_string(manifest.file, &release)) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(release.data());
  if (sha256_hex(bytes, release.size()) != manifest.hash) return {};
  // Only a folder private to the user may hold a file that is started afterwards.
  const std::string folder = platform::temp_folder();
  if (folder.empty() || self.empty()) return {};
  std::string target = folder + std::string(update_file_name);
  if (!write_update_file(target, release.data(), release.size())) return {};
  return target;
}

}  // namespace

void update_check_thread(bool silent, view_handle view) { check_for_updates(view, silent); }

bool start_update_check(const view_handle& view, bool silent) {
  try {
    std::thread(update_check_thread, silent, view).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // no check runs; the tool goes on without it
  }
}

void on_check_for_updates(const view_handle& view) { start_update_check(view, false); }

std::optional<update_time> parse_timestamp(const std::string& text) {
  // The fields in the order and widths of "%Y-%m-%d-%H:%M:%S", read without the locale; each field
  // is exactly its digits (no sign), and a text that ends early or holds anything else in the form is
  // unreadable.
  struct field {
    int std::tm::*member;
    std::size_t width;
    int low, high, offset;
    char separator;  // after the field; 0 for the last
  };
  static constexpr field fields[] = {
      {&std::tm::tm_year, 4, 0, 9999, -1900, '-'}, {&std::tm::tm_mon, 2, 1, 12, -1, '-'},
      {&std::tm::tm_mday, 2, 1, 31, 0, '-'},       {&std::tm::tm_hour, 2, 0, 23, 0, ':'},
      {&std::tm::tm_min, 2, 0, 59, 0, ':'},        {&std::tm::tm_sec, 2, 0, 60, 0, 0},
  };
  std::tm calendar{};  // all fields zero, so no daylight saving time
  std::size_t at = 0;
  for (const auto& f : fields) {
    if (text.size() < at + f.width) return std::nullopt;
    const char* first = text.data() + at;
    if (!all_digits(std::string_view(first, f.width))) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(first, first + f.width, value);
    if (error != std::errc() || end != first + f.width || value < f.low || value > f.high) return std::nullopt;
    calendar.*f.member = value + f.offset;
    at += f.width;
    if (f.separator != 0) {
      if (at >= text.size() || text[at] != f.separator) return std::nullopt;
      ++at;
    }
  }
  // Whatever follows the seconds is ignored.
  const std::time_t seconds = std::mktime(&calendar);
  return update_time(update_time::duration(static_cast<std::int64_t>(seconds) * 10'000'000));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::string sha256_hex(const std::uint8_t* bytes, std::size_t count) {
  const auto hash = Botan::HashFunction::create_or_throw("SHA-256");
  hash->update(bytes, count);
  const auto digest = hash->final();
  return to_hex(digest);
}

int report_updater_failure(const view_handle& view, bool silent) {
  if (!silent) alert_from_worker(view, std::string(updater_failure_text));
  return 1;
}

bool write_update_file(const std::string& path, const char* bytes, std::size_t count) {
  // The mode of open applies only to a new file; fchmod makes an old one private and executable too.
  platform::file_descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (file.get() < 0) return false;
  const bool written = ::fchmod(file.get(), 0700) == 0 && platform::write_all(file.get(), bytes, count) &&
                       ::fsync(file.get()) == 0;
  if (file.close() && written) return true;
  // A short write (a full disk) must not leave a truncated executable for the hand-over.
  ::unlink(path.c_str());
  return false;
}

int check_for_updates(const view_handle& view, bool silent) {
  return check_for_updates(view, silent, version_record_url);
}

int check_for_updates(const view_handle& view, bool silent, const std::string& manifest_url) {
  std::optional<update_manifest> manifest;
  {
    download_buffer record;
    if (!http_get_version_record(manifest_url, &record)) return report_updater_failure(view, silent);
    manifest = read_manifest(record);
  }  // the record's buffer is released here
  if (!manifest) return report_updater_failure(view, silent);

  const auto built = parse_timestamp(build_stamp);
  const auto offered = parse_timestamp(manifest->version);
  if (!built || !offered) return report_updater_failure(view, silent);
  if (*offered <= *built) {
    if (!silent) make_alert(view, no_updates_text);
    return 0;
  }

  update_claim claim;
  if (!claim.held()) return 0;  // another check is asking or updating
  const std::string question =
      "New version available: " + manifest->version.substr(0, 10) + "\n\nWould you like to update now?";
  if (confirm_from_worker(view, question) != 1) return 0;

  // The user has agreed to update: from here on every failure is shown, also at start-up.
  constexpr bool not_silent = false;
  const std::string self = executable_path();
  const std::string target = download_release(*manifest, self);
  if (target.empty() || !run_program(target, {"u", self})) return report_updater_failure(view, not_silent);
  // Once stopped, the application answers no further question, so no later check gets past it.
  if (main_app) main_app->stop();
  return 0;
}
