// The temporary folder.
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the final name over the six X's inside pattern itself. path_ takes it only on
  // success, so an empty path_ marks a folder that was never made, and the destructor and device()
  // both test for that.
  if (::mkdtemp(pattern.data()) != nullptr)
    path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a file system error through it and does not throw; an
  // exception leaving a destructor would end the process.
  std::error_code ignored;
  if (!path_.empty() && !kept_)
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::device(const std::string& name, unsigned major, unsigned minor) const {
  const std::string node = file(name);
  if (path_.empty() || ::mknod(node.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
    return "";
  // A folder on a file system mounted without devices holds the node but cannot open it.
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    ::unlink(node.c_str());
    return "";
  }
  if (fd >= 0)
    ::close(fd);
  return node;
}

std::string TempDir::keep() {
  kept_ = true;
  return path_;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  // read gives 0 at the end and -1 on an error, which includes EAGAIN from a non-blocking
  // descriptor with nothing left; both end the loop and keep the bytes gathered so far.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace testsupport
