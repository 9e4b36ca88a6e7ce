// The plot channel: the 128-byte buffer, the channel write and its I/O check.
#include "plot/plotter/channel.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "platform/ports/port.h"
#include "platform/runtime/runtime.h"

namespace {

// Only this many characters of the name reach the operating system.
constexpr std::size_t openedNameLength = 79;

// A write to a channel that is not open.
constexpr int fileNotOpen = 103;

}  // namespace

PlotChannel::PlotChannel(PlotChannel&& other) noexcept {
  take(other);
}

// The old descriptor must go before take() overwrites fd_, or nothing could close it any more.
// Without the self-check, release() would close the very descriptor about to be kept.
PlotChannel& PlotChannel::operator=(PlotChannel&& other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

PlotChannel::~PlotChannel() {
  release();
}

void PlotChannel::setName(std::string_view name) {
  name_ = name;
  named_ = true;
}

// Closing first sends the old buffer to the old descriptor, even if setName has changed the name
// since. The fields are filled in only once portOpen has reported no error.
void PlotChannel::reopen() {
  fpuWait();
  close();
  std::string_view name = name_;
  PortOpened opened = portOpen(name.substr(0, std::min(name.size(), openedNameLength)));
  if (opened.error != 0)
    runError(opened.error);
  fd_ = opened.fd;
  device_ = opened.device;
  nothingAttached_ = opened.nothingAttached;
  notAttachedCode_ = opened.notAttachedCode;
  emptyPending_ = opened.emptyAtFirstWrite;
  path_ = std::move(opened.path);
  open_ = true;
  buffered_ = 0;
}

void PlotChannel::close() {
  fpuWait();
  if (!open_)
    return;
  // Must run while fd_ and device_ still describe the open channel.
  flush();
  int code = portClose(fd_, device_);
  // Cleared before the code is checked, so that release() cannot close the same descriptor a
  // second time.
  fd_ = -1;
  open_ = false;
  device_ = false;
  nothingAttached_ = false;
  emptyPending_ = false;
  if (code != 0)
    runError(code);
}

// A write may exceed the buffer: 300 bytes go out as 128 and 128 while they are appended, and the
// last 44 at once on a device, or later for a file.
void PlotChannel::write(std::initializer_list<ChannelItem> items) {
  fpuWait();
  if (!open_)
    runError(fileNotOpen);
  for (const ChannelItem& item : items) {
    switch (item.kind) {
      case ChannelItem::Kind::text:
        append(item.text);
        break;
      case ChannelItem::Kind::integer: {
        char digits[8];
        auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits),
                                       static_cast<std::int16_t>(item.value));
        (void)ec;  // six characters always fit
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        break;
      }
      case ChannelItem::Kind::byte:
        append(static_cast<std::uint8_t>(item.value));
        break;
    }
  }
  // A device gets every write as it ends; a file only whole buffers until the channel closes.
  if (device_)
    flush();
}

// Flushing as soon as the buffer is full keeps buffered_ below bufferSize between calls, so the
// next byte has a place.
void PlotChannel::append(std::uint8_t byte) {
  buffer_[buffered_++] = byte;
  if (buffered_ == bufferSize)
    flush();
}

void PlotChannel::append(std::string_view bytes) {
  for (char c : bytes)
    append(static_cast<std::uint8_t>(c));
}

// A failure ends the run before anything else reaches the channel.
void PlotChannel::flush() {
  // With nothing buffered, neither the unattached port's error nor the pending emptying is
  // triggered: closing an unused channel leaves both alone.
  if (buffered_ == 0)
    return;
  if (nothingAttached_)
    runError(notAttachedCode_);
  if (emptyPending_) {
    if (int emptied = portEmptyFile(fd_))
      runError(emptied);
    emptyPending_ = false;
  }
  int code = portWrite(fd_, device_, buffer_, static_cast<std::size_t>(buffered_), path_);
  if (code != 0)
    runError(code);
  buffered_ = 0;
}

// Overwrites fd_ without closing it, so the channel must hold no descriptor here. The other is
// left with fd_ at -1, and its destructor then closes nothing.
void PlotChannel::take(PlotChannel& from) {
  name_ = std::move(from.name_);
  named_ = std::exchange(from.named_, false);
  open_ = std::exchange(from.open_, false);
  fd_ = std::exchange(from.fd_, -1);
  device_ = std::exchange(from.device_, false);
  nothingAttached_ = std::exchange(from.nothingAttached_, false);
  notAttachedCode_ = std::exchange(from.notAttachedCode_, 0);
  emptyPending_ = std::exchange(from.emptyPending_, false);
  path_ = std::move(from.path_);
  std::copy(std::begin(from.buffer_), std::end(from.buffer_), std::begin(buffer_));
  buffered_ = std::exchange(from.buffered_, 0);
}

// Tests fd_ rather than open_, because a channel open on a port with nothing attached has no
// descriptor to close. The result of portClose is dropped, so unlike close() this never ends the
// run.
void PlotChannel::release() {
  if (fd_ >= 0)
    portClose(fd_, device_);
  fd_ = -1;
  open_ = false;
}
