// Protects libhidsim with kaldrion-sim-dongle behind it, loaded the way the tool sees it (through
// hidapi's own declarations): enumeration by ids, opening by path, the serial number, input
// reports at a rate, output reports recorded byte-exact, unplugging (reads and writes fail),
// stale paths after a replug, and one thread reading while another writes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <atomic>
#include <thread>

#include "support/paths.h"
#include "support/sim_harness.h"

namespace {

using test_support::hex;
using test_support::scratch_dir;
using test_support::sim_dongle;

// libhidsim's functions, looked up in the library itself.
struct hidsim_api {
  void* library = nullptr;
  // Each pointer takes its type from hidapi's own declaration, so every call below is checked
  // against hidapi's header while it runs the code in libhidsim.
  decltype(&::hid_enumerate) enumerate;
  decltype(&::hid_free_enumeration) free_enumeration;
  decltype(&::hid_open_path) open_path;
  decltype(&::hid_open) open;
  decltype(&::hid_close) close;
  decltype(&::hid_read_timeout) read_timeout;
  decltype(&::hid_write) write;
  decltype(&::hid_get_serial_number_string) serial_number;
  decltype(&::hid_error) error;

  hidsim_api() {
    // RTLD_NOW resolves all of the library's symbols at load, so a missing dependency fails here
    // rather than at the first call; RTLD_LOCAL keeps its symbols from satisfying lookups made by
    // other libraries.
    library = ::dlopen((test_paths::build_dir() / "lib" / "libhidsim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(::dlerror());
    look_up(enumerate, "hid_enumerate");
    look_up(free_enumeration, "hid_free_enumeration");
    look_up(open_path, "hid_open_path");
    look_up(open, "hid_open");
    look_up(close, "hid_close");
    look_up(read_timeout, "hid_read_timeout");
    look_up(write, "hid_write");
    look_up(serial_number, "hid_get_serial_number_string");
    look_up(error, "hid_error");
  }
  ~hidsim_api() { ::dlclose(library); }

  template <typename F>
  void look_up(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(library, name));
    // A symbol the library lacks fails fixture setup with the symbol's name as the message.
    if (!f) throw std::runtime_error(name);
  }
};

// Members are built in order, so the scratch directory exists before the library is loaded and is
// removed only after the library is closed.
class hidsim_test : public ::testing::Test {
 protected:
  // libhidsim finds the dongle process through this variable's socket path; the 1 overwrites a
  // value left by an earlier test.
  void use(const sim_dongle& dongle) { ::setenv("KALDRION_HIDSIM_SOCKET", dongle.socket().c_str(), 1); }

  // Opens the first dongle with the tool's ids; null when there is none.
  hid_device* open_dongle() {
    hid_device_info* list = api.enumerate(0x1902, 0x0002);
    // The list is freed only after open_path, because the path string belongs to the list.
    hid_device* dev = list ? api.open_path(list->path) : nullptr;
    api.free_enumeration(list);
    return dev;
  }

  scratch_dir dir;
  hidsim_api api;
};

TEST_F(hidsim_test, enumerate_lists_the_plugged_dongle_when_the_ids_match) {
  struct id_case {
    unsigned short vendor, product;
    bool listed;
  };
  // Zero vendor and product ids match any device, so the second case lists the dongle, while
  // changing either id alone hides it.
  const id_case cases[] = {{0x1902, 0x0002, true}, {0, 0, true}, {0x1902, 0x0003, false}, {0x1903, 0x0002, false}};
  sim_dongle dongle(dir, {"--serial", "KD4711"});
  use(dongle);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.product);
    hid_device_info* list = api.enumerate(k.vendor, k.product);
    ASSERT_EQ(list != nullptr, k.listed);
    if (!list) continue;
    EXPECT_EQ(list->vendor_id, 0x1902);
    EXPECT_EQ(list->product_id, 0x0002);
    EXPECT_EQ(std::wstring(list->serial_number), L"KD4711");
    EXPECT_NE(list->path, nullptr);
    // A null next pointer means exactly one entry is listed.
    EXPECT_EQ(list->next, nullptr);
    api.free_enumeration(list);
  }
}

TEST_F(hidsim_test, nothing_is_listed_while_unplugged_or_without_the_dongle_process) {
  ::setenv("KALDRION_HIDSIM_SOCKET", (dir / "nothing.sock").c_str(), 1);
  EXPECT_EQ(api.enumerate(0x1902, 0x0002), nullptr);
  EXPECT_NE(api.error(nullptr), nullptr);
  // The dongle process runs but reports itself unplugged until the "plug" control line arrives.
  sim_dongle dongle(dir, {"--unplugged"});
  use(dongle);
  EXPECT_EQ(api.enumerate(0x1902, 0x0002), nullptr);
  EXPECT_EQ(dongle.tell("plug"), "ok");
  hid_device* dev = open_dongle();
  EXPECT_NE(dev, nullptr);
  if (dev != nullptr) api.close(dev);
}

TEST_F(hidsim_test, serial_number_is_copied_and_cut_to_the_buffer) {
  sim_dongle dongle(dir, {"--serial", "KD0123456789ABCDEF"});
  use(dongle);
  hid_device* dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  // The buffer is shorter than the 18-character serial, and the call still returns 0: cutting the
  // serial is not an error.
  wchar_t serial[17] = {};
  EXPECT_EQ(api.serial_number(dev, serial, 17), 0);
  EXPECT_EQ(std::wstring(serial), L"KD0123456789ABCD");  // 16 characters and the terminator
  api.close(dev);
}

