# Built-in settings and the build steps that generate sources from them (filled in below).
set(kaldrion_generated_sources "")
