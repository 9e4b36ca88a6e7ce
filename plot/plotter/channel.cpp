// The plot channel: the 128-byte buffer, the channel write and its I/O check.
#include "plot/plotter/channel.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "platform/port.h"
#include "platform/runtime.h"
#include "plot/plot.h"

namespace {

// Only this many characters of the name reach the operating system.
constexpr std::size_t openedNameLength = 79;

// A write to a channel that is not open.
constexpr int fileNotOpen = 103;

}  // namespace

struct PlotChannelAccess {
  static void append(PlotChannel& ch, std::uint8_t byte) {
    ch.buffer_[ch.buffered_++] = byte;
    if (ch.buffered_ == PlotChannel::bufferSize)
      flush(ch);
  }

  static void append(PlotChannel& ch, std::string_view bytes) {
    for (char c : bytes)
      append(ch, static_cast<std::uint8_t>(c));
  }

  // Writes out the buffer; a failure ends the run before anything else reaches the channel.
  static void flush(PlotChannel& ch) {
    if (ch.buffered_ == 0)
      return;
    if (ch.nothingAttached_)
      runError(portNotReady);
    int code = portWrite(ch.fd_, ch.device_, ch.buffer_, static_cast<std::size_t>(ch.buffered_));
    if (code != 0)
      runError(code);
    ch.buffered_ = 0;
  }

  static void close(PlotChannel& ch) {
    if (!ch.open_)
      return;
    flush(ch);
    int code = portClose(ch.fd_, ch.device_);
    ch.fd_ = -1;
    ch.open_ = false;
    ch.device_ = false;
    ch.nothingAttached_ = false;
    if (code != 0)
      runError(code);
  }

  static void open(PlotChannel& ch) {
    close(ch);
    std::string_view name = ch.name_;
    PortOpened opened = portOpen(name.substr(0, std::min(name.size(), openedNameLength)));
    if (opened.error != 0)
      runError(opened.error);
    ch.fd_ = opened.fd;
    ch.device_ = opened.device;
    ch.nothingAttached_ = opened.nothingAttached;
    ch.open_ = true;
    ch.buffered_ = 0;
  }

  static void setName(PlotChannel& ch, std::string_view name) {
    ch.name_ = name;
    ch.named_ = true;
  }

  static bool named(const PlotChannel& ch) { return ch.named_; }

  static void endWrite(PlotChannel& ch) {
    if (ch.device_)
      flush(ch);
  }

  static bool isOpen(const PlotChannel& ch) { return ch.open_; }

  // Takes over another channel's state and leaves it closed, with nothing of its own to release.
  static void take(PlotChannel& to, PlotChannel& from) {
    to.name_ = std::move(from.name_);
    to.named_ = std::exchange(from.named_, false);
    to.open_ = std::exchange(from.open_, false);
    to.fd_ = std::exchange(from.fd_, -1);
    to.device_ = std::exchange(from.device_, false);
    to.nothingAttached_ = std::exchange(from.nothingAttached_, false);
    std::copy(std::begin(from.buffer_), std::end(from.buffer_), std::begin(to.buffer_));
    to.buffered_ = std::exchange(from.buffered_, 0);
  }

  // Gives the descriptor back without writing anything more: what was not closed in the run's
  // order is not written behind its back.
  static void release(PlotChannel& ch) {
    if (ch.fd_ >= 0)
      portClose(ch.fd_, ch.device_);
    ch.fd_ = -1;
    ch.open_ = false;
  }
};

PlotChannel::PlotChannel(PlotChannel&& other) noexcept {
  PlotChannelAccess::take(*this, other);
}

PlotChannel& PlotChannel::operator=(PlotChannel&& other) noexcept {
  if (this != &other) {
    PlotChannelAccess::release(*this);
    PlotChannelAccess::take(*this, other);
  }
  return *this;
}

PlotChannel::~PlotChannel() {
  PlotChannelAccess::release(*this);
}

void channelSetName(std::string_view name) {
  PlotChannelAccess::setName(plotState.plotChannel, name);
}

bool channelHasName() {
  return PlotChannelAccess::named(plotState.plotChannel);
}

void channelReopen() {
  fpuWait();
  PlotChannelAccess::open(plotState.plotChannel);
}

void channelClose() {
  fpuWait();
  PlotChannelAccess::close(plotState.plotChannel);
}

void channelWrite(std::initializer_list<ChannelItem> items) {
  fpuWait();
  PlotChannel& ch = plotState.plotChannel;
  if (!PlotChannelAccess::isOpen(ch))
    runError(fileNotOpen);
  for (const ChannelItem& item : items) {
    switch (item.kind) {
      case ChannelItem::Kind::text:
        PlotChannelAccess::append(ch, item.text);
        break;
      case ChannelItem::Kind::integer: {
        char digits[8];
        auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits),
                                       static_cast<std::int16_t>(item.value));
        (void)ec;  // six characters always fit
        PlotChannelAccess::append(ch,
                                  std::string_view(digits, static_cast<std::size_t>(end - digits)));
        break;
      }
      case ChannelItem::Kind::byte:
        PlotChannelAccess::append(ch, static_cast<std::uint8_t>(item.value));
        break;
    }
  }
  PlotChannelAccess::endWrite(ch);
}
