#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Sets the umask for the length of a scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

WriteOutcome write(const std::string& path, const std::string& text, std::string& error, AtomicWrite how = {}) {
  return write_file_atomically(path, text, error, how);
}

TEST(AtomicFile, ANewFileGetsTheRequestedModeLessTheUmask) {
  struct Case {
    mode_t umask;
    mode_t requested;
    mode_t expected;
  };
  const Case cases[] = {{022, 0666, 0644}, {077, 0666, 0600}, {002, 0666, 0664}, {022, 0600, 0600}};
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.file("new" + std::to_string(n++) + ".schl");
    std::string error;
    {
      Umask mask(c.umask);
      AtomicWrite how;
      how.new_file_mode = c.requested;
      ASSERT_EQ(write(path, "text", error, how), WriteOutcome::written) << error;
    }
    EXPECT_EQ(mode_of(path), c.expected) << std::oct << c.umask;
    EXPECT_EQ(read_file(path), "text");
  }
  EXPECT_EQ(entries(dir.path()), std::size(cases));  // no temporary file left
}

TEST(AtomicFile, AReplacedFileKeepsItsModeAndOwner) {
  TempDir dir;
  const std::string path = dir.file("plan.schl");
  write_file(path, "old");
  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);
  std::string error;
  {
    Umask mask(077);
    ASSERT_EQ(write(path, "new", error), WriteOutcome::written) << error;
  }
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced by a rename, not rewritten in place
  EXPECT_EQ(read_file(path), "new");
}

TEST(AtomicFile, ALinkIsFollowedAndItsTargetReplaced) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directories(dir.path() / "links");
  const std::string target = dir.file("real/plan.schl");
  write_file(target, "old");
  ::chmod(target.c_str(), 0600);
  struct Case {
    const char* link;
    std::string points_to;
  };
  const Case cases[] = {
      {"links/absolute.schl", target},
      {"links/relative.schl", "../real/plan.schl"},
      {"links/chain.schl", "relative.schl"},  // a link to a link
  };
  for (const Case& c : cases) fs::create_symlink(c.points_to, dir.path() / c.link);
  for (const Case& c : cases) {
    std::string error;
    ASSERT_EQ(write(dir.file(c.link), c.link, error), WriteOutcome::written) << c.link << ": " << error;
    EXPECT_TRUE(fs::is_symlink(dir.path() / c.link)) << c.link;
    EXPECT_EQ(read_file(target), c.link);
    EXPECT_EQ(mode_of(target), 0600u);
  }
  EXPECT_EQ(entries(dir.path() / "real"), 1u);
  EXPECT_EQ(entries(dir.path() / "links"), std::size(cases));

  // A link whose target does not exist yet creates the target.
  fs::create_symlink("later.schl", dir.path() / "real/dangling.schl");
  std::string error;
  ASSERT_EQ(write(dir.file("real/dangling.schl"), "made", error), WriteOutcome::written) << error;
  EXPECT_EQ(read_file(dir.file("real/later.schl")), "made");

  // A loop of links is refused.
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  EXPECT_EQ(write(dir.file("loop-a"), "x", error), WriteOutcome::failed);
  EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
}

