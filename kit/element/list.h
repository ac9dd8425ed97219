#pragma once
// Lists: rows composed on demand by a cell composer (only the rows that are shown are composed), the
// sized list, whose rows differ in height but are measured without composing them, and the
// selection list, whose rows can be selected with the pointer and the arrow keys.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/element/element.h"

namespace kit {

// Makes the rows of a list. Every row has the width limits and the height of the first row, which is
// measured once (and never for a list without rows).
class cell_composer {
 public:
  virtual ~cell_composer() = default;
  virtual std::size_t size() const = 0;
  virtual element_ptr compose(std::size_t index) = 0;
  // Limits of every row, from the first row measured once; zeros when there are no rows.
  virtual view_limits row_limits(basic_context const& ctx);

 private:
  std::optional<view_limits> measured_;
};

using compose_function = std::function<element_ptr(std::size_t index)>;

// A composer over a function; its row count may change (resize).
class basic_cell_composer : public cell_composer {
 public:
  basic_cell_composer(std::size_t size, compose_function compose) : size_(size), compose_(std::move(compose)) {}
  std::size_t size() const override { return size_; }
  element_ptr compose(std::size_t index) override { return compose_(index); }
  void resize(std::size_t n) { size_ = n; }

 private:
  std::size_t size_;
  compose_function compose_;
};

std::shared_ptr<basic_cell_composer> make_cell_composer(std::size_t size, compose_function compose);

// What both lists share: the composed rows kept by index, drawn, hit and clicked where their list
// places them. A list says where a row lies and which row lies under a point.
class row_list_base : public element {
 public:
  void draw(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  std::size_t child_count() const override { return rows_.size(); }
  element* child(std::size_t i) const override;

  // The composed rows that are kept, by index.
  std::map<std::size_t, element_ptr> const& composed_rows() const { return rows_; }
  // The row under a point of the last layout; nullopt when none.
  virtual std::optional<std::size_t> row_at(point p) const = 0;
  // Where row index lies in the last layout.
  virtual rect row_bounds(std::size_t index) const = 0;

 protected:
  // The enabled composed row under p, with its index; null when none.
  std::pair<std::size_t, element*> enabled_row_at(point p) const;

  std::map<std::size_t, element_ptr> rows_;
  element* tracking_ = nullptr;
};

class basic_list : public row_list_base {
 public:
  explicit basic_list(std::shared_ptr<cell_composer> composer);

  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;

  std::size_t size() const { return composer_->size(); }
  // Changes the row count (the composer must be a basic_cell_composer); drops rows composed before.
  void resize(std::size_t n);
  // Forgets composed rows, so they are composed again when next shown.
  void reset();
  cell_composer& composer() const { return *composer_; }
  float row_height() const { return row_height_; }
  std::optional<std::size_t> row_at(point p) const override;
  rect row_bounds(std::size_t index) const override;

 private:
  void compose_visible(context const& ctx);
  std::shared_ptr<cell_composer> composer_;
  float row_height_ = 0;
};

std::shared_ptr<basic_list> list(std::shared_ptr<cell_composer> composer);
std::shared_ptr<basic_list> list(std::size_t size, compose_function compose);

// Makes the rows of a sized list: each row's height, and the least width of all rows, are known
// without composing a row, so a list of many rows is measured without building them.
class sized_cell_composer {
 public:
  virtual ~sized_cell_composer() = default;
  virtual std::size_t size() const = 0;
  virtual element_ptr compose(std::size_t index) = 0;
  // The height that row index takes (its least and its greatest). UI thread.
  virtual float row_height(std::size_t index, basic_context const& ctx) = 0;
  // The least width of the list: the widest row's least width. UI thread.
  virtual float min_width(basic_context const& ctx) = 0;
};

// Rows of their own heights stacked top to bottom, at the list's width. Only the rows that meet the
// visible area, and `nearby` more on each side, are composed; rows further out are dropped, and
// composed again when they come back. The heights are asked for once, at the first measuring.
class basic_sized_list : public row_list_base {
 public:
  explicit basic_sized_list(std::shared_ptr<sized_cell_composer> composer, std::size_t nearby = 1);

  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;
  bool scroll(context const& ctx, extent dir, point p) override;

  std::size_t size() const { return composer_->size(); }
  std::optional<std::size_t> row_at(point p) const override;
  // The list must have been measured.
  rect row_bounds(std::size_t index) const override;

 private:
  void measure(basic_context const& ctx) const;
  std::shared_ptr<sized_cell_composer> composer_;
  std::size_t nearby_;
  // Once measured: the top of each row from the list's top, and the total height last.
  mutable std::vector<double> tops_;
  mutable float min_width_ = 0;
  mutable bool measured_ = false;
};

std::shared_ptr<basic_sized_list> sized_list(std::shared_ptr<sized_cell_composer> composer);

// A row element that can be selected; the selection list finds it inside each row.
class selectable {
 public:
  virtual ~selectable() = default;
  virtual bool is_selected() const = 0;
  virtual void select(bool state) = 0;
};

// Single selection over a list: a click selects the row under the pointer (Control+click on a
// selected row unselects it), Up/Down move the selection. on_select(first, last) runs after every
// change the user makes, with the selected range (first > last when nothing is selected).
class basic_selection_list : public proxy_base {
 public:
  using select_function = std::function<void(std::size_t first, std::size_t last)>;

  explicit basic_selection_list(std::shared_ptr<basic_list> list);
  void layout(context const& ctx) override;
  bool click(context const& ctx, mouse_button btn) override;
  bool key(context const& ctx, key_info k) override;
  bool wants_focus() const override { return true; }

  std::optional<std::size_t> first_selected() const { return selected_; }
  // Selects one row (out of range does nothing) or none, from code: on_select is not called.
  void select(std::size_t index);
  void unselect_all();
  basic_list& list() const { return *list_; }

  select_function on_select;

 private:
  void apply(bool notify);
  std::shared_ptr<basic_list> list_;
  std::optional<std::size_t> selected_;
};

std::shared_ptr<basic_selection_list> selection_list(std::shared_ptr<basic_list> list);

}  // namespace kit
