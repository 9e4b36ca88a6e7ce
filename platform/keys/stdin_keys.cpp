// Keys from standard input: the bytes of a pipe or a file one key each, a terminal's escape
// sequences (its own terminfo entry's first, the ECMA-48 forms where it has none) and its mouse
// reports decoded into input events.
#include "platform/keys/stdin_keys.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/terminal.h"
#include "platform/runtime/library.h"  // libtinfo, opened for the terminal's own key sequences

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take after its ESC; a lone ESC is the Esc key. The
// only timed wait there is, and only once a key has begun.
constexpr auto escapeWait = std::chrono::milliseconds(25);
// Beyond every key's number in an escape sequence.
constexpr int largeParameter = 1000;
// Beyond every terminal's column and row in a mouse report.
constexpr int largeCell = 100000;

bool asTerminalKeys = false;  // standard input decoded as a terminal's keys wherever it is

// An escape sequence from the terminal that has begun and is not complete yet.
std::string pending;
Clock::time_point pendingSince;

InputEvent keyEvent(std::uint8_t code, std::uint8_t scan = 0, unsigned modifiers = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::key;
  e.code = code;
  e.scan = scan;
  e.modifiers = modifiers;
  return e;
}

// -- Escape sequences of a terminal ---------------------------------------------------------------
// Scan code of the key whose sequence ends in `final` after ESC [ (with `number` its first
// parameter) or after ESC O; 0 when the key has no place on a PC keyboard.
std::uint8_t scanCodeOf(char final, int number) {
  switch (final) {
    case 'A':
      return scanUp;
    case 'B':
      return scanDown;
    case 'C':
      return scanRight;
    case 'D':
      return scanLeft;
    case 'H':
      return scanHome;
    case 'F':
      return scanEnd;
    case 'P':
      return scanF1;  // F1..F4
    case 'Q':
      return scanF1 + 1;
    case 'R':
      return scanF1 + 2;
    case 'S':
      return scanF1 + 3;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return scanHome;
        case 2:
          return scanInsert;
        case 3:
          return scanDelete;
        case 4:
        case 8:
          return scanEnd;
        case 5:
          return scanPageUp;
        case 6:
          return scanPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return static_cast<std::uint8_t>(scanF1 + (number - 11));  // F1..F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return static_cast<std::uint8_t>(scanF1 + 5 + (number - 17));  // F6..F10
        case 23:
          return scanF11;
        case 24:
          return scanF12;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// A terminal's Backspace key sends DEL; on a PC keyboard it gives 8.
constexpr int terminalBackspace = 127;

InputEvent byteKey(unsigned char byte, unsigned modifiers = 0) {
  return keyEvent(byte == terminalBackspace ? keyBackspace : byte, 0, modifiers);
}

// The modifiers of xterm's parameter: 1 + Shift 1, Alt 2, Ctrl 4 (Meta 8, taken as Alt).
unsigned modifiersOf(int parameter) {
  if (parameter < 2 || parameter > 16)
    return 0;
  unsigned bits = static_cast<unsigned>(parameter - 1);
  return (bits & 1 ? modShift : 0) | (bits & 2 ? modAlt : 0) | (bits & 4 ? modCtrl : 0) |
         (bits & 8 ? modAlt : 0);
}

// An SGR mouse report, ESC [ < button ; column ; row and M (pressed, or moved) or m (released).
void decodePointer(std::string_view parameters, char final, std::deque<InputEvent>& out) {
  int values[3] = {0, 0, 0};
  int n = 0;
  for (char c : parameters.substr(1)) {
    if (c == ';') {
      if (++n == 3)
        return;
    } else if (c >= '0' && c <= '9') {
      // No terminal has more cells than this; a longer number stays at it.
      values[n] = std::min(largeCell, values[n] * 10 + (c - '0'));
    } else {
      return;
    }
  }
  if (n != 2)
    return;
  const int code = values[0];
  if ((code & 64) != 0)
    return;  // the wheel moves nothing here
  InputEvent e;
  const int button = code & 3;
  e.button = button == 3 ? 0 : button + 1;
  e.modifiers = (code & 4 ? modShift : 0) | (code & 8 ? modAlt : 0) | (code & 16 ? modCtrl : 0);
  e.kind = (code & 32) != 0 ? InputEvent::Kind::motion
           : final == 'm'   ? InputEvent::Kind::release
                            : InputEvent::Kind::press;
  e.x = values[1];
  e.y = values[2];
  e.inCells = true;
  out.push_back(e);
}

// -- The terminal's own description ---------------------------------------------------------------
// The sequences that the terminal named by TERM sends for its keys, as its terminfo entry gives
// them (libtinfo, the terminal library of ncurses, opened when the first ESC comes). Where there is
// no such library or entry, the sequences of ECMA-48 terminals below serve alone.

struct TinfoLibrary {
  int (*setupterm)(const char*, int, int*) = nullptr;
  char* (*tigetstr)(const char*) = nullptr;
  bool resolve(void* library) {
    return resolveFunction(library, "setupterm", setupterm) &&
           resolveFunction(library, "tigetstr", tigetstr);
  }
};

struct DescribedKey {
  std::string sequence;
  InputEvent event;
};

// Key capabilities and the keys they are: the cursor and editing keys, F1 to F12, Shift-Tab, and
// the arrows with modifiers (the extended names that ncurses gives xterm's keys: suffix 2 Shift,
// 3 Alt, 5 Ctrl, and their sums as xterm counts them).
std::vector<DescribedKey> describedKeys() {
  std::vector<DescribedKey> keys;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return keys;
  static TinfoLibrary tinfo;
  if (!openLibrary("libtinfo.so.6", tinfo))
    return keys;
  int error = 0;
  if (tinfo.setupterm(term, STDOUT_FILENO, &error) != 0)
    return keys;
  auto add = [&](const std::string& name, std::uint8_t code, std::uint8_t scan, unsigned mods) {
    const char* sequence = tinfo.tigetstr(name.c_str());
    // Absent (null) or not a string capability ((char*)-1); only sequences with ESC concern this.
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1) || sequence[0] != keyEsc ||
        sequence[1] == '\0')
      return;
    InputEvent e = keyEvent(code, scan, mods);
    keys.push_back({sequence, e});
  };
  const struct {
    const char* name;
    std::uint8_t scan;
  } plain[] = {{"kcuu1", scanUp},     {"kcud1", scanDown},   {"kcub1", scanLeft},
               {"kcuf1", scanRight},  {"khome", scanHome},   {"kend", scanEnd},
               {"kpp", scanPageUp},   {"knp", scanPageDown}, {"kich1", scanInsert},
               {"kdch1", scanDelete}, {"kf11", scanF11},     {"kf12", scanF12}};
  for (const auto& k : plain)
    add(k.name, 0, k.scan, 0);
  for (int f = 1; f <= 10; ++f)
    add("kf" + std::to_string(f), 0, static_cast<std::uint8_t>(scanF1 + f - 1), 0);
  add("kcbt", keyTab, 0, modShift);
  add("kri", 0, scanUp, modShift);
  add("kind", 0, scanDown, modShift);
  const struct {
    const char* name;
    std::uint8_t scan;
  } arrows[] = {{"kUP", scanUp},     {"kDN", scanDown},  {"kLFT", scanLeft},
                {"kRIT", scanRight}, {"kHOM", scanHome}, {"kEND", scanEnd}};
  for (const auto& a : arrows) {
    add(a.name, 0, a.scan, modShift);
    for (int m = 2; m <= 8; ++m)
      add(a.name + std::to_string(m), 0, a.scan, modifiersOf(m));
  }
  return keys;
}

