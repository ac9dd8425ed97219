#pragma once
// The on-screen form of a table window: sections as titled panels of name and value rows, in a
// vertical scroller, with an optional "Refresh" row below. The sections stay in the form the message
// was read into; only the sections and rows in or near sight are built as elements.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kit/element/button.h"
#include "kit/element/element.h"
#include "panel/server_windows/table_message.h"

// The sections of one message, shared by the content that shows them and never changed.
using shared_sections = std::shared_ptr<const std::vector<table_section>>;

// Row index of rows as a line of the section's list: the name at the left, the value text at the
// right. index must be below rows.size(). UI thread. Never fails.
kit::element_ptr compose_table_row(const std::vector<table_row>& rows, std::size_t index);

// Section index of sections as a titled panel whose list composes only the rows it shows. UI thread.
kit::element_ptr compose_table_section(const shared_sections& sections, std::size_t index);

// The sections content: the sections stacked in order, each composed by compose_table_section only
// while it is in or near sight. Measuring it builds no section: every section's height follows
// from its row count, and its least width from its texts. Any thread (the result is not shown yet).
kit::element_ptr make_sections_content(shared_sections sections);
kit::element_ptr make_sections_content(std::vector<table_section> sections);

// About how many bytes these sections take as read, with the content over them: what a view counts
// for the request that carries them. Any thread.
std::size_t sections_content_weight(const std::vector<table_section>& sections);

// The "Refresh" button, whose click runs on_refresh (on the UI thread). Any thread.
std::shared_ptr<kit::basic_button> make_refresh_button(std::function<void()> on_refresh);

// The sections in a vertical scroller, shown from their top, 15 clear below the last. Never fails.
kit::element_ptr make_sections_scroller(const kit::element_ptr& sections);

// The table content: the scrolled sections (or what holds them), with the "Refresh" row below when
// refresh is given. Never fails.
kit::element_ptr make_table_content(const kit::element_ptr& scrolled_sections,
                                    const std::shared_ptr<kit::basic_button>& refresh);
