// Protects the HTTP download: the body kept byte for byte (zero bytes inside, an empty body as one
// terminator), HTTP error pages and redirects returned as bodies and never followed, the server's
// certificate checked against the system trust store, transfers that end early reported as
// failures with what had arrived, servers that stop sending ended by the time limits, addresses of
// any protocol but https (and http where the settings allow it) never fetched, the version report
// sent as User-Agent, a buffer that keeps its old bytes when it cannot grow, and the version
// record's own bounds: no more than 64 KiB of it held whatever the server sends, and its fetch ended
// at its time limit by a server that trickles, while the release has neither bound.
#include "update/http_download.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/settings.h"
#include "protocol/version_report.h"
#include "support/e2e_harness.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"
#include "support/stalling_server.h"
#include "support/streaming_server.h"
#include "support/update_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::read_lines;
using test_support::scratch_dir;
using test_support::stalling_server;
using test_support::streaming_server;
using test_support::update_server;
using test_support::write_file;

constexpr int http_port = 41980;
constexpr int https_port = 41981;
constexpr int stranger_port = 41982;
constexpr int closed_port = 41989;
constexpr int stalling_port = 41991;
constexpr int streaming_port = 41992;
constexpr std::uint32_t record_bound = 65'536;

// Whether this build's settings let fetches speak plain http (the version record on localhost).
bool http_allowed() { return allowed_protocols(version_record_url) == "http,https"; }

std::string bytes_of(const download_buffer& buffer) { return std::string(buffer.data(), buffer.size()); }

// Every byte value, zeros among them, over several of libcurl's pieces.
std::string binary_body() {
  std::string body = std::string("ab\0cd\0\0ef", 9);
  for (int i = 0; i < 200'000; ++i) body.push_back(static_cast<char>(i * 7 % 256));
  return body;
}

TEST(download_buffer, grows_by_each_piece_and_keeps_one_terminator) {
  download_buffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.data()[0], '\0');
  const std::string pieces[] = {"abc", std::string("\0\0x", 3), "", "tail"};
  std::string expected;
  for (const auto& piece : pieces) {
    EXPECT_EQ(append_to_buffer(const_cast<char*>(piece.data()), 1, piece.size(), &buffer), piece.size());
    expected += piece;
    EXPECT_EQ(bytes_of(buffer), expected);
    EXPECT_EQ(buffer.data()[buffer.size()], '\0');
  }
  // Element size and count multiply.
  char four[] = "wxyz";
  EXPECT_EQ(append_to_buffer(four, 2, 2, &buffer), 4u);
  EXPECT_EQ(bytes_of(buffer), expected + "wxyz");
}

TEST(download_buffer, a_bounded_write_takes_pieces_up_to_the_bound_and_refuses_the_one_past_it) {
  std::string piece(10, 'a');
  download_buffer buffer;
  bounded_buffer bounded{&buffer, 25};
  EXPECT_EQ(append_within_bound(piece.data(), 1, 10, &bounded), 10u);
  EXPECT_EQ(append_within_bound(piece.data(), 5, 2, &bounded), 10u);
  // 20 held: five more reach the bound, six would pass it and are refused whole.
  EXPECT_EQ(append_within_bound(piece.data(), 1, 6, &bounded), 0u);
  EXPECT_EQ(buffer.size(), 20u);
  EXPECT_EQ(append_within_bound(piece.data(), 1, 5, &bounded), 5u);
  EXPECT_EQ(append_within_bound(piece.data(), 1, 1, &bounded), 0u);
  EXPECT_EQ(bytes_of(buffer), std::string(25, 'a'));
  EXPECT_EQ(buffer.data()[buffer.size()], '\0');
  // A count whose product with the size overflows is refused, not wrapped into a small piece.
  EXPECT_EQ(append_within_bound(piece.data(), std::size_t{1} << 40, std::size_t{1} << 40, &bounded), 0u);
  EXPECT_EQ(buffer.size(), 25u);
}

