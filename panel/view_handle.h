#pragma once
// The shared handle to the main view, handed to every thread that posts UI work.
#include <memory>

namespace kit { class view; }

using view_handle = std::shared_ptr<kit::view>;
