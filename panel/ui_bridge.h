#pragma once
// How threads other than the UI thread change what the main view shows.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "panel/view_handle.h"

// Taken only by threads other than the UI thread while they post UI work; held by a blocking dialog
// until it is answered.
extern std::mutex ui_post_mutex;
// Set while a deferred rebuild has been started and has not yet read its flags.
extern std::atomic<bool> rebuild_pending;
// The newest control flags; read by the deferred rebuild when it runs.
extern std::atomic<std::uint8_t> pending_control_flags;

// Shows a status screen (connection thread; waits while a blocking dialog is open).
void post_status_overlay(const view_handle& view, const std::string& text);
// The server's control-flags message: rebuilds the controls, deferred while a blocking dialog is open.
// Never blocks.
void on_control_flags(const view_handle& view, std::uint8_t flags);
// Blocking "Cancel"/"OK" question; 1 for "OK", 0 for "Cancel". Never call on the UI thread.
int confirm_from_worker(const view_handle& view, const std::string& text);
// Blocking "OK" alert. Never call on the UI thread.
void alert_from_worker(const view_handle& view, const std::string& text);
// Starts (on) or stops the busy bar's animation on the UI thread.
void post_busy_state(const view_handle& view, bool on);

// UI thread: the main view's content becomes the panel for flags over the window background.
void rebuild_controls(const view_handle& view, std::uint8_t flags);
// UI thread: the deferred rebuild; clears rebuild_pending, then rebuilds with pending_control_flags.
void rebuild_controls_pending(const view_handle& view);
