#pragma once
// Sets (or with nullptr removes) an environment variable for one scope and restores it after.
#include <optional>
#include <string>

namespace test_support {

class environment_variable {
 public:
  environment_variable(const char* name, const char* value);
  ~environment_variable();
  environment_variable(const environment_variable&) = delete;
  environment_variable& operator=(const environment_variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
