#include "foundation/ex/exception.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ex {

namespace {

// Ends a va_list when the scope is left, also by an exception.
struct VaEnd {
  va_list& args;
  ~VaEnd() { va_end(args); }
};

}  // namespace

// Measures, then formats into a zeroed buffer of the exact size. A formatting
// error gives ""; std::bad_alloc propagates.
std::string VFormat(const char* fmt, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (len <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
  va_list print;
  va_copy(print, args);
  std::vsnprintf(buf.data(), buf.size(), fmt, print);
  va_end(print);
  return std::string(buf.data());
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  return VFormat(fmt, args);
}

Exception::Exception(const char* fmt, ...) : code_(0) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  message_ = VFormat(fmt, args);
}

Exception::Exception(int32_t code, const char* fmt, ...) : code_(code) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  message_ = VFormat(fmt, args);
}

void Exception::AssertZero(int v, const char* fmt, ...) {
  if (v != 0) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, VFormat(fmt, args) + " [0]");
}

void Exception::AssertNotZero(int v, const char* fmt, ...) {
  if (v == 0) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, VFormat(fmt, args) + " [" + std::to_string(v) + "]");
}

void Exception::AssertNULL(const void* p, const char* fmt, ...) {
  if (p != nullptr) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, VFormat(fmt, args));
}

void Exception::AssertFalse(bool b, const char* fmt, ...) {
  if (b) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, VFormat(fmt, args));
}

void Exception::AssertTrue(bool b, const char* fmt, ...) {
  if (!b) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, VFormat(fmt, args));
}

}  // namespace ex
