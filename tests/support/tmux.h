// A tmux server of the test's own, to run the program in a pane of a given size, type into it and
// read back what the pane shows, with the colours of the character cells.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace testsupport {

// A tmux server of its own (its socket in the test's folder) with one pane of the given size.
class Tmux {
 public:
  explicit Tmux(const TempDir& dir);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool available() const { return !tmux_.empty(); }

  bool start(int columns, int rows, const std::string& shellCommand);
  // What the pane shows, with its colours as escape sequences when asked for.
  std::string capture(bool escapes);
  // A format of `display-message`, such as "#{alternate_on}", as the server expands it.
  std::string query(const std::string& format);
  void keys(const std::string& key);  // as `send-keys` names them
  bool resize(int columns, int rows);

 private:
  Outcome command(std::vector<std::string> args);

  const TempDir& dir_;
  std::string tmux_;
  bool started_ = false;
};

// One cell of the pane: the colours of its upper and lower half as the terminal's 16 colours
// (-1: the default colour); a character other than a block or a blank is text, in its own colour.
struct Cell {
  int top = -1;
  int bottom = -1;
  std::string text{};  // the character, UTF-8; empty for a block or a blank
  int ink = -1;        // the character's colour
};
using Grid = std::vector<std::vector<Cell>>;

// Reads `capture-pane -e` back: SGR colours and reverse video, and the half-block symbols.
Grid parseCapture(const std::string& text);

}  // namespace testsupport
