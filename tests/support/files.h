// Test helper: a whole file's bytes.
#ifndef TILLGATE_TESTS_SUPPORT_FILES_H
#define TILLGATE_TESTS_SUPPORT_FILES_H

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The file's bytes as they are on disk; "" when it cannot be read.
inline std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_FILES_H
