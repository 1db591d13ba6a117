/*
 * Checks reading a whole file into memory, by path or from an open descriptor. The constructor
 * does the reading; afterwards read() tells whether it worked, problem() says why not, and text()
 * holds the bytes. By path only regular files are accepted, while a descriptor may also be a pipe,
 * whose length is unknown until it ends. A reader may set a limit on the size, and a file beyond
 * it is refused rather than cut.
 */
#include "base/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/large_blocks.h"
#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

using testing::TempDir;

// Bytes that differ from one position to the next, so a piece read twice or
// left out shows.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  // The i / 4096 term moves the sequence on by one every 4096 bytes. For instance bytes 0, 1 and 2
  // are 0, 131 and 11, and byte 4096 is 190.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  return bytes;
}

// Sizes just below, at and above 65536 and around multiples of large_block_bytes, where an error
// of one byte in growing or filling a buffer would show.
const size_t sizes[] = {0, 1, 65535, 65536, 65537, large_block_bytes - 1, large_block_bytes + 3, 3 * large_block_bytes + 17};

TEST(WholeFile, ReadsARegularFileWholeByPathAndByDescriptor) {
  TempDir dir;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size);
    const std::string path = dir.file("file");
    testing::write_file(path, bytes);
    const WholeFile by_path(path);
    EXPECT_TRUE(by_path.read()) << by_path.problem();
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
    EXPECT_TRUE(by_path.text() == bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor stays the caller's to close. It is closed before the results are asked for,
    // so everything must have been read by the end of the constructor.
    const WholeFile by_descriptor(fd);
    ::close(fd);
    EXPECT_TRUE(by_descriptor.read()) << by_descriptor.problem();
    EXPECT_TRUE(by_descriptor.text() == bytes);
  }
}

// A pipe has no size to go by: the buffer grows as the bytes come.
TEST(WholeFile, ReadsAPipeToItsEnd) {
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writer needs its own thread: a pipe holds a limited amount, and a larger write would
    // block for good with nobody reading. It closes its end when done, since the reader sees the
    // end of the pipe only then.
    std::thread writer([&] {
      for (size_t done = 0; done < bytes.size();) {
        // Pieces of at most 10000 bytes, so the reader gets the data in uneven parts; a short
        // write is carried on from where it stopped.
        const ssize_t n = ::write(ends[1], bytes.data() + done, std::min<size_t>(bytes.size() - done, 10000));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(ends[1]);
    });
    const WholeFile piped(ends[0]);
    // The thread uses bytes and ends by reference, so it must finish before they go out of scope.
    writer.join();
    ::close(ends[0]);
    EXPECT_TRUE(piped.read()) << piped.problem();
    EXPECT_TRUE(piped.text() == bytes);
  }
}

TEST(WholeFile, ByPathOnlyARegularFileIsRead) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::write_file(dir.file("plain"), "x");
  struct Case {
    std::string path;
    std::string problem;
  };
  // The last path goes through a regular file as if it were a folder. That is neither missing nor
  // a folder, so the system's own words for ENOTDIR are expected.
  const Case cases[] = {
      {dir.file("missing"), problem_missing},
      {dir.path().string(), problem_folder},
      {fifo, problem_not_regular},  // not opened: no writer is waited for
      {"/dev/null", problem_not_regular},
      {dir.file("plain/below"), std::strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    const WholeFile file(c.path);
    EXPECT_FALSE(file.read()) << c.path;
    EXPECT_EQ(file.problem(), c.problem) << c.path;
    EXPECT_TRUE(file.text().empty()) << c.path;
  }
}

TEST(WholeFile, AFolderOpenedAsADescriptorIsAFolder) {
  TempDir dir;
  // Opening a folder read-only succeeds, so the constructor has to find out from the descriptor
  // itself that it is one.
  const int fd = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const WholeFile folder(fd);
  ::close(fd);
  EXPECT_FALSE(folder.read());
  EXPECT_EQ(folder.problem(), problem_folder);
}

// A reader's limit: a file up to it reads whole, one past it is refused
// with the limit in words, and no more than one byte past it is read.
TEST(WholeFile, AFilePastItsReadersLimitIsRefused) {
  struct Case {
    size_t size;
    size_t limit;
    std::string problem;
  };
  // The limit itself is allowed: 16 of 16 bytes pass, 17 do not. The message gives the limit in
  // the largest fitting unit, so 64 * 1024 reads "64 KiB". With SIZE_MAX, limit + 1 would wrap to
  // 0, yet the 5 bytes must still be read.
  const Case cases[] = {
      {0, 16, ""},
      {16, 16, ""},
      {17, 16, "it is larger than 16 bytes"},
      {settings_file_limit, settings_file_limit, ""},
      {settings_file_limit + 1, settings_file_limit, "it is larger than 1 MiB"},
      {64 * 1024 + 1, 64 * 1024, "it is larger than 64 KiB"},
      {5, SIZE_MAX, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("settings");
    testing::write_file(path, std::string(c.size, 'x'));
    const WholeFile file(path, c.limit);
    EXPECT_EQ(file.problem(), c.problem) << c.size << " of " << c.limit;
    // A refused file leaves no text at all, not its first bytes up to the limit.
    EXPECT_EQ(file.text().size(), c.problem.empty() ? c.size : 0u) << c.size << " of " << c.limit;
  }
}

}  // namespace
}  // namespace plenwick