TEST_F(hidsim_test, input_reports_arrive_in_sequence_at_the_chosen_rate) {
  sim_dongle dongle(dir, {"--rate", "200"});
  use(dongle);
  // Reports due while no handle was open are not sent at the open in one burst.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The clock starts before the open, so the open's time counts toward the lower bound below.
  const auto start = std::chrono::steady_clock::now();
  hid_device* dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  unsigned char report[65];
  std::uint32_t previous = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(api.read_timeout(dev, report, sizeof report, 500), 64);
    EXPECT_EQ(report[0], 0x02);
    EXPECT_EQ(report[1], 12);
    // Bytes 2 to 5 hold a little-endian sequence number; byte 5 is widened first because it would
    // be shifted as a signed int, and a value of 0x80 or more shifted by 24 overflows that int.
    const std::uint32_t seq = report[2] | report[3] << 8 | report[4] << 16 | static_cast<std::uint32_t>(report[5]) << 24;
    // The first sequence number depends on how many reports went by before the open, so only the
    // steps between reads are checked.
    if (i > 0) {
      EXPECT_EQ(seq, previous + 1);
    }
    previous = seq;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // 40 reports at 200 a second take about 200 ms; no upper bound, since a loaded machine may be slow.
  EXPECT_GE(took, std::chrono::milliseconds(150));
  api.close(dev);
}

TEST_F(hidsim_test, read_without_reports_times_out_with_zero) {
  sim_dongle dongle(dir);
  use(dongle);
  hid_device* dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  unsigned char report[65];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.read_timeout(dev, report, sizeof report, 200), 0);
  // The bound is a little below the 200 ms timeout to leave room for clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  // The control line injects one three-byte input report.
  EXPECT_EQ(dongle.tell("input 0a0b0c"), "ok");
  EXPECT_EQ(api.read_timeout(dev, report, 2, 500), 2);  // cut to the caller's buffer
  EXPECT_EQ(report[0], 0x0A);
  EXPECT_EQ(report[1], 0x0B);
  api.close(dev);
}

TEST_F(hidsim_test, output_reports_are_recorded_byte_exact) {
  sim_dongle dongle(dir);
  use(dongle);
  hid_device* dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  const std::vector<std::vector<std::uint8_t>> reports{{0x07, 0x00}, {0x01, 0x14, 1, 2, 3}};
  for (const auto& r : reports) EXPECT_EQ(api.write(dev, r.data(), r.size()), static_cast<int>(r.size()));
  // The dongle process writes its log on its own, so the test waits for both output lines before
  // reading it.
  ASSERT_TRUE(test_support::wait_for_lines(dongle.log(), "output ", 2));
  EXPECT_EQ(test_support::lines_starting(dongle.log(), "output "),
            (std::vector<std::string>{"output " + hex(reports[0]), "output " + hex(reports[1])}));
  api.close(dev);
}

TEST_F(hidsim_test, unplugging_fails_reads_and_writes_and_retires_the_path) {
  sim_dongle dongle(dir);
  use(dongle);
  hid_device_info* list = api.enumerate(0x1902, 0x0002);
  ASSERT_NE(list, nullptr);
  // The path is copied because list->path is freed with the list below.
  const std::string old_path = list->path;
  api.free_enumeration(list);
  hid_device* dev = api.open_path(old_path.c_str());
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dongle.tell("unplug"), "ok");
  unsigned char report[65];
  // An unplugged device reads -1, not the 0 of a time-out, so a caller can tell the two apart.
  EXPECT_EQ(api.read_timeout(dev, report, sizeof report, 2000), -1);
  const unsigned char out[2] = {0x07, 0x00};
  EXPECT_EQ(api.write(dev, out, 2), -1);
  EXPECT_NE(api.error(dev), nullptr);
  api.close(dev);
  // After the unplug the dongle no longer appears in enumeration.
  EXPECT_EQ(api.enumerate(0x1902, 0x0002), nullptr);

  EXPECT_EQ(dongle.tell("plug"), "ok");
  EXPECT_EQ(api.open_path(old_path.c_str()), nullptr);  // a new plug is a new device
  dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  api.close(dev);
}

TEST_F(hidsim_test, one_thread_reads_while_another_writes_the_same_handle) {
  // At 2000 reports a second, 300 reads take about 150 ms, so the reader runs while the writer
  // sends its 300 outputs on the same handle.
  sim_dongle dongle(dir, {"--rate", "2000"});
  use(dongle);
  hid_device* dev = open_dongle();
  ASSERT_NE(dev, nullptr);
  constexpr int writes = 300;
  std::atomic<int> read_count{0}, read_failures{0};
  std::thread reader([&] {
    unsigned char report[65];
    for (int i = 0; i < 300; ++i) {
      const int n = api.read_timeout(dev, report, sizeof report, 500);
      // Anything other than a full 64-byte report counts as a failure, a time-out included.
      if (n == 64) ++read_count; else ++read_failures;
    }
  });
  int written = 0;
  for (int i = 0; i < writes; ++i) {
    unsigned char out[18] = {0x01, 0x10};
    // The third byte carries the low byte of the loop counter, so successive outputs differ.
    out[2] = static_cast<unsigned char>(i);
    if (api.write(dev, out, sizeof out) == static_cast<int>(sizeof out)) ++written;
  }
  reader.join();
  EXPECT_EQ(written, writes);
  EXPECT_EQ(read_count, 300);
  EXPECT_EQ(read_failures, 0);
  // Every write must reach the dongle's log, not just be accepted by the handle.
  ASSERT_TRUE(test_support::wait_for_lines(dongle.log(), "output ", writes));
  api.close(dev);
}

}  // namespace
