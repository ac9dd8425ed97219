#pragma once
// How threads other than the UI thread change what the main view shows.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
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

// How much posted work may wait for the UI thread before the connection thread reads the next
// bytes from the server: a few closures, so bursts of small messages flow, and less built content
// than one table of ten thousand sections, so at most one such table waits while another shows.
constexpr std::size_t ui_backlog_closures = 16;
constexpr std::size_t ui_backlog_weight = 8u << 20;
// Connection thread, before each read from the server: waits (holding no lock) until the main
// view has fewer closures and less content than that waiting, or session_end is stopped, or the
// tool quits. False when it ended without room: the session ends.
bool wait_for_ui_room(const view_handle& view, const std::stop_token& session_end);

// UI thread: the main view's content becomes the panel for flags over the window background.
void rebuild_controls(const view_handle& view, std::uint8_t flags);
// UI thread: the deferred rebuild; clears rebuild_pending, then rebuilds with pending_control_flags.
void rebuild_controls_pending(const view_handle& view);
