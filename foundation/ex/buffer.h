// Fixed-capacity byte buffer with a read position. It never grows by itself
// and never moves its contents.
#ifndef TILLGATE_FOUNDATION_EX_BUFFER_H
#define TILLGATE_FOUNDATION_EX_BUFFER_H

#include <cstddef>

namespace ex {

// size counts from the start of the storage after insert/raw_insert, and the
// bytes left to read after pop_front.
class Buffer {
 public:
  Buffer();
  ~Buffer();

  Buffer(Buffer const&) = delete;
  Buffer& operator=(Buffer const&) = delete;

  // Replaces the storage by exactly n bytes when n > capacity (contents
  // dropped, size 0); never shrinks.
  void realloc(size_t n);
  // When n <= capacity: size = n, end = storage + n.
  void resize(size_t n);
  // size 0, read position and end back at the start.
  void clear();

  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  unsigned char* raw() { return storage_; }
  unsigned char* begin() { return begin_; }
  unsigned char* end() { return end_; }

  // Takes up to n bytes from the read position into dst (skips them when dst
  // is null). Never reads past end. Returns the bytes taken.
  size_t pop_front(unsigned char* dst, size_t n);
  // Records n bytes written by the caller straight into raw() + off. Returns n.
  size_t raw_insert(size_t off, size_t n);
  // Copies n bytes to raw() + off and makes that the read position; 0 and no
  // change when src is null, n is 0 or off + n exceeds the capacity.
  size_t insert(size_t off, const unsigned char* src, size_t n);

 private:
  unsigned char* storage_;
  unsigned char* begin_;
  unsigned char* end_;
  size_t capacity_;
  size_t size_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_BUFFER_H
