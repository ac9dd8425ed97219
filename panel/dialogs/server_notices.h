#pragma once
// State of the server notice box: at most one notice is shown at a time.
#include <atomic>

// True from the moment a notice box is requested until its "OK" or the next control-flags message.
extern std::atomic<bool> server_msg_shown;
