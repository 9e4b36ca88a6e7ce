// The files written at a path the user names: the whole file and the stream opened in place. The
// screenshot's tests cover the walk of the path in depth; these cover what the two calls add.
#include "platform/runtime/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// Opens path, writes bytes and closes the descriptor. Returns an empty string on success and
// "failed: " with the reason when the open fails, so that one comparison checks both outcomes.
std::string streamed(const std::string& path, const OutputOpen& how, const std::string& bytes,
                     OutputStream* result = nullptr) {
  OutputStream opened = openOutputStream(path, how);
  // Copied before the check, so that the caller can see the error of a failed open too. After a
  // successful one the copy's fd is already closed; only its other fields are of use.
  if (result != nullptr)
    *result = opened;
  if (!opened.ok())
    return "failed: " + outputFailure(opened);
  EXPECT_EQ(::write(opened.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(opened.fd);
  return "";
}

TEST(OutputFile, AWholeFileIsWrittenAndADescriptorGetsItAtItsOffset) {
  TempDir dir("schnitt-output");
  std::string error;
  EXPECT_TRUE(writeOutputFile(dir.file("new"), "whole", error)) << error;
  EXPECT_EQ(readFile(dir.file("new")), "whole");
  std::ofstream(dir.file("log")) << "earlier\n";
  // With O_APPEND the bytes land after "earlier\n". Replacing the file, or writing from offset 0,
  // would lose that line.
  int log = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(log, 0);
  EXPECT_TRUE(writeOutputFile("/proc/self/fd/" + std::to_string(log), "after\n", error)) << error;
  ::close(log);
  EXPECT_EQ(readFile(dir.file("log")), "earlier\nafter\n");
  EXPECT_FALSE(writeOutputFile(dir.file("missing/x"), "x", error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(OutputFile, AFillsOwnFailureIsToldAndLeavesTheOldFile) {
  TempDir dir("schnitt-output");
  std::ofstream(dir.file("old")) << "old";
  std::string error;
  // The callback writes part of the content and then reports failure, so its own text must come
  // back in error and "half" must not reach the old file.
  EXPECT_FALSE(writeOutputFile(
      dir.file("old"),
      [](std::FILE* stream, std::string& why) {
        std::fputs("half", stream);
        why = "the encoder gave up";
        return false;
      },
      error));
  EXPECT_EQ(error, "the encoder gave up");
  EXPECT_EQ(readFile(dir.file("old")), "old");
  // The one entry is "old" itself: the failed write leaves no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A relative path starts at the working folder, a link in it followed as anywhere else.
TEST(OutputFile, ARelativePathStartsAtTheWorkingFolder) {
  TempDir dir("schnitt-output");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(::symlink("target", "link"), 0);
  std::string error;
  EXPECT_TRUE(writeOutputFile("plain", "a", error)) << error;
  EXPECT_TRUE(writeOutputFile("link", "b", error)) << error;
  EXPECT_EQ(streamed("./link", {.truncate = true}, "c"), "");
  // The working folder belongs to the whole process, so it is put back before the results are
  // checked.
  std::filesystem::current_path(was);
  EXPECT_EQ(readFile(dir.file("plain")), "a");
  // Both writes through the link end here: the whole file left "b", and the truncating stream
  // replaced it with "c".
  EXPECT_EQ(readFile(dir.file("target")), "c");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
}

// A stream opens in place: a file emptied only when asked, a descriptor's file never.
TEST(OutputFile, AStreamOpensInPlaceAndADescriptorIsNeverEmptied) {
  TempDir dir("schnitt-output");
  const std::string file = dir.file("plot");
  std::ofstream(file) << "old";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  // "NEW" is as long as "old", so writing over it from offset 0 leaves nothing of the old text.
  EXPECT_EQ(streamed(file, {.truncate = false}, "NEW"), "");
  EXPECT_EQ(readFile(file), "NEW");
  // Without the emptying, "x" over "NEW" would read "xEW".
  EXPECT_EQ(streamed(file, {.truncate = true}, "x"), "");
  EXPECT_EQ(readFile(file), "x");
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_ino, inode) << "a stream replaced the file";

  int log = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(log, 0);
  OutputStream opened;
  EXPECT_EQ(streamed("/dev/fd/" + std::to_string(log), {.truncate = true}, "y", &opened), "");
  ::close(log);
  EXPECT_EQ(opened.kind, OutputKind::descriptor);
  // The file held "x" and the descriptor appends. Had truncate been obeyed here, only "y" would be
  // left.
  EXPECT_EQ(readFile(file), "xy");

  EXPECT_EQ(streamed(dir.file("absent"), {.create = false}, "z"),
            "failed: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
  EXPECT_EQ(streamed(dir.file("made"), {}, "z"), "");
  EXPECT_EQ(readFile(dir.file("made")), "z");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  // The fifo has no reader. A blocking open for writing would wait for one and hang the test; the
  // expected text is that of ENXIO, which a non-blocking open gives.
  EXPECT_EQ(streamed(dir.file("fifo"), {}, "z"), "failed: No such device or address");
}

// Root follows a stranger's link in a shared sticky folder no more than the kernel's rule allows.
TEST(OutputFile, AStreamRefusesAStrangersLinkInASharedStickyFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "links of other users need root";
  TempDir dir("schnitt-output");
  const std::string folder = dir.file("shared");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The umask can take bits from mkdir's mode but not from chmod's, so the sticky and
  // world-writable bits are set here.
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  std::ofstream(dir.file("victim")) << "keep";
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), (folder + "/plot").c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and give away the victim
  // file.
  ASSERT_EQ(::lchown((folder + "/plot").c_str(), 65534, 65534), 0);
  OutputStream opened;
  EXPECT_EQ(streamed(folder + "/plot", {.truncate = true}, "x", &opened),
            "failed: the symbolic link " + folder +
                "/plot belongs to another user in a sticky folder that anyone may write to; it is "
                "not followed");
  EXPECT_EQ(opened.error, EACCES);
  // The open asked for truncation, so a followed link would have emptied this file.
  EXPECT_EQ(readFile(dir.file("victim")), "keep");
}

}  // namespace