TEST(download_buffer, refuses_what_it_cannot_hold_and_keeps_the_old_bytes) {
  char piece[] = "kept";
  struct refusal_case {
    const char* what;
    std::size_t size, count;
  };
  const refusal_case cases[] = {
      {"element size times count overflows", std::size_t{1} << 40, std::size_t{1} << 40},
      {"past the 32-bit count", 1, std::size_t{1} << 32},
  };
  for (const auto& c : cases) {
    download_buffer buffer;
    ASSERT_EQ(append_to_buffer(piece, 1, 4, &buffer), 4u);
    EXPECT_EQ(append_to_buffer(piece, c.size, c.count, &buffer), 0u) << c.what;
    EXPECT_EQ(bytes_of(buffer), "kept") << c.what;
  }
}

// A growth the system refuses (an address-space limit in a child process) returns 0 and leaves the
// old block valid.
TEST(download_buffer, failed_growth_returns_zero_and_keeps_the_old_bytes) {
  EXPECT_EXIT(
      {
        download_buffer buffer;
        char piece[] = "kept";
        append_to_buffer(piece, 1, 4, &buffer);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        long kib = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
        limit.rlim_cur = static_cast<rlim_t>(kib + 64 * 1024) * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
        // One gigabyte more than the limit allows: realloc fails before anything is read.
        const std::size_t taken = append_to_buffer(piece, 1, std::size_t{1} << 30, &buffer);
        std::exit(taken == 0 && bytes_of(buffer) == "kept" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class http_download : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test_support::enter_update_test_namespaces()) GTEST_SKIP() << *missing;
    server.emplace(dir, http_port, https_port);
    ASSERT_TRUE(server->ready()) << "nginx did not start";
    write_file(server->www() / "updates/version.txt", R"({"version": "2099-01-01-00:00:00"})");
    write_file(server->www() / "zeros.bin", binary_body());
    write_file(server->www() / "empty.bin", "");
  }

  scratch_dir dir;
  std::optional<update_server> server;
};

TEST_F(http_download, returns_the_body_byte_exact_over_https_and_http) {
  struct body_case {
    std::string url;
    std::string body;
  };
  const body_case cases[] = {
      {server->https_url("/zeros.bin"), binary_body()},
      {server->http_url("/zeros.bin"), binary_body()},
      {server->https_url("/updates/version.txt"), R"({"version": "2099-01-01-00:00:00"})"},
      {server->https_url("/empty.bin"), ""},
  };
  for (const auto& c : cases) {
    if (c.url.starts_with("http:") && !http_allowed()) continue;  // refused, as tested below
    download_buffer buffer;
    ASSERT_TRUE(http_get_to_string(c.url, &buffer)) << c.url;
    EXPECT_EQ(buffer.size(), c.body.size()) << c.url;
    EXPECT_TRUE(bytes_of(buffer) == c.body) << c.url;
    EXPECT_EQ(buffer.data()[buffer.size()], '\0') << c.url;
  }
}

TEST_F(http_download, error_pages_and_redirects_are_bodies_and_nothing_is_followed) {
  struct page_case {
    std::string url;
    std::string page_holds;
  };
  const page_case cases[] = {
      {server->https_url("/missing.bin"), "404 Not Found"},
      {server->https_url("/redirect"), "302 Found"},
  };
  for (const auto& c : cases) {
    download_buffer buffer;
    ASSERT_TRUE(http_get_to_string(c.url, &buffer)) << c.url;
    const std::string body = bytes_of(buffer);
    EXPECT_NE(body.find(c.page_holds), std::string::npos) << body;
    EXPECT_EQ(body.find("2099"), std::string::npos) << "the redirect was followed: " << body;
  }
  // Only the redirect itself was asked for.
  for (const auto& line : read_lines(server->access_log()))
    EXPECT_EQ(line.find("/updates/version.txt"), std::string::npos) << line;
}

TEST_F(http_download, sends_the_version_report_as_user_agent) {
  download_buffer buffer;
  ASSERT_TRUE(http_get_to_string(server->https_url("/updates/version.txt"), &buffer));
  // nginx logs a request once it has answered it.
  ASSERT_TRUE(test_support::wait_for_line(server->access_log(), "/updates/version.txt"));
  const auto lines = read_lines(server->access_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "/updates/version.txt 200 34 \"" + build_version_report() + "\"");
}

TEST_F(http_download, fails_where_the_transfer_does_not_complete) {
  update_server stranger(dir, stranger_port - 10, stranger_port, "stranger", "stranger");
  ASSERT_TRUE(stranger.ready());
  write_file(stranger.www() / "updates/version.txt", "untrusted");
  const std::string failing[] = {
      stranger.https_url("/updates/version.txt"),  // a certificate the trust store does not hold
      "https://127.0.0.1:" + std::to_string(closed_port) + "/updates/version.txt",  // nobody listens
      "https://no-such-host.invalid/updates/version.txt",
  };
  for (const auto& url : failing) {
    download_buffer buffer;
    EXPECT_FALSE(http_get_to_string(url, &buffer)) << url;
    EXPECT_EQ(buffer.size(), 0u) << url;
    EXPECT_EQ(buffer.data()[0], '\0') << url;
  }
}

TEST_F(http_download, a_transfer_cut_off_half_way_fails_with_what_had_arrived) {
  const std::string body = binary_body();
  std::filesystem::create_directories(server->www() / "cut");
  write_file(server->www() / "cut/release.bin", body);
  {
    download_buffer first;  // the stand-in now keeps the file's full length
    ASSERT_TRUE(http_get_to_string(server->http_url("/cut/release.bin"), &first));
  }
  std::filesystem::resize_file(server->www() / "cut/release.bin", body.size() / 2);
  download_buffer buffer;
  EXPECT_FALSE(http_get_to_string(server->https_url("/cut/release.bin"), &buffer));
  EXPECT_LE(buffer.size(), body.size() / 2);
  EXPECT_TRUE(bytes_of(buffer) == body.substr(0, buffer.size()));
}

TEST(allowed_protocols, are_https_and_plain_http_only_for_a_plain_http_version_record) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://updates.example.com/updates/version.txt", "https"},
      {"http://localhost:41980/updates/version.txt", "http,https"},
      {"http://127.0.0.1/updates/version.txt", "http,https"},
  };
  for (const auto& [record, protocols] : cases) EXPECT_EQ(allowed_protocols(record), protocols) << record;
}

