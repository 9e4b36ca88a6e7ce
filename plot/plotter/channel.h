// The plot channel: one output stream for the plotter's HP-GL text, written in channel writes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/runtime/text.h"

// One item of a channel write: a fixed text, an integer (shortest decimal form) or a single byte.
struct ChannelItem {
  enum class Kind { text, integer, byte };
  ChannelItem(std::string_view s) : kind(Kind::text), text(s) {}
  ChannelItem(const char* s) : kind(Kind::text), text(s) {}
  ChannelItem(std::int16_t n) : kind(Kind::integer), value(n) {}
  ChannelItem(int n) : kind(Kind::integer), value(static_cast<std::int16_t>(n)) {}
  ChannelItem(char c) : kind(Kind::byte), value(static_cast<std::uint8_t>(c)) {}

  Kind kind;
  std::string_view text{};
  std::int32_t value = 0;
};

// The channel: its name, whether it is open, and its 128-byte output buffer. A failure of any of
// its operations ends the run with the run-time error of the cause (platform/ports/port.h's codes);
// none returns one.
class PlotChannel {
 public:
  PlotChannel() = default;
  PlotChannel(const PlotChannel&) = delete;
  PlotChannel& operator=(const PlotChannel&) = delete;
  // A moved-from channel is closed and unnamed, with nothing of its own to release.
  PlotChannel(PlotChannel&& other) noexcept;
  // Gives this channel's descriptor back unwritten (see the destructor), then takes the other's.
  PlotChannel& operator=(PlotChannel&& other) noexcept;
  // Gives the descriptor back without writing out the buffer: what the run did not close in its
  // own order is not written behind its back.
  ~PlotChannel();

  const String255& name() const { return name_; }  // the name the next opening uses
  bool isOpen() const { return open_; }            // opened and not closed since
  bool isDevice() const { return device_; }        // open on a character device

  void setName(std::string_view name);     // the name the next opening uses; opens nothing
  bool hasName() const { return named_; }  // whether the channel was ever named
  // Opens the channel under its name for writing, first writing out and closing it when it is open;
  // a file is created or emptied. Only the first 79 characters of the name are used.
  void reopen();
  // Writes out what is buffered and closes the channel; nothing when it is not open. Keeps the
  // name.
  void close();
  // Appends the items with nothing between them, ends the write (a device channel hands every
  // buffered byte to the device) and checks the I/O result. A failed check ends the run there:
  // neither the rest of the write nor the bytes a file channel still holds in its buffer are
  // written, so a plot file ends with the last buffer that reached it whole or in part. A write to
  // a channel that is not open ends the run with 103.
  void write(std::initializer_list<ChannelItem> items);

 private:
  static constexpr int bufferSize = 128;

  void append(std::uint8_t byte);  // into the buffer, writing it out when it is full
  void append(std::string_view bytes);
  void flush();                  // writes out the buffer
  void take(PlotChannel& from);  // takes over the other's state, leaving it closed
  void release();                // gives the descriptor back, writing nothing

  String255 name_;
  bool named_ = false;  // the channel has had a name; until then it cannot be reopened as it is
  bool open_ = false;
  int fd_ = -1;  // -1 also while open on a port with nothing attached
  bool device_ = false;
  bool nothingAttached_ = false;  // a port whose device is unreachable: every write fails
  int notAttachedCode_ = 0;       // with this run-time error code
  bool emptyPending_ = false;     // a file behind a port name, emptied before its first byte
  std::string path_;              // what the name opened, for a message
  std::uint8_t buffer_[bufferSize] = {};
  int buffered_ = 0;
};
