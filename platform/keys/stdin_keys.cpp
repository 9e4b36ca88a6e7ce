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
// The longest sequence kept while it is not complete: longer than any terminal sends for a key or
// a report. A longer one is dropped whole, its bytes passed over as they come.
constexpr std::size_t sequenceLimit = 64;
// More parameters than any key or report has (a mouse report three, a key two).
constexpr int parameterLimit = 16;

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
  int (*tigetnum)(const char*) = nullptr;
  bool resolve(void* library) {
    return resolveFunction(library, "setupterm", setupterm) &&
           resolveFunction(library, "tigetstr", tigetstr) &&
           resolveFunction(library, "tigetnum", tigetnum);
  }
};

// The library with the description of the terminal named by TERM set up; null where there is no
// TERM, no library or no entry. Set up once.
TinfoLibrary* describedTerminal() {
  static TinfoLibrary tinfo;
  static const bool ready = [] {
    const char* term = std::getenv("TERM");
    int error = 0;
    return term != nullptr && *term != '\0' && openLibrary("libtinfo.so.6", tinfo) &&
           tinfo.setupterm(term, STDOUT_FILENO, &error) == 0;
  }();
  return ready ? &tinfo : nullptr;
}

struct DescribedKey {
  std::string sequence;
  InputEvent event;
};

// Key capabilities and the keys they are: the cursor and editing keys, F1 to F12, Shift-Tab, and
// the arrows with modifiers (the extended names that ncurses gives xterm's keys: suffix 2 Shift,
// 3 Alt, 5 Ctrl, and their sums as xterm counts them).
std::vector<DescribedKey> describedKeys() {
  std::vector<DescribedKey> keys;
  TinfoLibrary* described = describedTerminal();
  if (described == nullptr)
    return keys;
  TinfoLibrary& tinfo = *described;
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

InputEvent unknownEvent(unsigned modifiers = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::unknown;
  e.modifiers = modifiers;
  return e;
}

bool isFinalByte(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}
bool isParameterByte(unsigned char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool isIntermediateByte(unsigned char c) {
  return c >= 0x20 && c <= 0x2F;
}
// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and ESC _ (APC) begin a string up to ST.
bool beginsString(char c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// A pointer report in the older forms: X10's ESC [ M and three bytes (a terminal that keeps to
// them for the buttons it reports), and urxvt's ESC [ button ; column ; row M. Each value is 32
// more than it says; a release names no button.
void decodeOldPointer(int code, int column, int row, std::deque<InputEvent>& out) {
  code -= 32;
  if (code < 0 || column < 1 || row < 1 || (code & 64) != 0)
    return;  // not a report any terminal sends, or the wheel, which moves nothing here
  InputEvent e;
  const int button = code & 3;
  e.button = button == 3 ? 0 : button + 1;
  e.modifiers = (code & 4 ? modShift : 0) | (code & 8 ? modAlt : 0) | (code & 16 ? modCtrl : 0);
  e.kind = (code & 32) != 0 ? InputEvent::Kind::motion
           : button == 3    ? InputEvent::Kind::release
                            : InputEvent::Kind::press;
  e.x = std::min(column, largeCell);
  e.y = std::min(row, largeCell);
  e.inCells = true;
  out.push_back(e);
}

// ESC [ or ESC O at the start of `s` (s[0] is ESC): the number of bytes the sequence takes, 0
// while more bytes are needed to tell. Looks at each byte once.
std::size_t decodeIntroduced(std::string_view s, std::deque<InputEvent>& out) {
  if (s.size() < 3)
    return 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s[1] == 'O') {
    // SS3 and one character: the keypad's Enter, the cursor keys and F1..F4 in application mode.
    if (at(2) < 0x20 || at(2) > 0x7E) {
      out.push_back(byteKey('O', modAlt));  // Alt-O, and the byte after it begins anew
      return 2;
    }
    if (s[2] == 'M')
      out.push_back(keyEvent(keyEnter));
    else if (std::uint8_t scan = scanCodeOf(s[2], 0); scan != 0)
      out.push_back(keyEvent(0, scan));
    else
      out.push_back(unknownEvent());
    return 3;
  }
  // ESC [: parameters, intermediates, one final byte. The Linux console sends F1..F5 as
  // ESC [ [ A..E; X10's pointer report is ESC [ M and three bytes of any value.
  if (s[2] == '[') {
    if (s.size() < 4)
      return 0;
    if (s[3] >= 'A' && s[3] <= 'E')
      out.push_back(keyEvent(0, static_cast<std::uint8_t>(scanF1 + (s[3] - 'A'))));
    else
      out.push_back(unknownEvent());
    return 4;
  }
  if (s[2] == 'M') {
    if (s.size() < 6)
      return 0;
    decodeOldPointer(at(3), at(4) - 32, at(5) - 32, out);
    return 6;
  }
  std::size_t i = 2;
  int separators = 0;
  while (i < s.size() && isParameterByte(at(i))) {
    separators += s[i] == ';';
    ++i;
  }
  const std::size_t parametersEnd = i;
  while (i < s.size() && isIntermediateByte(at(i)))
    ++i;
  if (i == s.size())
    return 0;
  if (!isFinalByte(at(i))) {
    // Broken off by a byte that has no place in it (a control, another ESC): what came so far is
    // one sequence of no meaning, and that byte begins anew.
    out.push_back(unknownEvent());
    return i;
  }
  const std::string_view parameters = s.substr(2, parametersEnd - 2);
  const bool intermediates = i > parametersEnd;
  const char final = s[i];
  const std::size_t used = i + 1;
  if (used > sequenceLimit || separators >= parameterLimit || intermediates) {
    out.push_back(unknownEvent());  // longer than any terminal sends for a key or a report
    return used;
  }
  if (!parameters.empty() && parameters[0] == '<') {
    if (final == 'M' || final == 'm')
      decodePointer(parameters, final, out);
    else
      out.push_back(unknownEvent());
    return used;
  }
  if (!parameters.empty() && parameters[0] == '?')
    return used;  // an answer that came late (the terminal display's question) is no key press
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) {
    out.push_back(unknownEvent());  // a private form (=, >) that no key sends
    return used;
  }
  // The key's number, then its modifiers. A parameter longer than any key's stays at a value that
  // names no key.
  int values[3] = {-1, 0, 0};
  int field = 0;
  for (char c : parameters) {
    if (c == ';') {
      ++field;
    } else if (c >= '0' && c <= '9' && field < 3) {
      int& value = values[field];
      if (value < largeCell)
        value = (value < 0 ? 0 : value * 10) + (c - '0');
    }
  }
  const int number = values[0];
  const int modifier = values[1];
  if (final == 'M' && field == 2) {
    decodeOldPointer(number, modifier, values[2], out);  // urxvt's report
    return used;
  }
  if (final == 'Z') {
    out.push_back(keyEvent(keyTab, 0, modShift));  // Shift-Tab
    return used;
  }
  std::uint8_t scan = number < largeParameter ? scanCodeOf(final, number) : 0;
  if (scan != 0 && field <= 1)
    out.push_back(keyEvent(0, scan, modifiersOf(modifier)));
  else
    out.push_back(unknownEvent());  // a key of no PC meaning (F13, Menu, CSI u, focus, paste)
  return used;
}

// The string after ESC ] and the like at the start of `s`: up to ST (ESC \) or BEL, which xterm
// takes for ST. Another ESC ends it before that ESC. 0 while the string goes on.
std::size_t decodeString(std::string_view s, std::deque<InputEvent>& out) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[i] == '\a') {
      out.push_back(unknownEvent());
      return i + 1;
    }
    if (s[i] == keyEsc) {
      if (i + 1 == s.size())
        return 0;
      out.push_back(unknownEvent());
      return s[i + 1] == '\\' ? i + 2 : i;
    }
  }
  return 0;
}

