// The printer port's default device opened as the system may answer it: every failure but a lack
// of descriptors is a port with nothing attached, and an open a signal interrupted is tried again.
#include <gtest/gtest.h>
#include <sched.h>  // unshare: a /dev of the child's own
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/ports/port.h"
#include "tests/support/child.h"
#include "tests/support/openat_fault.h"  // defines this program's openat
#include "tests/support/tempdir.h"

namespace {

// What the open of the port's device fails with in a case; how many times before it opens.
std::atomic<int> injected{0};
std::atomic<int> failuresLeft{0};

int portDeviceFault(const char* path, int) {
  if (std::strcmp(path, "lp0") != 0 || failuresLeft == 0)
    return 0;
  if (failuresLeft > 0)
    --failuresLeft;
  return injected;
}

struct PortCase {
  const char* name;
  int error;
  int times;  // -1: every open of the device fails so
  // "opened", "nothing attached NNN" or "error NNN"
  const char* result;
};

// Each case in a child with a /dev of its own, the test's folder with a plain file for lp0: the
// device is found, and its open answers with the case's error.
TEST(DefaultPort, EveryOpenFailureButTooManyFilesIsNothingAttached) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "a /dev of the child's own needs root";
  if (const std::string why = testsupport::namespacesRefused(CLONE_NEWNS); !why.empty())
    GTEST_SKIP() << "no mount namespace here: " << why;
  testsupport::TempDir dev("schnitt-dev");
  std::ofstream(dev.file("lp0")) << "";
  const PortCase cases[] = {
      {"interrupted once", EINTR, 1, "opened"},
      {"interrupted again and again", EINTR, 50, "opened"},
      {"would block", EAGAIN, -1, "nothing attached 162"},
      {"out of memory", ENOMEM, -1, "nothing attached 162"},
      {"no access", EACCES, -1, "nothing attached 5"},
      {"busy", EBUSY, -1, "nothing attached 162"},
      {"no hardware", ENXIO, -1, "nothing attached 152"},
      {"an input/output error", EIO, -1, "nothing attached 152"},
      {"too many files of the process", EMFILE, -1, "error 4"},
      {"too many files of the system", ENFILE, -1, "error 4"},
  };
  for (const PortCase& c : cases) {
    testsupport::Outcome outcome = testsupport::run(testsupport::forked([&] {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dev.path().c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0)
        ::_exit(90);
      ::unsetenv("SCHNITT_LPT1");
      injected = c.error;
      failuresLeft = c.times;
      testsupport::openatFault = portDeviceFault;
      const PortOpened opened = portOpen("Lpt1");
      testsupport::openatFault = nullptr;
      if (opened.error != 0)
        std::printf("error %d", opened.error);
      else if (opened.nothingAttached)
        std::printf("nothing attached %d", opened.notAttachedCode);
      else
        std::printf(opened.fd >= 0 ? "opened" : "no descriptor");
    }));
    if (outcome.status == 90)
      GTEST_SKIP() << "a /dev of the child's own cannot be mounted here";
    EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.result) << c.name;
  }
}

}  // namespace
