// The tmux driver and the reader of what its panes show.
#include "tests/support/tmux.h"

#include <cstdlib>
#include <sstream>

namespace testsupport {

// dir_ is a reference, so the folder must outlive this object: the destructor's kill-server still
// needs its path to find the socket.
Tmux::Tmux(const TempDir& dir) : dir_(dir), tmux_(findExecutable("tmux")) {}

Tmux::~Tmux() {
  if (started_)
    command({"kill-server"});
}

bool Tmux::start(int columns, int rows, const std::string& shellCommand) {
  // Set before the command runs, so that the destructor also sends kill-server after a start that
  // failed or timed out halfway.
  started_ = true;
  return command({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                  shellCommand})
             .status == 0;
}

std::string Tmux::capture(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p"};
  if (escapes) {
    args.push_back("-e");
    args.push_back("-N");  // spaces at the end of a line are cells with a colour too
  }
  return command(args).out;
}

std::string Tmux::query(const std::string& format) {
  std::string out = command({"display-message", "-p", format}).out;
  // display-message ends its answer with a newline, which would spoil a comparison with the bare
  // value.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

void Tmux::keys(const std::string& key) {
  command({"send-keys", key});
}

bool Tmux::resize(int columns, int rows) {
  return command({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)})
             .status == 0;
}

Outcome Tmux::command(std::vector<std::string> args) {
  // tmux takes its global options before the subcommand. An empty configuration file shuts out the
  // user's settings, and the socket name together with TMUX_TMPDIR leads every call to this one
  // server instead of one the user is running.
  args.insert(args.begin(), {"-u", "-f", "/dev/null", "-L", "schnitt"});
  return run(
      {tmux_, args, cleanEnvironment({"TMUX_TMPDIR=" + dir_.path(), "LANG=C.UTF-8", "TERM=xterm"})},
      20000);
}

Grid parseCapture(const std::string& text) {
  Grid grid;
  std::istringstream lines(text);
  std::string line;
  // tmux writes a colour where it changes, from one line on to the next.
  int fg = -1;
  int bg = -1;
  bool reverse = false;
  while (std::getline(lines, line)) {
    std::vector<Cell> row;
    for (std::size_t i = 0; i < line.size();) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
        // Looks for the letter that ends the sequence. Only one ending in m changes the colours,
        // others are skipped without making a cell, and a sequence with no end drops the rest of
        // the line.
        std::size_t end = line.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
        if (end == std::string::npos)
          break;
        if (line[end] == 'm') {
          std::vector<int> p;
          std::stringstream params(line.substr(i + 2, end - i - 2));
          std::string item;
          while (std::getline(params, item, ';'))
            p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
          // A sequence without parameters, ESC [ m, means the same as ESC [ 0 m: a full reset.
          if (p.empty())
            p.push_back(0);
          for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k];
            if (v == 0) {
              fg = bg = -1;
              reverse = false;
            } else if (v == 7) {
              reverse = true;
            } else if (v == 27) {
              reverse = false;
            } else if (v >= 30 && v <= 37) {
              fg = v - 30;
            } else if (v == 39) {
              fg = -1;
            } else if (v >= 40 && v <= 47) {
              bg = v - 40;
            } else if (v == 49) {
              bg = -1;
            } else if (v >= 90 && v <= 97) {
              // The bright colours follow the eight normal ones: code 91 gives 91 - 90 + 8 = 9.
              fg = v - 90 + 8;
            } else if (v >= 100 && v <= 107) {
              bg = v - 100 + 8;
            } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
              (v == 38 ? fg : bg) = p[k + 2];
              // Steps over the two parameters just used. In 38;5;7 the 7 is a colour number, and
              // read as a code of its own it would switch on reverse video.
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      // One character, UTF-8.
      std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // The first byte gives the length: the half blocks start with 0xE2, which is below 0xF0, so
      // three bytes are taken as one symbol and one cell.
      const std::string symbol = line.substr(i, length);
      i += length;
      // Reverse video is applied per cell and not stored in fg and bg, so a later colour code or
      // 27 still acts on the true colours. With fg 1, bg 4 and reverse on, f is 4 and b is 1, and
      // an upper half block becomes top 4, bottom 1.
      const int f = reverse ? bg : fg;
      const int b = reverse ? fg : bg;
      Cell cell;
      if (symbol == "\u2580") {  // upper half block
        cell = {f, b};
      } else if (symbol == "\u2584") {  // lower half block
        cell = {b, f};
      } else if (symbol == "\u2588") {  // full block
        cell = {f, f};
      } else if (symbol == " ") {
        cell = {b, b};
      } else {
        cell = {b, b, symbol, f};
      }
      row.push_back(cell);
    }
    grid.push_back(row);
  }
  return grid;
}

}  // namespace testsupport
