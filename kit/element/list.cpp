// Lists composed on demand, and selection lists.
#include "kit/element/list.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/view.h"

namespace kit {

// Only row 0 is measured, and every row is taken to be that size; the result is cached. An empty
// composer gives zero without caching it, so rows added later are measured then.
view_limits cell_composer::row_limits(basic_context const& ctx) {
  if (measured_) return *measured_;
  if (size() == 0) return {{0, 0}, {0, 0}};
  measured_ = compose(0)->limits(ctx);
  return *measured_;
}

std::shared_ptr<basic_cell_composer> make_cell_composer(std::size_t size, compose_function compose) {
  return std::make_shared<basic_cell_composer>(size, std::move(compose));
}

// ---- rows of a list -------------------------------------------------------------------------------

void row_list_base::draw(context const& ctx) {
  // Only the composed rows that meet the clip are drawn.
  for (auto& [i, row] : rows_) {
    rect b = row_bounds(i);
    if (intersects(b, ctx.clip)) draw_child(ctx.sub(row.get(), b), *row);
  }
}

// i counts composed rows in index order, walking the map, so it is not list row i.
element* row_list_base::child(std::size_t i) const {
  if (i >= rows_.size()) return nullptr;
  return std::next(rows_.begin(), static_cast<std::ptrdiff_t>(i))->second.get();
}

// {0, nullptr} means there is no row there, the row is not composed, or it is disabled.
std::pair<std::size_t, element*> row_list_base::enabled_row_at(point p) const {
  auto i = row_at(p);
  if (!i) return {0, nullptr};
  auto it = rows_.find(*i);
  if (it == rows_.end() || !it->second->is_enabled()) return {0, nullptr};
  return {*i, it->second.get()};
}

bool row_list_base::click(context const& ctx, mouse_button btn) {
  // The row that accepts the press is tracked, so the release and drags go to it even if the
  // pointer has left it.
  if (btn.down) {
    tracking_ = nullptr;
    auto [i, row] = enabled_row_at(btn.pos);
    if (!row || !row->click(ctx.sub(row, row_bounds(i)), btn)) return false;
    tracking_ = row;
    return true;
  }
  // The tracked row is cleared first. A release reaches it only while it is still composed; a row
  // that has been dropped gets nothing.
  element* t = std::exchange(tracking_, nullptr);
  for (auto& [i, row] : rows_)
    if (row.get() == t) return t->click(ctx.sub(t, row_bounds(i)), btn);
  return false;
}

void row_list_base::drag(context const& ctx, mouse_button btn) {
  // Drags go only to the tracked row, and only while it is still composed.
  for (auto& [i, row] : rows_)
    if (row.get() == tracking_) tracking_->drag(ctx.sub(tracking_, row_bounds(i)), btn);
}

basic_list::basic_list(std::shared_ptr<cell_composer> composer) : composer_(std::move(composer)) {}

view_limits basic_list::limits(basic_context const& ctx) const {
  auto rl = composer_->row_limits(ctx);
  // The height is fixed at row 0's minimum height times the row count; 50 rows of 20 give 1000.
  float h = rl.min.y * static_cast<float>(composer_->size());
  return {{rl.min.x, h}, {std::max(rl.min.x, rl.max.x), h}};
}

rect basic_list::row_bounds(std::size_t i) const {
  float top = bounds_.top + row_height_ * static_cast<float>(i);
  return {bounds_.left, top, bounds_.right, top + row_height_};
}

void basic_list::compose_visible(context const& ctx) {
  std::size_t n = composer_->size();
  rect seen = intersection(ctx.bounds, ctx.clip);
  std::size_t first = 0, last = 0;  // [first, last)
  if (n > 0 && row_height_ > 0 && !seen.empty()) {
    // Worked case: bounds.top 0, visible 30 to 90, rows 20 high. first = floor(1.5) = 1 and last =
    // ceil(4.5) = 5, so rows 1 to 4 are composed.
    first = static_cast<std::size_t>(std::max(0.f, std::floor((seen.top - ctx.bounds.top) / row_height_)));
    last = static_cast<std::size_t>(std::max(0.f, std::ceil((seen.bottom - ctx.bounds.top) / row_height_)));
    first = std::min(first, n);
    last = std::min(last, n);
  }
  // Rows out of sight are dropped; rows coming into sight are composed.
  for (auto it = rows_.begin(); it != rows_.end();)
    it = (it->first < first || it->first >= last) ? rows_.erase(it) : std::next(it);
  for (std::size_t i = first; i < last; ++i)
    if (!rows_.count(i)) rows_.emplace(i, composer_->compose(i));
}

void basic_list::layout(context const& ctx) {
  bounds_ = ctx.bounds;
  // The row height comes from row 0's minimum height.
  row_height_ = composer_->row_limits(ctx).min.y;
  compose_visible(ctx);
  for (auto& [i, row] : rows_) row->layout(ctx.sub(row.get(), row_bounds(i)));
}

std::optional<std::size_t> basic_list::row_at(point p) const {
  if (row_height_ <= 0 || !bounds_.includes(p)) return std::nullopt;
  // The row is worked out from the pointer's y; an index past the end yields no row.
  auto i = static_cast<std::size_t>((p.y - bounds_.top) / row_height_);
  if (i >= composer_->size()) return std::nullopt;
  return i;
}

element* basic_list::hit_test(context const& ctx, point p) {
  auto i = row_at(p);
  if (!i) return nullptr;
  auto it = rows_.find(*i);
  // Only composed rows can be hit.
  return it == rows_.end() ? nullptr : it->second->hit_test(ctx.sub(it->second.get(), row_bounds(*i)), p);
}

void basic_list::resize(std::size_t n) {
  // Only a basic_cell_composer can be resized. Either way every row is dropped, to be composed
  // again at the next layout.
  if (auto* c = dynamic_cast<basic_cell_composer*>(composer_.get())) c->resize(n);
  reset();
}

void basic_list::reset() {
  rows_.clear();
  tracking_ = nullptr;
}

std::shared_ptr<basic_list> list(std::shared_ptr<cell_composer> composer) {
  return std::make_shared<basic_list>(std::move(composer));
}

std::shared_ptr<basic_list> list(std::size_t size, compose_function compose) {
  return list(make_cell_composer(size, std::move(compose)));
}

// ---- sized list ----------------------------------------------------------------------------------

basic_sized_list::basic_sized_list(std::shared_ptr<sized_cell_composer> composer, std::size_t nearby)
    : composer_(std::move(composer)), nearby_(nearby) {}

// The row tops are prefix sums held in n + 1 entries: tops_[i] is row i's top, and the last entry
// is the total height. Heights 10, 30 and 20 give 0, 10, 40, 60. They are computed once.
void basic_sized_list::measure(basic_context const& ctx) const {
  if (measured_) return;
  const std::size_t n = composer_->size();
  tops_.assign(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) tops_[i + 1] = tops_[i] + composer_->row_height(i, ctx);
  min_width_ = composer_->min_width(ctx);
  measured_ = true;
}

view_limits basic_sized_list::limits(basic_context const& ctx) const {
  measure(ctx);
  const auto h = static_cast<float>(tops_.back());
  return {{min_width_, h}, {std::max(min_width_, full_extent), h}};
}

rect basic_sized_list::row_bounds(std::size_t i) const {
  return {bounds_.left, bounds_.top + static_cast<float>(tops_[i]), bounds_.right,
          bounds_.top + static_cast<float>(tops_[i + 1])};
}

void basic_sized_list::layout(context const& ctx) {
  bounds_ = ctx.bounds;
  measure(ctx);
  const std::size_t n = composer_->size();
  const rect seen = intersection(ctx.bounds, ctx.clip);
  std::size_t first = 0, last = 0;  // [first, last)
  if (n > 0 && !seen.empty()) {
    // The rows whose span meets [seen.top, seen.bottom), found in the tops.
    const double from = seen.top - ctx.bounds.top, to = seen.bottom - ctx.bounds.top;
    // With tops 0, 10, 40, 60 and a visible range from 15 to 45, first is the first row whose
    // bottom exceeds 15, which is row 1, and last is the first row whose top is at least 45, which
    // is 3 (none), so rows 1 and 2 are in view.
    first = static_cast<std::size_t>(std::upper_bound(tops_.begin() + 1, tops_.end(), from) - (tops_.begin() + 1));
    last = static_cast<std::size_t>(std::lower_bound(tops_.begin(), tops_.end() - 1, to) - tops_.begin());
    first = std::min(first, n);
    // last is kept at least first, so the range can never be inverted.
    last = std::max(first, std::min(last, n));
    // nearby_ extra rows are kept on each side; with nearby_ 2, rows 1 to 2 widen to 0 to 4,
    // within n.
    first = first > nearby_ ? first - nearby_ : 0;
    last = std::min(n, last + nearby_);
  }
  // Rows far from sight are dropped; rows coming near are composed.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (it->first >= first && it->first < last) {
      ++it;
      continue;
    }
    // The tracked row is forgotten when its row is dropped.
    if (it->second.get() == tracking_) tracking_ = nullptr;
    it = rows_.erase(it);
  }
  for (std::size_t i = first; i < last; ++i)
    if (!rows_.count(i)) rows_.emplace(i, composer_->compose(i));
  for (auto& [i, row] : rows_) row->layout(ctx.sub(row.get(), row_bounds(i)));
}

