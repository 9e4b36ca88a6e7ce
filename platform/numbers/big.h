// A big unsigned integer for the exact conversion of decimal text.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/numbers/format.h"

namespace softreal {

// An unsigned integer of any size, least significant 32-bit limb first, for the exact conversion
// of a decimal number. Only as much as that conversion needs.
class Big {
 public:
  constexpr explicit Big(std::uint32_t v = 0) {
    if (v != 0)
      limbs_.push_back(v);
  }
  constexpr bool isZero() const { return limbs_.empty(); }
  constexpr int bitLength() const {
    if (limbs_.empty())
      return 0;
    return static_cast<int>(limbs_.size()) * 32 - std::countl_zero(limbs_.back());
  }
  constexpr bool bit(int i) const {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1) != 0;
  }
  constexpr void mulAdd(std::uint32_t f, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      const std::uint64_t p = std::uint64_t{limb} * f + carry;
      limb = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0)
      limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  constexpr void shiftLeft(int n) {
    if (limbs_.empty() || n == 0)
      return;
    const auto words = static_cast<std::size_t>(n / 32);
    const int rest = n % 32;
    limbs_.insert(limbs_.begin(), words, 0);
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const std::uint32_t next = limbs_[i] >> (32 - rest);
        limbs_[i] = (limbs_[i] << rest) | carry;
        carry = next;
      }
      if (carry != 0)
        limbs_.push_back(carry);
    }
  }
  constexpr void shiftRightOne() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
      limbs_[i] = (limbs_[i] >> 1) | high;
    }
    trim();
  }
  constexpr bool lessThan(const Big& o) const {
    if (limbs_.size() != o.limbs_.size())
      return limbs_.size() < o.limbs_.size();
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != o.limbs_[i])
        return limbs_[i] < o.limbs_[i];
    }
    return false;
  }
  // this -= o, for o <= this.
  constexpr void subtract(const Big& o) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow - (i < o.limbs_.size() ? o.limbs_[i] : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim();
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
  constexpr void trim() {
    while (!limbs_.empty() && limbs_.back() == 0)
      limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

}  // namespace softreal
