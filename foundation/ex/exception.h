#ifndef TILLGATE_FOUNDATION_EX_EXCEPTION_H
#define TILLGATE_FOUNDATION_EX_EXCEPTION_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

namespace ex {

// printf-style formatting into a string. A formatting error gives "";
// only memory exhaustion (std::bad_alloc) escapes.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The library's one exception type: thrown by value, caught by reference.
// Carries the formatted message and an error code (0 unless given).
class Exception {
 public:
  explicit Exception(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  Exception(int32_t code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // Valid while this exception object lives.
  const char* What() const { return message_.c_str(); }
  const std::string& WhatStr() const { return message_; }
  int32_t Error() const { return code_; }

  // Each returns normally unless its condition holds; then it throws an
  // Exception with code 0 whose message is the formatted text plus the suffix.
  // Throws when v == 0; message "<text> [0]".
  static void AssertZero(int v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Throws when v != 0; message "<text> [<v>]".
  static void AssertNotZero(int v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Throws when p is null; message "<text>".
  static void AssertNULL(const void* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Throws when b is false; message "<text>".
  static void AssertFalse(bool b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Throws when b is true; message "<text>".
  static void AssertTrue(bool b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  struct Composed {};
  Exception(Composed, std::string message) : message_(std::move(message)), code_(0) {}

  std::string message_;
  int32_t code_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_EXCEPTION_H
