/*
 * Implements the formatting constructors and assert helpers of ex::Exception, each through
 * utils::VFormat. Every variadic function hands its started va_list to a VaEnd guard, so va_end
 * runs even when formatting or the throw leaves early. The assert helpers format first and throw
 * through the private Composed constructor, so a '%' in the finished text is never read as a
 * format again.
 */
#include "foundation/ex/exception.h"

#include <cstdarg>

#include "foundation/utils/format.h"

namespace ex {

namespace {

// Ends a va_list when the scope is left, also by an exception.
struct VaEnd {
  va_list& args;
  ~VaEnd() { va_end(args); }
};

}  // namespace

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  return utils::VFormat(fmt, args);
}

Exception::Exception(const char* fmt, ...) : code_(0) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  message_ = utils::VFormat(fmt, args);
}

Exception::Exception(int32_t code, const char* fmt, ...) : code_(code) {
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  message_ = utils::VFormat(fmt, args);
}

void Exception::AssertZero(int v, const char* fmt, ...) {
  if (v != 0) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  // The suffix is always " [0]", since this only throws when v is 0.
  throw Exception(Composed{}, utils::VFormat(fmt, args) + " [0]");
}

void Exception::AssertNotZero(int v, const char* fmt, ...) {
  if (v == 0) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  // For example v = 5 with the text "open failed" throws "open failed [5]".
  throw Exception(Composed{}, utils::VFormat(fmt, args) + " [" + std::to_string(v) + "]");
}

void Exception::AssertNULL(const void* p, const char* fmt, ...) {
  if (p != nullptr) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, utils::VFormat(fmt, args));
}

void Exception::AssertFalse(bool b, const char* fmt, ...) {
  if (b) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, utils::VFormat(fmt, args));
}

void Exception::AssertTrue(bool b, const char* fmt, ...) {
  if (!b) return;
  va_list args;
  va_start(args, fmt);
  VaEnd guard{args};
  throw Exception(Composed{}, utils::VFormat(fmt, args));
}

}  // namespace ex
