#pragma once
// Process-wide objects of the main window: the application and the window background.
#include <memory>

namespace kit { class app; class element; }

// The application; set once by main before any other thread starts, never replaced.
extern std::shared_ptr<kit::app> main_app;
// The opaque background box (35, 35, 37) laid under every content of the tool's views.
extern const std::shared_ptr<kit::element> window_background;
