// Throughput of cutting the server stream into frames, against memcpy of the same bytes in the
// same chunks (the TLS layer hands over at most one record, here 4096 bytes, at a time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "protocol/server_stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t chunk_size = 4096;

void append_frame(bytes& stream, std::uint8_t dest, std::uint8_t type, std::uint32_t length, std::mt19937& random) {
  stream.push_back(dest);
  stream.push_back(type);
  if (dest == dest_program) stream.push_back(static_cast<std::uint8_t>(length >> 8));
  stream.push_back(static_cast<std::uint8_t>(length & 0xFF));
  for (std::uint32_t i = 0; i < padded_payload_size(length); ++i) stream.push_back(static_cast<std::uint8_t>(random()));
}

// What a session carries: mostly dongle frames of up to 64 bytes, flags and busy messages, now
// and then a table or alarm list of a few kilobytes and a known-inverter list.
bytes realistic_mix() {
  std::mt19937 random(7);
  bytes stream;
  while (stream.size() < (4u << 20)) {
    const unsigned pick = random() % 100;
    if (pick < 80) append_frame(stream, dest_dongle, 0x02, 1 + random() % 64, random);
    else if (pick < 90) append_frame(stream, dest_program, 4, 1, random);
    else if (pick < 95) append_frame(stream, dest_program, 0, 1, random);
    else if (pick < 98) append_frame(stream, dest_program, 11, 6 * (random() % 20), random);
    else append_frame(stream, dest_program, 3, 500 + random() % 6000, random);
  }
  return stream;
}

bytes large_frames() {
  std::mt19937 random(11);
  bytes stream;
  while (stream.size() < (4u << 20)) append_frame(stream, dest_program, 3, largest_program_payload, random);
  return stream;
}

void cut_stream(benchmark::State& state, const bytes& stream) {
  server_stream_state parser;
  std::size_t frames = 0;
  const frame_handler count = [&frames](server_stream_state& s) {
    benchmark::DoNotOptimize(s.buffer.get());
    ++frames;
  };
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += chunk_size)
      cut_server_stream(parser, stream.data() + at, std::min(chunk_size, stream.size() - at), count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Copies the same bytes in the same chunks: the floor for any parser that stores the payload.
void copy_stream(benchmark::State& state, const bytes& stream) {
  bytes target(stream.size());
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += chunk_size)
      std::memcpy(target.data() + at, stream.data() + at, std::min(chunk_size, stream.size() - at));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

const bytes& mix() {
  static const bytes stream = realistic_mix();
  return stream;
}
const bytes& large() {
  static const bytes stream = large_frames();
  return stream;
}

void parse_realistic_mix(benchmark::State& state) { cut_stream(state, mix()); }
void memcpy_realistic_mix(benchmark::State& state) { copy_stream(state, mix()); }
void parse_large_frames(benchmark::State& state) { cut_stream(state, large()); }
void memcpy_large_frames(benchmark::State& state) { copy_stream(state, large()); }

BENCHMARK(parse_realistic_mix);
BENCHMARK(memcpy_realistic_mix);
BENCHMARK(parse_large_frames);
BENCHMARK(memcpy_large_frames);

}  // namespace
