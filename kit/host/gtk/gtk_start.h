#pragma once
// Starting GTK for a host that draws everything with cairo in software.

namespace kit::host {

// gtk_init_check with GDK's OpenGL support switched off, so that no GL library (Mesa, LLVM) is
// loaded into the process. Call before any other thread runs. False when no display can be opened.
bool start_gtk_without_opengl();

}  // namespace kit::host
