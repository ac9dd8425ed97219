#pragma once
// The screen shown instead of the controls when installing an update failed.
#include <string>

#include "panel/view_handle.h"

// "Update failed!\n\nPlease try again, or download the update manually from <website> if the issue
// persists!"
std::string update_failed_text();
// UI thread: the view shows only the window background and the failure box, whose "OK" stops
// main_app. Never fails.
void show_update_failed(const view_handle& view);
