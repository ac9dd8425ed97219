// Protects the shape of the source tree: a folder includes only its own headers and those of the
// folders below it (app/ wires everything; connection/ and update/ use the panel; the panel uses
// the byte logic and the settings; the kit and the platform layer reach nothing else), and the
// server windows' modules include one another in one direction only, never in a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// Lower ranks lie further down; folders of equal rank do not reach each other.
const std::map<std::string, int> folder_rank = {
    {"platform", 0}, {"kit", 0}, {"protocol", 1}, {"panel", 2}, {"connection", 3}, {"update", 3}, {"app", 4},
};

struct include_line {
  std::string from;  // source file, relative to the source tree
  std::string to;    // the quoted path
};

// Every quoted include of every header and source under folder.
std::vector<include_line> includes_under(const std::string& folder) {
  std::vector<include_line> found;
  for (const auto& entry : fs::recursive_directory_iterator(test_paths::source_dir() / folder)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const std::string from = fs::relative(entry.path(), test_paths::source_dir()).generic_string();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const std::string directive = "#include \"";
      if (line.rfind(directive, 0) != 0) continue;
      const auto end = line.find('"', directive.size());
      if (end != std::string::npos) found.push_back({from, line.substr(directive.size(), end - directive.size())});
    }
  }
  return found;
}

std::string first_segment(const std::string& path) { return path.substr(0, path.find('/')); }

// The path without its extension: a header and its source are one module.
std::string module_of(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

TEST(include_layout, folders_include_only_their_own_and_those_below) {
  std::vector<std::string> upward;
  for (const auto& [folder, rank] : folder_rank) {
    for (const auto& include : includes_under(folder)) {
      const auto target = folder_rank.find(first_segment(include.to));
      if (target == folder_rank.end() || target->first == folder) continue;  // generated or own
      if (target->second >= rank) upward.push_back(include.from + " -> " + include.to);
    }
  }
  EXPECT_EQ(upward, std::vector<std::string>{});
}

TEST(include_layout, the_server_windows_modules_include_each_other_in_one_direction_only) {
  const std::string family = "panel/server_windows";
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& include : includes_under(family)) {
    const auto from = module_of(include.from), to = module_of(include.to);
    if (to != from && to.rfind(family + "/", 0) == 0) uses[from].insert(to);
  }
  ASSERT_FALSE(uses.empty()) << "no includes read under " << family;

  // Depth-first search; a module met again while it is still on the path closes a circle.
  std::vector<std::string> path;
  std::set<std::string> done;
  std::vector<std::string> circle;
  std::function<bool(const std::string&)> visit = [&](const std::string& module) {
    if (const auto on_path = std::find(path.begin(), path.end(), module); on_path != path.end()) {
      circle.assign(on_path, path.end());
      circle.push_back(module);
      return true;
    }
    if (done.count(module) != 0) return false;
    path.push_back(module);
    for (const auto& next : uses[module])
      if (visit(next)) return true;
    path.pop_back();
    done.insert(module);
    return false;
  };
  for (const auto& [module, targets] : std::map(uses))
    if (visit(module)) break;
  EXPECT_EQ(circle, std::vector<std::string>{});
}

}  // namespace
