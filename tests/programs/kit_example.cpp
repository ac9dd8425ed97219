// The smallest kit program: a window with a label, an input box and a button.
#include <cstdio>

#include "kit/kit.h"

int main() {
  kit::app app("Kit example");
  kit::window win(app, "Kit example");
  win.on_close = [&] { app.stop(); };
  auto view = kit::make_view(win);
  auto name = kit::input_box("Your name");
  auto greet = kit::button("Greet");
  greet->on_click = [&](bool) {
    std::printf("Hello, %s!\n", name->get_text().c_str());
    app.stop();
  };
  view->content(kit::margin(20, kit::vtile(kit::label("Who is there?"), kit::top_margin(10, name),
                                           kit::top_margin(10, kit::align_left(greet)))),
                kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
  app.run();
  return 0;
}