// What the terminal's description says of the bytes: a key they are, or that they begin one.
enum class Described { no, prefix, key };

Described describe(std::string_view s, InputEvent& event) {
  static const std::vector<DescribedKey> keys = describedKeys();
  Described found = Described::no;
  for (const DescribedKey& k : keys) {
    if (k.sequence == s) {
      event = k.event;
      return Described::key;
    }
    if (k.sequence.size() > s.size() && k.sequence.compare(0, s.size(), s) == 0)
      found = Described::prefix;
  }
  return found;
}

// Decodes the escape sequence at the start of `s` (which begins with ESC): the number of bytes it
// takes, 0 while more bytes are needed to tell.
std::size_t decodeEscape(std::string_view s, std::deque<InputEvent>& out) {
  if (s.size() < 2)
    return 0;
  if (InputEvent e; inputIsTerminal()) {
    switch (describe(s, e)) {
      case Described::key:
        out.push_back(e);
        return s.size();
      case Described::prefix:
        return 0;
      case Described::no:
        break;
    }
  }
  const char kind = s[1];
  if (kind == 'O') {
    if (s.size() < 3)
      return 0;
    if (s[2] == 'M') {
      out.push_back(keyEvent(keyEnter));  // Enter of the keypad
    } else if (std::uint8_t scan = scanCodeOf(s[2], 0); scan != 0) {
      out.push_back(keyEvent(0, scan));
    } else {
      out.push_back(keyEvent(keyEsc));
    }
    return 3;
  }
  if (kind != '[') {
    // ESC and another byte: the terminal's Alt with that key (Alt with an arrow arrives as ESC and
    // the arrow's own sequence).
    if (kind == keyEsc) {
      std::deque<InputEvent> inner;
      std::size_t used = decodeEscape(s.substr(1), inner);
      if (used == 0)
        return 0;
      for (InputEvent& e : inner) {
        e.modifiers |= modAlt;
        out.push_back(e);
      }
      return used + 1;
    }
    out.push_back(byteKey(static_cast<unsigned char>(kind), modAlt));
    return 2;
  }
  // ESC [: parameters and intermediates, then one final byte. The Linux console sends its F1..F5
  // as ESC [ [ A..E.
  if (s.size() < 3)
    return 0;
  if (s[2] == '[') {
    if (s.size() < 4)
      return 0;
    if (s[3] >= 'A' && s[3] <= 'E')
      out.push_back(keyEvent(0, static_cast<std::uint8_t>(scanF1 + (s[3] - 'A'))));
    else
      out.push_back(keyEvent(keyEsc));
    return 4;
  }
  std::size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 &&
         static_cast<unsigned char>(s[i]) <= 0x3F)
    ++i;
  if (i == s.size())
    return 0;
  const std::string_view parameters = s.substr(2, i - 2);
  const char final = s[i];
  const std::size_t used = i + 1;
  if (!parameters.empty() && parameters[0] == '<') {
    if (final == 'M' || final == 'm')
      decodePointer(parameters, final, out);
    return used;
  }
  if (!parameters.empty() && parameters[0] == '?')
    return used;  // an answer that came late (the terminal display's question) is no key press
  // The key's number, then its modifiers. A parameter longer than any key's stays at a value that
  // names no key.
  int number = -1;
  int modifier = 0;
  int field = 0;
  for (char c : parameters) {
    if (c == ';') {
      ++field;
    } else if (c >= '0' && c <= '9') {
      int& value = field == 0 ? number : modifier;
      if (value < largeParameter)
        value = (value < 0 ? 0 : value * 10) + (c - '0');
    }
  }
  if (final == 'Z') {
    out.push_back(keyEvent(keyTab, 0, modShift));  // Shift-Tab
    return used;
  }
  std::uint8_t scan = scanCodeOf(final, number);
  if (scan != 0)
    out.push_back(keyEvent(0, scan, modifiersOf(modifier)));
  else
    out.push_back(keyEvent(keyEsc));  // a key of no PC meaning still counts as a key press
  return used;
}

