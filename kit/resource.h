#pragma once
// Files embedded into the executable at build time (fonts, the window icon).
#include <cstddef>
#include <span>
#include <string_view>

namespace kit {

// The bytes of an embedded file by its name ("resources/fonts/Roboto.ttf", "resources/icon.png");
// an empty span when there is no such file.
std::span<unsigned char const> find_resource(std::string_view name);

}  // namespace kit
