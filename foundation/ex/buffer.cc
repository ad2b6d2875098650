/*
 * Implements ex::Buffer over one heap block owned by storage_, which only realloc and the
 * destructor free. insert and raw_insert move the read position to their offset and extend the
 * recorded size, and pop_front moves the read position toward end.
 */
#include "foundation/ex/buffer.h"

#include <algorithm>
#include <cstring>

namespace ex {

Buffer::Buffer() : storage_(nullptr), begin_(nullptr), end_(nullptr), capacity_(0), size_(0) {}

Buffer::~Buffer() { delete[] storage_; }

void Buffer::realloc(size_t n) {
  // An n of 0, or a capacity already large enough, leaves storage and contents untouched.
  if (n == 0 || capacity_ >= n) return;
  delete[] storage_;
  // Nothing points at freed storage should the allocation throw.
  storage_ = begin_ = end_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  storage_ = new unsigned char[n];
  capacity_ = n;
  begin_ = end_ = storage_;
  size_ = 0;
}

void Buffer::resize(size_t n) {
  if (n > capacity_) return;
  size_ = n;
  end_ = storage_ + n;
}

void Buffer::clear() {
  size_ = 0;
  begin_ = end_ = storage_;
}

size_t Buffer::pop_front(unsigned char* dst, size_t n) {
  if (n == 0 || storage_ == nullptr || size_ == 0) return 0;
  // Only the bytes between the read position and end are valid to read.
  size_t avail = end_ > begin_ ? static_cast<size_t>(end_ - begin_) : 0;
  size_t k = std::min(n, std::min(size_, avail));
  if (dst != nullptr && k != 0) std::memcpy(dst, begin_, k);
  begin_ += k;
  size_ = end_ > begin_ ? static_cast<size_t>(end_ - begin_) : 0;
  return k;
}

size_t Buffer::raw_insert(size_t off, size_t n) {
  if (off < capacity_) begin_ = storage_ + off;
  // Size is capped at capacity: with capacity 100, off 90 and n 20 it becomes 100, yet the return
  // is still 20.
  size_ = (off >= capacity_ || n >= capacity_ - off) ? capacity_ : off + n;
  end_ = storage_ + size_;
  return n;
}

size_t Buffer::insert(size_t off, const unsigned char* src, size_t n) {
  if (src == nullptr || n == 0 || storage_ == nullptr) return 0;
  // Tested as off > capacity - n so the sum cannot wrap; capacity 100 and n 30 allow off up to 70.
  if (n > capacity_ || off > capacity_ - n) return 0;
  std::memmove(storage_ + off, src, n);
  begin_ = storage_ + off;
  size_ = std::max(size_, off + n);
  end_ = storage_ + size_;
  return n;
}

}  // namespace ex
