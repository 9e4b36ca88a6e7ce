// The decoder of a terminal's escape sequences on any bytes after an ESC: what a terminal, a pipe
// or a user pasting into the terminal may send.
//
// What must hold:
//   - it takes no more bytes than there are, and decides on the bytes it takes and at most the two
//     after them (a sequence broken off by a byte that has no place in it; ESC ESC, an Esc key
//     unless a bracket follows): the same bytes cut after those give the same length and events;
//   - a sequence it cannot tell yet is decided by a few more bytes that end every form ("~~~" and
//     BEL), within the bytes it has and those;
//   - every event is one it can give: a key (its code, or 0 and a scan code; a NUL byte after the
//     ESC is the code 0 with Alt), a sequence of no meaning, or the pointer at a cell of the
//     terminal from 0 to 100,000 with a button from 0 to 3;
//   - its time is linear in the input: long inputs come from the corpus (runs of ESCs, parameter
//     lists and strings of many kilobytes), and an input that begins with FF FE and a count n is
//     the rest repeated 64 n times, up to a megabyte; tools/fuzz.sh bounds each input's time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keys/stdin_keys.h"

namespace {

bool sound(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::key:
      return e.code != 0 || e.scan != 0 || e.modifiers == modAlt;
    case InputEvent::Kind::unknown:
      return e.code == 0 && e.scan == 0;
    case InputEvent::Kind::press:
    case InputEvent::Kind::release:
    case InputEvent::Kind::motion:
      return e.inCells && e.x >= 0 && e.x <= 100000 && e.y >= 0 && e.y <= 100000 && e.button >= 0 &&
             e.button <= 3;
    default:
      return false;
  }
}

bool same(const std::deque<InputEvent>& a, const std::deque<InputEvent>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].scan != b[i].scan ||
        a[i].modifiers != b[i].modifiers || a[i].x != b[i].x || a[i].y != b[i].y ||
        a[i].button != b[i].button)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "\x1b";
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xFE) {
    const std::string_view unit(reinterpret_cast<const char*>(data) + 3, size - 3);
    constexpr std::size_t most = std::size_t{1} << 20;  // linear time shows well before this
    for (int i = 0; i < 64 * data[2] && bytes.size() < most; ++i)
      bytes.append(unit);
  } else {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
  std::deque<InputEvent> events;
  const std::size_t used = decodeTerminalSequence(bytes, events);
  if (used > bytes.size())
    std::abort();
  for (const InputEvent& e : events) {
    if (!sound(e))
      std::abort();
  }
  if (used > 0) {
    std::deque<InputEvent> again;
    const std::string_view cut = std::string_view(bytes).substr(0, used + 2);
    if (decodeTerminalSequence(cut, again) != used || !same(events, again))
      std::abort();
    return 0;
  }
  if (!events.empty())
    std::abort();  // nothing decided, nothing given
  std::deque<InputEvent> ended;
  const std::string end = "~~~\a";
  const std::size_t decided = decodeTerminalSequence(bytes + end, ended);
  if (decided == 0 || decided > bytes.size() + end.size())
    std::abort();
  return 0;
}
