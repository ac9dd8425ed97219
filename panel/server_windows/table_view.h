#pragma once
// The on-screen form of a table window: sections as titled panels of name and value rows, in a
// vertical scroller, with an optional "Refresh" row below.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kit/element/button.h"
#include "kit/element/element.h"
#include "panel/server_windows/table_message.h"

// Row index of rows as a line of the section's list: the name at the left, the value text at the
// right. index must be below rows.size(). UI thread. Never fails.
kit::element_ptr compose_table_row(const std::vector<table_row>& rows, std::size_t index);

// The sections content: one titled panel per section, in order. Each section's list keeps its own
// copy of the rows and composes only the rows it shows. Any thread (the result is not shown yet).
kit::element_ptr make_sections_content(std::vector<table_section> sections);

// About how many bytes the sections content of these sections takes once built: what a view
// counts for the request that carries it. Any thread.
std::size_t sections_content_weight(const std::vector<table_section>& sections);

// The "Refresh" button, whose click runs on_refresh (on the UI thread). Any thread.
std::shared_ptr<kit::basic_button> make_refresh_button(std::function<void()> on_refresh);

// The table content: the sections in a vertical scroller, with the "Refresh" row below when
// refresh is given. Never fails.
kit::element_ptr make_table_content(const kit::element_ptr& sections,
                                    const std::shared_ptr<kit::basic_button>& refresh);
