// The application and the host-wide services.
#include "kit/app.h"

#include "kit/host/host.h"

namespace kit {

app::app(std::string name) : name_(std::move(name)) { host::current(); }

app::~app() = default;

void app::run() {
  if (running_) host::current().run(*this);
}

void app::stop() {
  running_ = false;
  stopped_.request_stop();
  host::current().wake_loop();
}

extent work_area() { return host::current().work_area(); }

int work_area_height() { return static_cast<int>(work_area().y); }

void set_clipboard(std::string const& text) { host::current().set_clipboard(text); }

void request_clipboard(std::function<void(std::string)> done) { host::current().request_clipboard(std::move(done)); }

}  // namespace kit