std::optional<std::size_t> basic_sized_list::row_at(point p) const {
  // Before the first measure there are no tops, so no row is found.
  if (!measured_ || !bounds_.includes(p)) return std::nullopt;
  const double y = p.y - bounds_.top;
  // This is the same search as for first: the first row whose bottom lies below y.
  auto i = static_cast<std::size_t>(std::upper_bound(tops_.begin() + 1, tops_.end(), y) - (tops_.begin() + 1));
  if (i >= composer_->size()) return std::nullopt;
  return i;
}

element* basic_sized_list::hit_test(context const& ctx, point p) {
  auto [i, row] = enabled_row_at(p);
  // Only enabled, composed rows take hits and scrolls.
  return row ? row->hit_test(ctx.sub(row, row_bounds(i)), p) : nullptr;
}

bool basic_sized_list::scroll(context const& ctx, extent dir, point p) {
  auto [i, row] = enabled_row_at(p);
  return row && row->scroll(ctx.sub(row, row_bounds(i)), dir, p);
}

std::shared_ptr<basic_sized_list> sized_list(std::shared_ptr<sized_cell_composer> composer) {
  return std::make_shared<basic_sized_list>(std::move(composer));
}

// ---- selection list ------------------------------------------------------------------------------

basic_selection_list::basic_selection_list(std::shared_ptr<basic_list> l) : proxy_base(l), list_(std::move(l)) {}