// The event of the end of standard input: the final key.
InputEvent endOfInput() {
  InputEvent e;
  e.kind = InputEvent::Kind::end;
  e.code = endOfInputKey;
  return e;
}

}  // namespace

void stdinPollKeys(std::deque<InputEvent>& out, int waitMs) {
  terminalRaw();
  if (!inputIsTerminal() && !asTerminalKeys && pending.empty()) {
    int byte = inputNext(waitMs);
    if (byte == inputNothing)
      return;
    if (byte == inputEnd || byte == inputFailed) {
      // Every wait after the end of input ends at once, so `schnitt </dev/null` runs through.
      out.push_back(endOfInput());
      return;
    }
    // One key at a time: bytes behind it stay in standard input's buffer, where a line read at
    // the console still finds them.
    out.push_back(keyEvent(static_cast<std::uint8_t>(byte)));
    return;
  }
  for (;;) {
    if (pending.empty()) {
      int byte = inputNext(waitMs);
      if (byte == inputNothing)
        return;
      if (byte == inputEnd || byte == inputFailed) {
        out.push_back(endOfInput());
        return;
      }
      if (byte != keyEsc) {
        out.push_back(byteKey(static_cast<unsigned char>(byte)));
        return;
      }
      pending.assign(1, static_cast<char>(keyEsc));
      pendingSince = Clock::now();
    }
    // The rest of the sequence, byte by byte: what is there is taken at once; what is missing is
    // waited for (when the caller waits) until the sequence's time is up.
    for (;;) {
      std::size_t used = decodeEscape(pending, out);
      if (used > 0) {
        pending.erase(0, used);
        if (pending.empty())
          return;
        break;  // an Alt-ESC that became a key of its own: the rest begins anew
      }
      const auto left = escapeWait - (Clock::now() - pendingSince);
      int wait = 0;
      if (waitMs != 0 && left > Clock::duration::zero())
        wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      int byte = inputNext(wait);
      if (byte >= 0) {
        pending.push_back(static_cast<char>(byte));
        continue;
      }
      if (byte == inputNothing && Clock::now() - pendingSince < escapeWait)
        return;  // decided later: by the next look, or by the wait
      // Broken off, by the time or by the end of input: a lone ESC is the Esc key, and so is a
      // sequence cut short. The end of input is found again by the next look.
      if (pending.size() > 1 && pending[1] != '[' && pending[1] != 'O') {
        pending.erase(0, 1);  // ESC ESC: the first is the Esc key, the second begins anew
        pendingSince = Clock::now();
        out.push_back(keyEvent(keyEsc));
        continue;
      }
      pending.clear();
      out.push_back(keyEvent(keyEsc));
      return;
    }
  }
}

std::size_t decodeTerminalSequence(std::string_view bytes, std::deque<InputEvent>& events) {
  return bytes.empty() || bytes[0] != keyEsc ? 0 : decodeEscape(bytes, events);
}

void inputAsTerminalKeys(bool on) {
  asTerminalKeys = on;
}

void stdinKeysReset() {
  pending.clear();
}
