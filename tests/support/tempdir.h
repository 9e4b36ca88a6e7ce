// A temporary folder of the test's own: the files, FIFOs and device nodes a test needs live there
// and nowhere else.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it at the end unless keep() was called.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "schnitt-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }  // empty when it could not be made
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A character device node of that number in the folder, as mknod makes it (root only, and a
  // file system that allows devices); its path, or "" when it cannot be made or the file system
  // refuses to open devices. A node that opens with an error of its driver's (a terminal's node
  // outside its devpts: EIO) is kept.
  std::string device(const std::string& name, unsigned major, unsigned minor) const;
  // Leaves the folder in place at the end, for a look at what a failed test left; says where.
  std::string keep();

 private:
  std::string path_;
  bool kept_ = false;
};

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Everything that can be read from the descriptor now, up to its end (a pipe, a FIFO opened
// non-blocking: up to what its writers have left in it).
std::string readAll(int fd);

}  // namespace testsupport
