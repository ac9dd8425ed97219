#pragma once
// The row element of the inverter list: a text that draws a selected fill when its selection list
// selects it. It takes whatever size its row gives it and handles no events of its own.
#include <string>
#include <string_view>

#include "kit/element/element.h"
#include "kit/element/list.h"

class selectable_listitem : public kit::element, public kit::selectable {
 public:
  explicit selectable_listitem(std::string text) : text_(std::move(text)) {}

  void draw(const kit::context& ctx) override;
  bool is_selected() const override { return selected_; }
  void select(bool state) override { selected_ = state; }
  std::string_view shown_text() const override { return text_; }

 private:
  bool selected_ = false;
  std::string text_;
};
