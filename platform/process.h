#pragma once
// Starting programs: a program with an argument vector, and the desktop's opener for an address.
#include <chrono>
#include <string>
#include <vector>

namespace platform {

// How long shell_open waits for xdg-open to hand the address on.
inline constexpr std::chrono::seconds opener_wait_limit{5};

// Starts the program with the arguments (each arrives as one argument), without a shell and
// without waiting; the child is reaped when it ends. Returns false when it could not be started.
bool run_program(const std::string& path, const std::vector<std::string>& arguments);

// Hands the address to xdg-open (found on PATH, started without a shell) and waits for it, at
// most opener_wait_limit; false unless it started and exited with status 0 within that time.
bool shell_open(const std::string& address);

}  // namespace platform