TEST_F(http_download, fetches_nothing_by_another_protocol) {
  const test_support::short_transfer_limits limits;  // a fetch that did start would end soon
  stalling_server listener(stalling_port, "");
  ASSERT_TRUE(listener.ready());
  std::vector<std::string> refused = {
      "file:///etc/hostname",       listener.url("dict", "/d:word"), listener.url("ftp", "/release"),
      listener.url("gopher", "/x"), listener.url("smtp", ""),
  };
  if (!http_allowed()) refused.push_back(server->http_url("/zeros.bin"));
  for (const auto& url : refused) {
    download_buffer buffer;
    EXPECT_FALSE(http_get_to_string(url, &buffer)) << url;
    EXPECT_EQ(buffer.size(), 0u) << url;
  }
  EXPECT_EQ(listener.connections(), 0);
  if (!http_allowed()) {
    for (const auto& line : read_lines(server->access_log())) ADD_FAILURE() << "plain http was fetched: " << line;
  }
}

TEST_F(http_download, a_server_that_stops_sending_ends_the_fetch_as_a_failure) {
  const test_support::short_transfer_limits limits;
  const std::string body = binary_body();
  struct stall_case {
    const char* what;
    const char* scheme;
    std::string beginning;
    std::size_t arrived;
  };
  const stall_case cases[] = {
      {"nothing after the request", "http", "", 0},
      {"half the body, then nothing", "http", test_support::half_of_answer(body), body.size() / 2},
      {"no TLS handshake (the connection limit)", "https", "", 0},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.scheme) == "http" && !http_allowed()) continue;
    SCOPED_TRACE(c.what);
    download_buffer buffer;
    std::future<bool> fetch;
    // Destroyed first: a fetch still waiting when the test gives up then fails at once.
    stalling_server stall(stalling_port, c.beginning);
    ASSERT_TRUE(stall.ready());
    fetch = std::async(std::launch::async, [&] { return http_get_to_string(stall.url(c.scheme, "/release"), &buffer); });
    if (fetch.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the fetch did not end";
      continue;
    }
    EXPECT_FALSE(fetch.get());
    EXPECT_EQ(buffer.size(), c.arrived);
    EXPECT_TRUE(bytes_of(buffer) == body.substr(0, buffer.size()));
    EXPECT_EQ(stall.connections(), 1);
  }
}