// Decodes the escape sequence at the start of `s` (which begins with ESC): the number of bytes it
// takes, 0 while more bytes are needed to tell. Without recursion, and looking at each byte at most
// a fixed number of times, whatever the bytes.
std::size_t decodeEscape(std::string_view s, std::deque<InputEvent>& out) {
  if (s.size() < 2)
    return 0;
  if (InputEvent e; inputIsTerminal() && s.size() <= sequenceLimit) {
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
  if (kind == '[' || kind == 'O')
    return decodeIntroduced(s, out);
  if (beginsString(kind))
    return decodeString(s, out);
  if (kind == keyEsc) {
    // ESC ESC [ and ESC ESC O: a key with Alt, as some terminals send the cursor keys. Any other
    // ESC ESC: the first is the Esc key, and the second begins anew. A run of ESCs is so a run of
    // Esc keys, one at a time.
    if (s.size() < 3)
      return 0;
    if (s[2] == '[' || s[2] == 'O') {
      const std::size_t first = out.size();
      const std::size_t used = decodeIntroduced(s.substr(1), out);
      if (used == 0)
        return 0;
      for (std::size_t i = first; i < out.size(); ++i)
        out[i].modifiers |= modAlt;
      return used + 1;
    }
    out.push_back(keyEvent(keyEsc));
    return 1;
  }
  // ESC and another byte: the terminal's Alt with that key.
  out.push_back(byteKey(static_cast<unsigned char>(kind), modAlt));
  return 2;
}

// The event of the end of standard input: the final key.
InputEvent endOfInput() {
  InputEvent e;
  e.kind = InputEvent::Kind::end;
  e.code = endOfInputKey;
  return e;
}

// A sequence that has grown past the bound is not kept: its bytes are passed over as they come,
// up to its end as the grammar tells it, and it then counts as one sequence of no meaning.
enum class Dropping {
  no,
  control,    // ESC [ ...: up to the final byte
  string,     // ESC ] ...: up to ST or BEL
  stringEsc,  // an ESC in the string: ST if a backslash follows
};
Dropping dropping = Dropping::no;
Clock::time_point droppingSince;

// Takes one byte of a sequence being dropped. False when the byte is not the sequence's and
// begins anew.
bool dropByte(unsigned char byte, std::deque<InputEvent>& out) {
  droppingSince = Clock::now();
  switch (dropping) {
    case Dropping::control:
      if (isParameterByte(byte) || isIntermediateByte(byte))
        return true;
      dropping = Dropping::no;
      out.push_back(unknownEvent());
      return isFinalByte(byte);
    case Dropping::string:
      if (byte == keyEsc)
        dropping = Dropping::stringEsc;
      else if (byte == '\a')
        dropping = Dropping::no;
      if (dropping == Dropping::no)
        out.push_back(unknownEvent());
      return true;
    case Dropping::stringEsc:
      dropping = Dropping::no;
      out.push_back(unknownEvent());
      if (byte != '\\') {
        // The ESC begins the next sequence, with this byte.
        pending = {static_cast<char>(keyEsc), static_cast<char>(byte)};
        pendingSince = Clock::now();
      }
      return true;
    case Dropping::no:
      break;
  }
  return false;
}

// Gives up a pending sequence that has grown past the bound without an end.
void startDropping() {
  const bool control = pending[1] == '[' || (pending[1] == keyEsc && pending[2] == '[');
  dropping = control                    ? Dropping::control
             : pending.back() == keyEsc ? Dropping::stringEsc
                                        : Dropping::string;
  droppingSince = Clock::now();
  pending.clear();
}

}  // namespace

