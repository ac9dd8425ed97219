// Defaults for the sanitizer build (scripts/build --sanitize), linked into every program of it:
// leaks are reported, undefined behaviour stops the program, and the preloaded simulated-dongle
// library may come before the sanitizer's runtime. Leaks of libraries that keep their one-time
// allocations until exit are not ours and are left out.
extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_leaks=1:verify_asan_link_order=0";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libfreetype.so\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n";
}

}  // extern "C"
