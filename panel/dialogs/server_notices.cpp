#include "panel/dialogs/server_notices.h"

std::atomic<bool> server_msg_shown{false};
