/*
 * Defines the dongle-updating flag, false until the server's message sets it.
 */
#include "connection/dongle_updating.h"

bool dongle_updating = false;