// The record is held whole before it is read: up to 64 KiB of it are fetched, one byte more fails.
// The release has no such bound.
TEST_F(http_download, a_version_record_of_64_kib_is_fetched_and_one_byte_more_fails_but_a_release_is_not_bounded) {
  using fetch = bool (*)(const std::string&, download_buffer*);
  struct size_case {
    const char* what;
    fetch get;
    std::size_t size;
    bool fetched;
  };
  const size_case cases[] = {
      {"record at the bound", http_get_version_record, record_bound, true},
      {"record one byte past it", http_get_version_record, record_bound + 1, false},
      {"release past it", http_get_to_string, record_bound + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = binary_body().substr(0, c.size);
    write_file(server->www() / "sized.bin", body);
    download_buffer buffer;
    EXPECT_EQ(c.get(server->https_url("/sized.bin"), &buffer), c.fetched);
    if (c.fetched) {
      EXPECT_TRUE(bytes_of(buffer) == body);
    } else {
      EXPECT_LE(buffer.size(), record_bound);
      EXPECT_TRUE(bytes_of(buffer) == body.substr(0, buffer.size()));
    }
  }
}

// However the body is framed, a record that does not end fails once the bound is passed, holding no
// more than the bound: the pieces up to it are kept, the one past it refused.
TEST_F(http_download, a_version_record_without_end_fails_at_the_size_bound_in_every_framing) {
  if (!http_allowed()) GTEST_SKIP() << "the streaming stand-in speaks plain http, which this build does not allow";
  const std::pair<const char*, test_support::body_framing> framings[] = {
      {"until the connection closes", test_support::body_framing::until_close},
      {"chunked", test_support::body_framing::chunked},
      {"a length of 3 GiB announced", test_support::body_framing::declared_length},
  };
  for (const auto& [what, framing] : framings) {
    SCOPED_TRACE(what);
    download_buffer buffer;
    std::future<bool> fetch;
    // Destroyed first: a fetch still running when the test gives up then ends at once.
    streaming_server endless(streaming_port, test_support::endless_body(framing));
    ASSERT_TRUE(endless.ready());
    fetch = std::async(std::launch::async,
                       [&] { return http_get_version_record(endless.url("/updates/version.txt"), &buffer); });
    if (fetch.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the fetch did not end";
      continue;
    }
    EXPECT_FALSE(fetch.get());
    EXPECT_LE(buffer.size(), record_bound);
    EXPECT_GT(buffer.size(), record_bound - CURL_MAX_WRITE_SIZE) << "a piece below the bound was refused";
  }
}

// A server that trickles faster than the stall rate: the record's fetch ends at its time limit,
// while a release trickled for longer than that limit arrives whole.
TEST_F(http_download, a_trickled_version_record_ends_at_its_time_limit_and_a_trickled_release_arrives_whole) {
  if (!http_allowed()) GTEST_SKIP() << "the streaming stand-in speaks plain http, which this build does not allow";
  // The stall limit stays 1 byte a second for 60 s: the trickle, 25 bytes a second, stays above it.
  constexpr auto record_time = 2s;
  const test_support::scoped_transfer_limits limits(transfer_limits{.record_time = record_time});
  constexpr auto pause = 200ms;
  constexpr std::uint64_t release_pieces = 2 * record_time / pause;
  using fetch = bool (*)(const std::string&, download_buffer*);
  struct trickle_case {
    const char* what;
    fetch get;
    std::uint64_t pieces;
    bool fetched;
  };
  const trickle_case cases[] = {
      {"record without end", http_get_version_record, 1'000'000, false},
      {"release twice as long as the record's time limit", http_get_to_string, release_pieces, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    download_buffer buffer;
    std::future<bool> fetch;
    streaming_server trickle(streaming_port, test_support::trickled_body(c.pieces, pause));
    ASSERT_TRUE(trickle.ready());
    fetch = std::async(std::launch::async, [&] { return c.get(trickle.url("/updates/version.txt"), &buffer); });
    if (fetch.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the fetch did not end";
      continue;
    }
    EXPECT_EQ(fetch.get(), c.fetched);
    EXPECT_GT(buffer.size(), 0u) << "the trickle had begun";
    if (c.fetched) {
      std::string whole;
      for (std::uint64_t i = 0; i < c.pieces; ++i) whole += "12345";
      EXPECT_EQ(bytes_of(buffer), whole);
    }
  }
}

}  // namespace
