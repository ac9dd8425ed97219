/*
 * Saves the variable's old value, applies the new value or removes the variable, and puts the old
 * state back on destruction.
 */
#include "support/environment.h"

#include <cstdlib>

namespace test_support {

environment_variable::environment_variable(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

environment_variable::~environment_variable() {
  // A variable that was absent before is removed again, not set to an empty value.
  if (old_)
    ::setenv(name_, old_->c_str(), 1);
  else
    ::unsetenv(name_);
}

}  // namespace test_support
