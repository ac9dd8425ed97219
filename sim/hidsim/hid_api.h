#pragma once
// hidapi's C interface (release 0.13), as the tool's executable imports it. libhidsim defines
// these functions; the record layout must be the one the tool was compiled against.
#include <cstddef>
#include <cwchar>

extern "C" {

struct hid_api_version {
  int major;
  int minor;
  int patch;
};

struct hid_device_;
typedef struct hid_device_ hid_device;

typedef enum {
  HID_API_BUS_UNKNOWN = 0x00,
  HID_API_BUS_USB = 0x01,
  HID_API_BUS_BLUETOOTH = 0x02,
  HID_API_BUS_I2C = 0x03,
  HID_API_BUS_SPI = 0x04,
} hid_bus_type;

struct hid_device_info {
  char* path;
  unsigned short vendor_id;
  unsigned short product_id;
  wchar_t* serial_number;
  unsigned short release_number;
  wchar_t* manufacturer_string;
  wchar_t* product_string;
  unsigned short usage_page;
  unsigned short usage;
  int interface_number;
  struct hid_device_info* next;
  hid_bus_type bus_type;
};

int hid_init(void);  // 0; never fails
int hid_exit(void);  // 0; never fails
// The plugged-in simulated dongle when it matches (0 matches any id); NULL when none or on failure.
struct hid_device_info* hid_enumerate(unsigned short vendor_id,
                                                    unsigned short product_id);
void hid_free_enumeration(struct hid_device_info* devs);
// NULL when no matching dongle is plugged in or it cannot be opened.
hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                      const wchar_t* serial_number);
// NULL when the path names no dongle that is still plugged in.
hid_device* hid_open_path(const char* path);
// Bytes written; -1 on failure (unplugged).
int hid_write(hid_device* dev, const unsigned char* data, size_t length);
// Bytes read, 0 on timeout; -1 on failure (unplugged).
int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                   int milliseconds);
// Bytes read, 0 when non-blocking and nothing is there; -1 on failure.
int hid_read(hid_device* dev, unsigned char* data, size_t length);
int hid_set_nonblocking(hid_device* dev, int nonblock);  // 0; -1 without device
// -1: the simulated dongle has no feature or input reports on request.
int hid_send_feature_report(hid_device* dev, const unsigned char* data,
                                          size_t length);
int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length);
int hid_get_input_report(hid_device* dev, unsigned char* data, size_t length);
void hid_close(hid_device* dev);
// 0 on success; -1 on failure.
int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen);
int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen);
int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen);
// NULL on failure.
struct hid_device_info* hid_get_device_info(hid_device* dev);
// -1: no indexed strings.
int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string,
                                         size_t maxlen);
// The last error of dev (of the library when dev is NULL); NULL when there was none.
const wchar_t* hid_error(hid_device* dev);
const struct hid_api_version* hid_version(void);
const char* hid_version_str(void);

}  // extern "C"
