// The test build's wait of each look for the dongle: short, so that a test can open and end many
// sessions in a row without waiting on the poll.
#include "connection/connection_loop.h"

const std::chrono::milliseconds dongle_poll_wait{10};