void stdinPollKeys(std::deque<InputEvent>& out, int waitMs) {
  terminalRaw();
  if (!inputIsTerminal() && !asTerminalKeys && pending.empty() && dropping == Dropping::no) {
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
  // A byte read while no sequence is pending: a key, or the ESC that begins one. False when it
  // ends the look.
  const auto begin = [&](int byte) {
    if (byte != keyEsc) {
      out.push_back(byteKey(static_cast<unsigned char>(byte)));
      return false;
    }
    pending.assign(1, static_cast<char>(keyEsc));
    pendingSince = Clock::now();
    return true;
  };
  for (;;) {
    if (dropping != Dropping::no) {
      // As long as its bytes keep coming; a pause as long as a sequence may take ends it.
      const auto left = escapeWait - (Clock::now() - droppingSince);
      int wait = 0;
      if (waitMs != 0 && left > Clock::duration::zero())
        wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      int byte = inputNext(wait);
      if (byte >= 0) {
        if (dropByte(static_cast<unsigned char>(byte), out))
          continue;
        if (!begin(byte))
          return;
        continue;
      }
      if (byte == inputNothing && Clock::now() - droppingSince < escapeWait)
        return;
      // A pause, or the end of input (which the next look finds again).
      dropping = Dropping::no;
      out.push_back(unknownEvent());
      return;
    }
    if (pending.empty()) {
      int byte = inputNext(waitMs);
      if (byte == inputNothing)
        return;
      if (byte == inputEnd || byte == inputFailed) {
        out.push_back(endOfInput());
        return;
      }
      if (!begin(byte))
        return;
    }
    // The rest of the sequence, byte by byte: what is there is taken at once; what is missing is
    // waited for (when the caller waits) until the sequence's time is up.
    for (;;) {
      std::size_t used = decodeEscape(pending, out);
      if (used > 0) {
        pending.erase(0, used);
        if (pending.empty())
          return;
        if (pending[0] != keyEsc) {
          // A sequence broken off by a byte of its own: that byte is a key, or begins anew.
          const int byte = static_cast<unsigned char>(pending[0]);
          pending.clear();
          if (!begin(byte))
            return;
        }
        break;  // the rest begins anew
      }
      if (pending.size() >= sequenceLimit) {
        startDropping();
        break;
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
      // Broken off, by the time or by the end of input: a lone ESC is the Esc key, ESC and one
      // byte that could begin a string the Alt key with it, and a longer sequence cut short one of
      // no meaning. ESC ESC: the first is the Esc key, the second begins anew. The end of input
      // is found again by the next look.
      if (pending.size() > 1 && pending[1] == keyEsc) {
        pending.erase(0, 1);
        pendingSince = Clock::now();
        out.push_back(keyEvent(keyEsc));
        continue;
      }
      if (pending.size() == 1)
        out.push_back(keyEvent(keyEsc));
      else if (pending.size() == 2)
        out.push_back(byteKey(static_cast<unsigned char>(pending[1]), modAlt));
      else
        out.push_back(unknownEvent());
      pending.clear();
      return;
    }
  }
}

std::size_t decodeTerminalSequence(std::string_view bytes, std::deque<InputEvent>& events) {
  return bytes.empty() || bytes[0] != keyEsc ? 0 : decodeEscape(bytes, events);
}

int terminalDescribedColours() {
  TinfoLibrary* described = describedTerminal();
  if (described == nullptr)
    return -1;
  const int colours = described->tigetnum("colors");
  return colours > 0 ? colours : 0;  // absent (-1) or cancelled: no colours
}

void inputAsTerminalKeys(bool on) {
  asTerminalKeys = on;
}

void stdinKeysReset() {
  pending.clear();
  dropping = Dropping::no;
}
