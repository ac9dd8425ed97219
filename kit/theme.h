#pragma once
// The kit's look: colours, fonts and the sizes that dialogs and controls share.
#include <string>

#include "kit/support.h"

namespace kit {

struct font_descr {
  std::string family = "Open Sans";
  float size = 14;
  bool bold = false;   // drawn as synthetic bold when the family has no bold face
  font_descr with_size(float s) const { return {family, s, bold}; }
};

struct theme {
  color panel_color = rgba(28 / 255.f, 30 / 255.f, 34 / 255.f, 192 / 255.f);
  float panel_corner_radius = 3;
  float panel_shadow = 6;

  color frame_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 70 / 255.f);
  float frame_corner_radius = 3;
  float frame_stroke_width = 1;

  color title_bar_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 30 / 255.f);

  color heading_font_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 200 / 255.f);
  font_descr heading_font{"Roboto", 14, true};

  color label_font_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 200 / 255.f);
  font_descr label_font{"Open Sans", 14};

  color icon_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 200 / 255.f);
  font_descr icon_font{"elements_basic", 16};
  float icon_size = 16;

  color text_box_font_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 200 / 255.f);
  font_descr text_box_font{"Open Sans", 14};
  color text_box_hilite_color = rgba(0, 127 / 255.f, 1, 80 / 255.f);
  color text_box_caret_color = rgba(0, 127 / 255.f, 1, 1);
  color input_box_color = rgba(0, 0, 0, 100 / 255.f);
  color input_box_focus_color = rgba(0, 127 / 255.f, 1, 200 / 255.f);
  color placeholder_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 90 / 255.f);
  extent message_textbox_size{300, 120};

  color indicator_color = rgba(0, 127 / 255.f, 1, 200 / 255.f);
  color default_button_color = rgba(0, 0, 0, 50 / 255.f);
  color button_text_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 230 / 255.f);
  // A text button's text at size factor 1.0: a little smaller than the labels, so that the main
  // window's panel (two columns of the longest button texts beside the serial-number row) fits the
  // window's 640 points.
  font_descr button_font{"Open Sans", 12};
  float button_corner_radius = 4;
  extent button_margin{10, 5};     // space between a button's text and its edge, each side
  float dialog_button_size = 100;  // width of every dialog button

  float dialog_margin = 32;
  float dialog_opacity = 0.98f;
  float dialog_button_gap = 20;    // between the content and the button row, and between buttons

  color menu_hilite_color = rgba(0, 127 / 255.f, 1, 120 / 255.f);
  color selection_color = rgba(0, 127 / 255.f, 1, 0.6f);

  color scrollbar_color = rgba(220 / 255.f, 220 / 255.f, 220 / 255.f, 80 / 255.f);
  float scrollbar_width = 10;
  float scroll_step = 30;          // points per wheel notch

  float disabled_opacity = 0.4f;   // controls that are disabled are drawn this faint
};

// The theme in use. Safe to read from any thread; never fails.
theme const& get_theme();
// Replaces the theme; call on the UI thread before building elements.
void set_theme(theme const& t);

}  // namespace kit
