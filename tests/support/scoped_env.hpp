#pragma once
// Sets (or unsets) an environment variable for the life of the object and
// restores the earlier value afterwards. Tests only: the environment is
// process-wide, so no other thread may read it meanwhile.

#include <optional>
#include <string>

namespace mln::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace mln::test
