// Drives the GTK host under a display for the kit's host test: posts from several threads run on the
// UI thread in order, a timer fires, the idle loop uses (almost) no CPU, and stop() from another
// thread ends run(). Exits 0 when all of that held, 1 otherwise (with the reason on stderr).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kit/kit.h"

namespace {
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main() {
  kit::app app("kit probe");
  kit::window win(app, "kit probe", kit::window_style::standard, {20, 20, 660, 500});
  auto view = kit::make_view(win);
  view->content(kit::label("probe"), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));

  auto ui_thread = std::this_thread::get_id();
  constexpr int threads = 4, per_thread = 500;
  std::vector<int> last(threads, -1);
  std::atomic<int> ran{0};
  bool in_order = true, on_ui = true, timer_fired = false;
  double idle_cpu = -1;

  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i)
        view->post([&, t, i] {
          if (std::this_thread::get_id() != ui_thread) on_ui = false;
          if (last[t] != i - 1) in_order = false;
          last[t] = i;
          ++ran;
        });
    });
  for (auto& p : posters) p.join();

  // Once everything ran: a timer, then an idle second measured, then a stop from another thread.
  std::thread stopper;
  view->post_after(std::chrono::milliseconds(30), [&] {
    timer_fired = true;
    stopper = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the loop go idle
      double before = cpu_seconds();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      idle_cpu = cpu_seconds() - before;
      app.stop();
    });
  });

  auto started = std::chrono::steady_clock::now();
  app.run();
  auto took = std::chrono::steady_clock::now() - started;
  if (stopper.joinable()) stopper.join();

  int failures = 0;
  auto check = [&](bool ok, char const* what) {
    if (!ok) {
      std::fprintf(stderr, "kit_gtk_probe: %s\n", what);
      ++failures;
    }
  };
  check(ran == threads * per_thread, "not every posted closure ran");
  check(in_order, "closures of one thread ran out of order");
  check(on_ui, "a closure ran off the UI thread");
  check(timer_fired, "the timer did not fire");
  check(took < std::chrono::seconds(10), "run() did not end soon after stop()");
  check(idle_cpu >= 0 && idle_cpu < 0.05, "the idle loop used CPU");
  std::printf("idle_cpu_seconds_per_second=%.4f\n", idle_cpu);
  return failures == 0 ? 0 : 1;
}
