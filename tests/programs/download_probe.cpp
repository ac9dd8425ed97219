// Benchmark helper: fetches one address with http_get_to_string and prints
// "ok=<0|1> bytes=<n> call_us=<microseconds the call took>".
#include <chrono>
#include <cstdio>
#include <string>

#include "update/http_download.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: download_probe URL\n", stderr);
    return 2;
  }
  download_buffer buffer;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = http_get_to_string(argv[1], &buffer);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::fputs(("ok=" + std::to_string(ok ? 1 : 0) + " bytes=" + std::to_string(buffer.size()) +
              " call_us=" + std::to_string(took.count()) + "\n").c_str(),
             stdout);
  return ok ? 0 : 1;
}
