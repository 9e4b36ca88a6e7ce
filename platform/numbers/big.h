// A big unsigned integer for the exact conversion of decimal text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/numbers/format.h"

namespace softreal {

// An unsigned integer of up to `capacity` 32-bit limbs, least significant first, for the exact
// conversion of a decimal number: only as much as that conversion needs. The store is of a fixed
// size so that the compiler can work with it in a literal on every standard library (a constexpr
// std::vector is not in all of them).
class Big {
 public:
  // The largest number the conversion makes: at most 801 significant digits times 10^k with the
  // decimal magnitude at most 5000, below 10^5001 (16,614 bits); or 5^n for n up to 5801 (13,472
  // bits) and the digits moved up to 130 bits beyond it. 544 limbs hold 17,408 bits.
  static constexpr std::size_t capacity = 544;

  constexpr explicit Big(std::uint32_t v = 0) {
    if (v != 0)
      push(v);
  }
  // Only the limbs in use are copied (and only they are ever read): the rest stand unset.
  constexpr Big(const Big& o) : size_(o.size_) {
    for (std::size_t i = 0; i < size_; ++i)
      limbs_[i] = o.limbs_[i];
  }
  constexpr Big& operator=(const Big& o) {
    size_ = o.size_;
    for (std::size_t i = 0; i < size_; ++i)
      limbs_[i] = o.limbs_[i];
    return *this;
  }
  constexpr bool isZero() const { return size_ == 0; }
  constexpr int bitLength() const {
    if (size_ == 0)
      return 0;
    return static_cast<int>(size_) * 32 - std::countl_zero(limbs_[size_ - 1]);
  }
  constexpr bool bit(int i) const {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < size_ && ((limbs_[limb] >> (i % 32)) & 1) != 0;
  }
  constexpr void mulAdd(std::uint32_t f, std::uint32_t add) {
    std::uint64_t carry = add;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t p = std::uint64_t{limbs_[i]} * f + carry;
      limbs_[i] = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0)
      push(static_cast<std::uint32_t>(carry));
  }
  constexpr void shiftLeft(int n) {
    if (size_ == 0 || n == 0)
      return;
    const auto words = static_cast<std::size_t>(n / 32);
    const int rest = n % 32;
    if (size_ + words > capacity)
      __builtin_trap();
    for (std::size_t i = size_; i-- > 0;)
      limbs_[i + words] = limbs_[i];
    for (std::size_t i = 0; i < words; ++i)
      limbs_[i] = 0;
    size_ += words;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = words; i < size_; ++i) {
        const std::uint32_t next = limbs_[i] >> (32 - rest);
        limbs_[i] = (limbs_[i] << rest) | carry;
        carry = next;
      }
      if (carry != 0)
        push(carry);
    }
  }
  constexpr void shiftRightOne() {
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint32_t high = i + 1 < size_ ? limbs_[i + 1] << 31 : 0;
      limbs_[i] = (limbs_[i] >> 1) | high;
    }
    trim();
  }
  constexpr bool lessThan(const Big& o) const {
    if (size_ != o.size_)
      return size_ < o.size_;
    for (std::size_t i = size_; i-- > 0;) {
      if (limbs_[i] != o.limbs_[i])
        return limbs_[i] < o.limbs_[i];
    }
    return false;
  }
  // this -= o, for o <= this.
  constexpr void subtract(const Big& o) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow - (i < o.size_ ? o.limbs_[i] : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim();
  }
  // The value itself, for one of at most 64 bits.
  constexpr std::uint64_t low64() const {
    return (size_ > 0 ? limbs_[0] : 0) | (size_ > 1 ? std::uint64_t{limbs_[1]} << 32 : 0);
  }
  // The top 128 bits (the value shifted right so that its highest bit lands at bit 127), with
  // every bit below them as a sticky bit.
  constexpr u128 top128() const {
    const int length = bitLength();
    u128 v = 0;
    for (int i = 0; i < 128; ++i) {
      const int from = length - 1 - i;
      v = (v << 1) | (from >= 0 && bit(from) ? 1 : 0);
    }
    bool sticky = false;
    for (int i = 0; i < length - 128 && !sticky; ++i)
      sticky = bit(i);
    return v | (sticky ? 1 : 0);
  }

 private:
  constexpr void push(std::uint32_t limb) {
    if (size_ == capacity)
      __builtin_trap();  // beyond what the conversion makes: a fault of this code, not of input
    limbs_[size_++] = limb;
  }
  constexpr void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0)
      --size_;
  }
  std::array<std::uint32_t, capacity> limbs_;
  std::size_t size_ = 0;
};

}  // namespace softreal