TEST(AtomicFile, AFileTheUserMayNotWriteIsRefused) {
  TempDir dir;
  const std::string path = dir.file("read-only.schl");
  write_file(path, "keep");
  ::chmod(path.c_str(), 0444);
  if (::geteuid() != 0) {
    std::string error;
    EXPECT_EQ(write(path, "new", error), WriteOutcome::failed);
    EXPECT_EQ(error, std::string("cannot write the file: ") + std::strerror(EACCES));
    EXPECT_EQ(read_file(path), "keep");
    return;
  }
  // As root, a user's view: a process that has given up its privileges,
  // with the file and its writable folder owned by that user.
  const uid_t nobody = 65534;
  ::chmod(dir.path().c_str(), 0777);
  ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  EXPECT_EXIT(
      {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
        std::string error;
        const bool refused = write(path, "new", error) == WriteOutcome::failed &&
                             error == std::string("cannot write the file: ") + std::strerror(EACCES);
        std::_Exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path), "keep");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A file the user may write (mode 666) in a folder where they may not create
// files (root's, 755): written in place, as opening it for writing would.
TEST(AtomicFile, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
  TempDir dir;
  const fs::path folder = dir.path() / "shared";
  fs::create_directory(folder);
  const std::string path = (folder / "plan.schl").string();
  write_file(path, "old content, longer than the new");
  ::chmod(path.c_str(), 0666);
  ::chmod(folder.c_str(), 0755);
  const fs::path copies = dir.path() / "copies";  // where the old text waits meanwhile
  fs::create_directory(copies);
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(copies.c_str(), 65534, 65534), 0);
  }
  const auto write_as_user = [&] {
    std::string error;
    AtomicWrite how;
    how.copy_folder = copies.string();
    const bool ok = write(path, "new", error, how) == WriteOutcome::written;
    if (!ok) std::cerr << error << '\n';
    return ok;
  };
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0555);  // the user's own folder, closed to new files
    EXPECT_TRUE(write_as_user());
    ::chmod(folder.c_str(), 0755);
  } else {
    // As root, a user's view: a process that has given up its privileges.
    const uid_t nobody = 65534;
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EXIT(
        {
          if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
          std::_Exit(write_as_user() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(mode_of(path), 0666u);
  EXPECT_EQ(entries(folder), 1u);
  EXPECT_EQ(entries(copies), 0u);
}

// A folder the user may write but not read cannot be synced after the
// rename: the save says so instead of claiming the new name is safe.
TEST(AtomicFile, AFolderThatCannotBeSyncedIsReported) {
  TempDir dir;
  const fs::path folder = dir.path() / "drop-box";
  fs::create_directory(folder);
  const std::string path = (folder / "plan.schl").string();
  const auto refused = [&] {
    std::string error;
    return write(path, "new", error) == WriteOutcome::failed &&
           error == std::string("the folder could not be synced: ") + std::strerror(EACCES);
  };
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0300);
    EXPECT_TRUE(refused());
    ::chmod(folder.c_str(), 0755);
    return;
  }
  const uid_t nobody = 65534;
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
  ::chmod(folder.c_str(), 0300);
  EXPECT_EXIT(
      {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
        std::_Exit(refused() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AtomicFile, CreateOnlyLeavesAnExistingFileAlone) {
  TempDir dir;
  const std::string path = dir.file("settings.conf");
  AtomicWrite how;
  how.replace_existing = false;
  how.new_file_mode = 0600;
  std::string error;
  EXPECT_EQ(write(path, "first", error, how), WriteOutcome::written);
  EXPECT_EQ(write(path, "second", error, how), WriteOutcome::already_there);
  EXPECT_EQ(read_file(path), "first");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, FailuresSayWhyAndLeaveNothingBehind) {
  TempDir dir;
  fs::create_directory(dir.path() / "taken.schl");
  write_file(dir.file("file"), "x");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"", std::string("no file name: ") + std::strerror(ENOENT)},
      {dir.file("no/such/plan.schl"), std::string("cannot create a file in ") + dir.file("no/such") + ": " +
                                          std::strerror(ENOENT)},
      {dir.file("file/plan.schl"), std::string("cannot open the file: ") + std::strerror(ENOTDIR)},
      {dir.file("taken.schl"), std::string("cannot replace the file: ") + std::strerror(EISDIR)},
      {dir.file(std::string(300, 'n')), "cannot open the file: the path is too long for the file system"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(write(c.path, "text", error), WriteOutcome::failed) << c.path;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(entries(dir.path()), 2u);
  EXPECT_EQ(entries(dir.path() / "taken.schl"), 0u);
}

// Each system call failing in turn, through the writer's table of calls: the
// old file stays whole (until the new one has taken its name), no temporary
// file is left, and the message names the step with the system's reason.
TEST(AtomicFile, EachSystemCallFailingInTurn) {
  enum class Call { open, write, short_write, fsync, close, rename, folder_open, folder_fsync };
  struct Case {
    Call call;
    int err;
    std::string error;
    bool replaced;  // the new content has taken the name when the failure comes
  };
  const auto why = [](const std::string& what, int err) { return what + ": " + std::strerror(err); };
  TempDir dir;
  const std::string path = dir.file("plan.schl");
  const Case cases[] = {
      {Call::open, EIO, why("cannot create a file in " + dir.path().string(), EIO), false},
      {Call::write, EIO, why("cannot write the file", EIO), false},
      {Call::short_write, 0, why("cannot write the file", ENOSPC), false},
      {Call::fsync, EIO, why("cannot write the file", EIO), false},
      {Call::close, EIO, why("cannot write the file", EIO), false},
      {Call::rename, EXDEV, why("cannot put the file in place", EXDEV), false},
      {Call::folder_open, EMFILE, why("the folder could not be synced", EMFILE), true},
      {Call::folder_fsync, EIO, why("the folder could not be synced", EIO), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    write_file(path, "old content");
    FileSystemCalls calls = FileSystemCalls::system();
    const auto fail = [err = c.err](auto result) {
      errno = err;
      return static_cast<decltype(result)>(-1);
    };
    int folder_fd = -1;  // the folder's, once the writer has opened it to sync it
    switch (c.call) {
      case Call::open:
        calls.open = [&](const char* p, int flags, mode_t mode) {
          return (flags & O_CREAT) ? fail(0) : ::open(p, flags, mode);
        };
        break;
      case Call::write:
        calls.write = [&](int, const void*, size_t) { return fail(ssize_t{0}); };
        break;
      case Call::short_write:
        calls.write = [](int fd, const void* data, size_t size) { return size > 4 ? ::write(fd, data, 4) : ssize_t{0}; };
        break;
      case Call::fsync:
        calls.fsync = [&](int) { return fail(0); };
        break;
      case Call::close:
        calls.close = [&](int fd) {
          ::close(fd);
          return fail(0);
        };
        break;
      case Call::rename:
        calls.rename = [&](const char*, const char*) { return fail(0); };
        break;
      case Call::folder_open:
        calls.open = [&](const char* p, int flags, mode_t mode) {
          return (flags & O_DIRECTORY) ? fail(0) : ::open(p, flags, mode);
        };
        break;
      case Call::folder_fsync:
        calls.open = [&](const char* p, int flags, mode_t mode) {
          const int fd = ::open(p, flags, mode);
          if (flags & O_DIRECTORY) folder_fd = fd;
          return fd;
        };
        calls.fsync = [&](int fd) { return fd == folder_fd ? fail(0) : ::fsync(fd); };
        break;
    }
    AtomicWrite how;
    how.calls = &calls;
    std::string error;
    EXPECT_EQ(write(path, "the new content", error, how), WriteOutcome::failed);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read_file(path), c.replaced ? "the new content" : "old content");
    EXPECT_EQ(entries(dir.path()), 1u) << "a temporary file is left";
  }
}

// A save killed mid-write leaves its temporary file; the next save of the
// same file, or remove_save_leftovers() at a start, removes such leftovers
// whatever their age, and nothing else: not another file's, not one a save
// still writes (it holds a lock on it).
TEST(AtomicFile, LeftoversOfKilledSavesAreRemovedAtAnyAge) {
  struct Case {
    const char* name;
    int age_seconds;
    bool locked;  // a save still writes it
    bool removed;
  };
  const Case cases[] = {
      {".plan.schl.123456789", 3600, false, true}, {".plan.schl.42", 0, false, true},
      {".plan.schl.7", 1, false, true},            {".plan.schl.777", 0, true, false},
      {".other.schl.123", 3600, false, false},     {".plan.schl.12a", 3600, false, false},
      {"plan.schl.bak", 3600, false, false},
  };
  using Tidy = std::function<void(const std::string& target)>;
  const Tidy by_save = [](const std::string& target) {
    std::string error;
    ASSERT_EQ(write(target, "new", error), WriteOutcome::written) << error;
    EXPECT_EQ(read_file(target), "new");
  };
  const Tidy at_start = [](const std::string& target) { remove_save_leftovers(target); };
  for (const Tidy& tidy : {by_save, at_start}) {
    TempDir dir;
    const std::string target = dir.file("plan.schl");
    std::vector<int> held;
    for (const Case& c : cases) {
      write_file(dir.file(c.name), "partial");
      const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - c.age_seconds, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, dir.file(c.name).c_str(), times, 0), 0);
      if (!c.locked) continue;
      held.push_back(::open(dir.file(c.name).c_str(), O_WRONLY | O_CLOEXEC));
      EXPECT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    tidy(target);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
    for (int fd : held) ::close(fd);
  }
}

// The calls of a save whose target's folder refuses new files (as a shared
// folder does), so that the file is written in place; `on_target_fsync`
// runs in place of the sync of the target itself.
FileSystemCalls in_place_calls(const std::string& target_folder, std::function<int(int)> on_target_fsync) {
  FileSystemCalls calls = FileSystemCalls::system();
  calls.open = [target_folder](const char* p, int flags, mode_t mode) {
    if ((flags & O_CREAT) && fs::path(p).parent_path() == target_folder) {
      errno = EACCES;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  calls.fsync = [target_folder, on_target_fsync](int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::error_code ec;
    if (fs::read_symlink(link, ec).parent_path() == target_folder && on_target_fsync) return on_target_fsync(fd);
    return ::fsync(fd);
  };
  return calls;
}

// Written in place, a file keeps a copy of its old text in the copy folder
// (0600) until the new text is synced; the copy is gone after a save that
// worked, stays (and is named) after one that did not, and a copy that
// cannot be kept refuses the save before the file is touched.
TEST(AtomicFile, AFileWrittenInPlaceKeepsACopyOfItsOldTextUntilTheNewIsSynced) {
  struct Case {
    const char* what;
    std::string old_text, new_text;
    bool fsync_fails;
    bool copy_folder_blocked;  // a file stands where the copy folder goes
    WriteOutcome outcome;
    std::string left_in_file;
    size_t copies_left;
  };
  const Case cases[] = {
      {"shorter new text", "old content, longer than the new", "new", false, false, WriteOutcome::written, "new", 0},
      {"longer new text", "old", "the new content, longer than the old", false, false, WriteOutcome::written,
       "the new content, longer than the old", 0},
      {"the sync fails", "old content", "new", true, false, WriteOutcome::failed, "new", 1},
      {"no copy can be kept", "old content", "new", false, true, WriteOutcome::failed, "old content", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.path() / "shared";
    fs::create_directory(folder);
    const std::string path = (folder / "plan.schl").string();
    write_file(path, c.old_text);
    const fs::path copies = dir.path() / "state" / "plenwick";
    if (c.copy_folder_blocked) write_file((dir.path() / "state").string(), "not a folder");
    const FileSystemCalls calls = in_place_calls(folder.string(), c.fsync_fails ? std::function<int(int)>([](int) {
      errno = EIO;
      return -1;
    })
                                                                               : std::function<int(int)>());
    AtomicWrite how;
    how.calls = &calls;
    how.copy_folder = copies.string();
    std::string error;
    EXPECT_EQ(write(path, c.new_text, error, how), c.outcome) << c.what << ": " << error;
    EXPECT_EQ(read_file(path), c.left_in_file) << c.what;
    EXPECT_EQ(entries(folder), 1u) << c.what;
    const std::vector<std::string> kept = find_in_place_copies(copies.string());
    ASSERT_EQ(kept.size(), c.copies_left) << c.what;
    if (c.copies_left == 1) {
      EXPECT_EQ(read_file(kept[0]), c.old_text) << c.what;
      EXPECT_EQ(mode_of(kept[0]), 0600u) << c.what;
      EXPECT_EQ(error, std::string("cannot write the file: ") + std::strerror(EIO) + "; its old text is kept in " +
                           kept[0]);
      EXPECT_EQ(kept[0].rfind((copies / "plan.schl.").string(), 0), 0u) << kept[0];
    }
    if (c.copy_folder_blocked) {
      EXPECT_EQ(error.rfind("cannot keep a copy of the old text: ", 0), 0u) << error;
    }
    if (c.outcome == WriteOutcome::written) {
      EXPECT_EQ(mode_of(copies.string()), 0700u) << c.what;
    }
  }
}

// A save killed after it wrote over the file leaves the copy; the start
// after it is told where the copy is, in one message.
TEST(AtomicFile, ASaveKilledInPlaceLeavesTheCopyForTheNextStartToName) {
  TempDir dir;
  const fs::path folder = dir.path() / "shared";
  fs::create_directory(folder);
  const std::string path = (folder / "plan.schl").string();
  write_file(path, "the old schedule");
  const std::string copies = (dir.path() / "state").string();
  EXPECT_EXIT(
      {
        const FileSystemCalls calls = in_place_calls(folder.string(), [](int) -> int { std::_Exit(0); });
        AtomicWrite how;
        how.calls = &calls;
        how.copy_folder = copies;
        std::string error;
        write(path, "new", error, how);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> kept = find_in_place_copies(copies);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), "the old schedule");
  EXPECT_EQ(in_place_copies_message(kept),
            "A save was cut short while it wrote over a file; the text it replaced is kept in " + kept[0] +
                " (nothing has been restored)");
  EXPECT_EQ(in_place_copies_message({"/s/a.before-save", "/s/b.before-save", "/s/c.before-save"}),
            "Saves were cut short while they wrote over files; the texts they replaced are kept in "
            "/s/a.before-save, /s/b.before-save and /s/c.before-save (nothing has been restored)");
  EXPECT_EQ(in_place_copies_message({}), "");
}

TEST(AtomicFile, ANameNearTheLimitStillLeavesRoomForTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file(std::string(250, 'n') + ".schl");
  std::string error;
  ASSERT_EQ(write(path, "text", error), WriteOutcome::written) << error;
  EXPECT_EQ(read_file(path), "text");
}

}  // namespace
}  // namespace plenwick
