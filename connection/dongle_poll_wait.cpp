// The tool's wait of each look for the dongle: the poll interval.
#include "connection/connection_loop.h"

const std::chrono::milliseconds dongle_poll_wait = dongle_poll_interval;