void basic_selection_list::apply(bool notify) {
  // A selection past the end, for example after the list has shrunk, is cleared.
  if (selected_ && *selected_ >= list_->size()) selected_.reset();
  for (auto& [i, row] : list_->composed_rows())
    if (auto* s = find_element<selectable>(*row)) s->select(selected_ && *selected_ == i);
  if (notify && on_select) {
    // With nothing selected, the handler gets (1, 0).
    if (selected_) on_select(*selected_, *selected_);
    else on_select(1, 0);
  }
}

void basic_selection_list::layout(context const& ctx) {
  proxy_base::layout(ctx);
  // Running after the list's layout marks the newly composed rows, without calling on_select.
  apply(false);
}

bool basic_selection_list::click(context const& ctx, mouse_button btn) {
  // A release is consumed; selection happens on the press.
  if (!btn.down) return true;
  auto i = list_->row_at(btn.pos);
  if (!i) return false;
  ctx.vw.focus(this);
  // Ctrl-clicking the selected row clears the selection; any other click selects the row under the
  // pointer.
  if ((btn.modifiers & mod_control) && selected_ == i) selected_.reset();
  else selected_ = i;
  apply(true);
  return true;
}

bool basic_selection_list::key(context const& ctx, key_info k) {
  if (k.action == key_action::release || list_->size() == 0) return false;
  if (k.key != key_code::up && k.key != key_code::down) return false;
  std::size_t n = list_->size();
  // From no selection, Down picks the first row and Up the last; at either end the selection stays
  // put.
  if (!selected_) selected_ = k.key == key_code::down ? 0 : n - 1;
  else if (k.key == key_code::down && *selected_ + 1 < n) ++*selected_;
  else if (k.key == key_code::up && *selected_ > 0) --*selected_;
  apply(true);
  // The handler may have cleared the selection.
  if (selected_) ctx.vw.scroll_into_view(*list_, list_->row_bounds(*selected_));
  return true;
}

void basic_selection_list::select(std::size_t index) {
  // An index out of range is ignored.
  if (index >= list_->size()) return;
  selected_ = index;
  apply(false);
}

void basic_selection_list::unselect_all() {
  selected_.reset();
  // Changes made from code do not call on_select.
  apply(false);
}

std::shared_ptr<basic_selection_list> selection_list(std::shared_ptr<basic_list> list) {
  return std::make_shared<basic_selection_list>(std::move(list));
}

}  // namespace kit
