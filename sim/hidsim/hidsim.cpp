// libhidsim: hidapi's C interface over a UNIX socket to kaldrion-sim-dongle, loaded into the real
// executable with LD_PRELOAD. The socket's path comes from KALDRION_HIDSIM_SOCKET.
//
// One thread may read a handle while another writes it: reads only receive and writes only send
// on the device's socket, the disconnected state is atomic and the error text has its own lock.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/unix_socket.h"
#include "hidsim/hid_api.h"
#include "hidsim/protocol.h"

// The state behind one open handle: its own connection to the dongle, the identity learned when it
// was opened, and the reader's buffer. Once a failed read or write sets disconnected, every later
// read and write fails at once.
struct hid_device_ {
  int fd = -1;
  std::wstring serial;
  unsigned short vendor_id = 0;
  unsigned short product_id = 0;
  std::string path;
  bool nonblocking = false;
  std::vector<std::uint8_t> input;  // bytes received and not yet taken; the reading thread's only
  std::atomic<bool> disconnected{false};
  std::mutex error_mutex;
  std::wstring error;
  // Built on the first hid_get_device_info call and freed by hid_close.
  hid_device_info* info = nullptr;
};

namespace {

// Limit on waiting for the dongle's answer to an enumerate or open request.
constexpr int query_timeout_ms = 2000;
constexpr hid_api_version library_version{0, 13, 1};

std::mutex library_error_mutex;
std::wstring library_error;

thread_local std::wstring error_copy;  // what hid_error hands out, stable for the caller's thread

// Each byte becomes one wide character of the same value, with no UTF-8 decoding; e.g. byte 0xE9
// becomes U+00E9.
std::wstring widen(const std::string& text) {
  std::wstring wide;
  for (const unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

void set_library_error(const std::string& text) {
  std::lock_guard lock(library_error_mutex);
  library_error = widen(text);
}

void set_error(hid_device* dev, const std::string& text) {
  // Without a device, the text goes to the library-wide error that hid_error(NULL) returns.
  if (!dev) return set_library_error(text);
  std::lock_guard lock(dev->error_mutex);
  dev->error = widen(text);
}

std::string socket_path() {
  const char* path = std::getenv(hidsim::socket_variable);
  return path ? path : "";
}

// Receives one message into buffer (which keeps what follows it), waiting at most timeout_ms
// (-1: no limit). 1 when a message was taken, 0 on timeout, -1 when the peer closed or failed.
int receive_message(int fd, std::vector<std::uint8_t>& buffer, hidsim::message& out, int timeout_ms) {
  // Parses what is buffered before reading, since an earlier read may already hold whole messages.
  // It reads without waiting while data is there and polls only when the socket is empty. A
  // timeout of 0 polls once without waiting and a negative one waits without limit. A positive one
  // shrinks to what is left of the deadline, e.g. 2000 ms with 1500 spent polls for 500.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    bool bad = false;
    if (auto m = hidsim::take_message(buffer, bad)) {
      out = std::move(*m);
      return 1;
    }
    if (bad) return -1;
    std::uint8_t chunk[4096];
    // What is already there is taken without waiting (one call instead of two).
    const ssize_t ready_now = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (ready_now > 0) {
      buffer.insert(buffer.end(), chunk, chunk + ready_now);
      continue;
    }
    if (ready_now == 0) return -1;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    int wait = timeout_ms;
    if (timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    // Nothing arrived in the time left: a timeout, with any partial message kept in buffer for the
    // next call.
    if (ready == 0) return 0;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    buffer.insert(buffer.end(), chunk, chunk + n);
  }
}

bool send_message(int fd, std::uint8_t kind, const std::uint8_t* body, std::size_t size) {
  const auto bytes = hidsim::encode(kind, body, size);
  return sim::write_all(fd, bytes.data(), bytes.size());
}

struct plugged_dongle {
  unsigned short vendor_id;
  unsigned short product_id;
  std::uint32_t generation;
  std::string serial;
};

// Asks the simulated dongle whether it is plugged in. False when not, or when it cannot be asked.
bool query_dongle(plugged_dongle& found) {
  // Each query uses a fresh connection, which the dongle closes after its one answer.
  const std::string path = socket_path();
  if (path.empty()) {
    set_library_error(std::string(hidsim::socket_variable) + " is not set");
    return false;
  }
  const int fd = sim::connect_unix(path, SOCK_STREAM);
  if (fd < 0) {
    set_library_error("cannot reach the simulated dongle at " + path);
    return false;
  }
  std::vector<std::uint8_t> buffer;
  hidsim::message reply{};
  const bool ok = send_message(fd, hidsim::msg_enumerate, nullptr, 0) &&
                  receive_message(fd, buffer, reply, query_timeout_ms) == 1;
  ::close(fd);
  // No answer, a wrong message kind or an empty body sets the library error; a well-formed "not
  // plugged" answer below returns false without one.
  if (!ok || reply.kind != hidsim::msg_device_list || reply.body.empty()) {
    set_library_error("the simulated dongle did not answer");
    return false;
  }
  const auto& b = reply.body;
  // Fields are low byte first: vendor in bytes 1-2, product in 3-4, generation in 5-8, serial from
  // byte 9 on; e.g. bytes 02 00 00 00 give generation 2.
  if (b.size() < 9 || b[0] == 0) return false;
  found.vendor_id = static_cast<unsigned short>(b[1] | b[2] << 8);
  found.product_id = static_cast<unsigned short>(b[3] | b[4] << 8);
  found.generation = static_cast<std::uint32_t>(b[5]) | static_cast<std::uint32_t>(b[6]) << 8 |
                     static_cast<std::uint32_t>(b[7]) << 16 | static_cast<std::uint32_t>(b[8]) << 24;
  found.serial.assign(b.begin() + 9, b.end());
  return true;
}

// Generation 2 gives "hidsim:2"; hid_open_path reads the number back after the 7-character prefix.
std::string device_path(std::uint32_t generation) { return "hidsim:" + std::to_string(generation); }

wchar_t* wide_copy(const std::wstring& text) {
  // calloc zeroes the block, so the copy ends in a terminator; null when allocation fails.
  auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, text.c_str(), text.size());
  return copy;
}

hid_device_info* new_info(const plugged_dongle& d) {
  // Zeroed by calloc, so next is null and the list has one entry; every pointer in it is freed by
  // hid_free_enumeration.
  auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
  if (!info) return nullptr;
  info->path = strdup(device_path(d.generation).c_str());
  info->vendor_id = d.vendor_id;
  info->product_id = d.product_id;
  info->serial_number = wide_copy(widen(d.serial));
  info->release_number = 0x0100;
  info->manufacturer_string = wide_copy(L"Kaldrion stand-in");
  info->product_string = wide_copy(L"Simulated dongle");
  info->usage_page = 0xFF00;
  info->usage = 1;
  info->interface_number = 0;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

int copy_string(hid_device* dev, const std::wstring& text, wchar_t* out, size_t maxlen) {
  if (!dev || !out || maxlen == 0) return -1;
  // Cuts to maxlen - 1 characters plus a terminator and still returns 0; e.g. maxlen 5 with
  // "Simulated dongle" gives "Simu".
  const size_t n = std::min(text.size(), maxlen - 1);
  std::wmemcpy(out, text.c_str(), n);
  out[n] = L'\0';
  return 0;
}

}  // namespace

extern "C" {

int hid_init(void) { return 0; }

int hid_exit(void) { return 0; }

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  plugged_dongle d{};
  if (!query_dongle(d)) return nullptr;
  // An id of 0 matches anything. At most one entry comes back, or NULL when the dongle is
  // unplugged, unreachable or has another id.
  if ((vendor_id != 0 && vendor_id != d.vendor_id) || (product_id != 0 && product_id != d.product_id))
    return nullptr;
  return new_info(d);
}

void hid_free_enumeration(hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    std::free(devs->path);
    std::free(devs->serial_number);
    std::free(devs->manufacturer_string);
    std::free(devs->product_string);
    std::free(devs);
    devs = next;
  }
}

// Checks the path, then asks whether the dongle is plugged in, which also gives the ids. It then
// opens a second connection and asks to open the generation in the path; the dongle refuses any
// generation other than its current one.
hid_device* hid_open_path(const char* path) {
  if (!path) return nullptr;
  const std::string text = path;
  if (text.rfind("hidsim:", 0) != 0) {
    set_library_error("not a simulated dongle: " + text);
    return nullptr;
  }
  std::uint32_t generation;
  try {
    generation = static_cast<std::uint32_t>(std::stoul(text.substr(7)));
  } catch (...) {
    set_library_error("not a simulated dongle: " + text);
    return nullptr;
  }
  plugged_dongle d{};
  if (!query_dongle(d)) return nullptr;
  const int fd = sim::connect_unix(socket_path(), SOCK_STREAM);
  if (fd < 0) {
    set_library_error("cannot reach the simulated dongle");
    return nullptr;
  }
  const std::uint8_t ask[4] = {static_cast<std::uint8_t>(generation),
                               static_cast<std::uint8_t>(generation >> 8),
                               static_cast<std::uint8_t>(generation >> 16),
                               static_cast<std::uint8_t>(generation >> 24)};
  std::vector<std::uint8_t> buffer;
  hidsim::message reply{};
  // A refusal, no answer within query_timeout_ms or any failure closes the connection and gives
  // NULL.
  if (!send_message(fd, hidsim::msg_open, ask, sizeof ask) ||
      receive_message(fd, buffer, reply, query_timeout_ms) != 1 || reply.kind != hidsim::msg_opened) {
    ::close(fd);
    set_library_error("the simulated dongle " + text + " is not plugged in");
    return nullptr;
  }
  auto* dev = new hid_device_;
  dev->fd = fd;
  dev->input = std::move(buffer);  // reports may already follow the answer
  dev->serial = widen(std::string(reply.body.begin(), reply.body.end()));
  dev->vendor_id = d.vendor_id;
  dev->product_id = d.product_id;
  dev->path = text;
  return dev;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t* serial_number) {
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  hid_device* dev = nullptr;
  // A null serial accepts the one listed dongle; otherwise the wide strings must be equal.
  if (list && (!serial_number || std::wcscmp(serial_number, list->serial_number) == 0))
    dev = hid_open_path(list->path);
  hid_free_enumeration(list);
  return dev;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  // Empty writes, and ones longer than a message body can carry, are refused without touching the
  // connection.
  if (!dev || !data || length == 0 || length > hidsim::max_body) {
    set_error(dev, "bad write");
    return -1;
  }
  if (dev->disconnected) {
    set_error(dev, "device unplugged");
    return -1;
  }
  // A failed send marks the handle disconnected, so later reads fail too.
  if (!send_message(dev->fd, hidsim::msg_output_report, data, length)) {
    dev->disconnected = true;
    set_error(dev, "device unplugged");
    return -1;
  }
  return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!dev || !data) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    if (dev->disconnected) {
      set_error(dev, "device unplugged");
      return -1;
    }
    // The wait left is recomputed on each pass, so skipped non-report messages do not extend the
    // total time; e.g. 100 ms with 60 spent waits 40 more. 0 returns at once, and a negative value
    // blocks.
    int wait = milliseconds;
    if (milliseconds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    hidsim::message m{};
    const int got = receive_message(dev->fd, dev->input, m, wait);
    if (got == 0) return 0;
    if (got < 0) {
      dev->disconnected = true;
      set_error(dev, "device unplugged");
      return -1;
    }
    if (m.kind == hidsim::msg_input_report) {
      // A report longer than the caller's buffer is cut to length and the rest is lost; e.g. a
      // 64-byte report into 32 bytes returns 32.
      const size_t count = std::min(length, m.body.size());
      std::memcpy(data, m.body.data(), count);
      return static_cast<int>(count);
    }
    // Anything else on a device connection is not a report: look again.
  }
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (!dev) return -1;
  // Blocking mode waits without limit; non-blocking returns 0 when no whole report can be read
  // right away.
  return hid_read_timeout(dev, data, length, dev->nonblocking ? 0 : -1);
}

int hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (!dev) return -1;
  dev->nonblocking = nonblock != 0;
  return 0;
}

int hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  set_error(dev, "no feature reports");
  return -1;
}

int hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
  set_error(dev, "no feature reports");
  return -1;
}

int hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  set_error(dev, "no input reports on request");
  return -1;
}

void hid_close(hid_device* dev) {
  if (!dev) return;
  ::close(dev->fd);
  hid_free_enumeration(dev->info);
  delete dev;
}

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, L"Kaldrion stand-in", string, maxlen);
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, L"Simulated dongle", string, maxlen);
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  if (!dev) return -1;
  return copy_string(dev, dev->serial, string, maxlen);
}

// Built once from the handle's saved fields without asking the dongle, so it still answers after
// an unplug; the result is owned by the handle and freed in hid_close.
hid_device_info* hid_get_device_info(hid_device* dev) {
  if (!dev) return nullptr;
  if (!dev->info) {
    std::uint32_t generation = 0;
    try {
      // The path was already parsed in hid_open_path, past its 7-character prefix.
      generation = static_cast<std::uint32_t>(std::stoul(dev->path.substr(7)));
    } catch (...) {
    }
    std::string serial;
    for (const wchar_t c : dev->serial) serial.push_back(static_cast<char>(c));
    dev->info = new_info({dev->vendor_id, dev->product_id, generation, serial});
  }
  return dev->info;
}

int hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  set_error(dev, "no indexed strings");
  return -1;
}

// Copies the text under its lock into this thread's error_copy, so the pointer stays valid until
// the same thread calls hid_error again; an empty text gives NULL.
const wchar_t* hid_error(hid_device* dev) {
  if (dev) {
    std::lock_guard lock(dev->error_mutex);
    error_copy = dev->error;
  } else {
    std::lock_guard lock(library_error_mutex);
    error_copy = library_error;
  }
  return error_copy.empty() ? nullptr : error_copy.c_str();
}

const hid_api_version* hid_version(void) { return &library_version; }

const char* hid_version_str(void) { return "0.13.1"; }

}  // extern "C"
