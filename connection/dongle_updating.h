#pragma once
// Whether the server has said that the dongle is updating: set and cleared by the server's
// dongle-updating message, cleared whenever the connection loop opens the dongle, and read by the
// loop to choose its waiting text. Used on the connection thread only.
extern bool dongle_updating;
