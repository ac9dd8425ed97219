// Lookup of the files that the build embedded (see resources/CMakeLists.txt).
#include "kit/resource.h"

#include <cstddef>

extern "C" {
struct kaldrion_resource {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const kaldrion_resource kaldrion_resources[];
extern const std::size_t kaldrion_resource_count;
}

namespace kit {

std::span<unsigned char const> find_resource(std::string_view name) {
  for (std::size_t i = 0; i < kaldrion_resource_count; ++i) {
    auto const& r = kaldrion_resources[i];
    if (name == r.name) return {r.begin, static_cast<std::size_t>(r.end - r.begin)};
  }
  return {};
}

}  // namespace kit
