// The smallest kit program: a window with a label and a button that closes it.
#include "kit/kit.h"

int main() {
  kit::app app("Kit example");
  kit::window win(app, "Kit example");
  win.on_close = [&] { app.stop(); };
  kit::view view(win);
  auto quit = kit::button("Quit");
  quit->on_click = [&](bool) { app.stop(); };
  view.content(kit::margin(20, kit::vtile(kit::label("Hello from the kit"), kit::top_margin(10, quit))),
               kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
  app.run();
  return 0;
}
