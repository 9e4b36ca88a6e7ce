// Length-limited 8-bit texts: a store keeps only the first characters that fit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// A text of at most Capacity bytes, compared and converted as its bytes.
template <std::size_t Capacity>
class ShortText {
 public:
  static constexpr std::size_t capacity = Capacity;  // bytes kept at most

  ShortText() = default;                        // empty
  ShortText(std::string_view s) { assign(s); }  // NOLINT: a store is a plain assignment
  ShortText(const char* s) : ShortText(std::string_view(s)) {}
  ShortText(const std::string& s) : ShortText(std::string_view(s)) {}

  ShortText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }

  const std::string& str() const { return text_; }     // the bytes kept
  operator std::string_view() const { return text_; }  // the same, as a view
  std::size_t size() const { return text_.size(); }    // bytes, 0..capacity
  bool empty() const { return text_.empty(); }

  friend bool operator==(const ShortText&, const ShortText&) = default;

 private:
  void assign(std::string_view s) { text_.assign(s.substr(0, std::min(s.size(), Capacity))); }

  std::string text_;
};

// The general text of the system: at most 255 characters.
using String255 = ShortText<255>;
