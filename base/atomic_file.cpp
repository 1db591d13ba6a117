#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>

#include "base/user_folders.h"

namespace plenwick {
namespace {

constexpr int max_link_hops = 40;  // as the kernel allows when it follows links itself
constexpr size_t temp_name_stem = 200;  // bytes of the target's name in a temporary name

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(int err) {
  if (err == ENAMETOOLONG) return "the path is too long for the file system";
  return std::strerror(err);
}

// The file a path names once every symbolic link on its last component is
// followed (the target need not exist yet). Empty, with errno set, for a
// loop of links.
std::string follow_links(std::string path) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return path;
    target.resize(static_cast<size_t>(n));
    path = (!target.empty() && target.front() == '/') ? target : folder_of(path) + "/" + target;
  }
  errno = ELOOP;
  return {};
}

// The start of the names of `target`'s temporary files: ".NAME." (part of
// the name, so a long name still leaves room for the number).
std::string temporary_prefix(const std::string& target) {
  return "." + file_name_of(target).substr(0, temp_name_stem) + ".";
}

// Creates a new file beside `target` with a name of its own; the kernel
// applies the umask to `mode`.
int create_temporary(const FileSystemCalls& sys, const std::string& target, mode_t mode, std::string& temp) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::string stem = folder_of(target) + "/" + temporary_prefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(random() % 1000000000ull);
    const int fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);  // ours while we write it (see abandoned())
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(const FileSystemCalls& sys, int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = sys.write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a write that takes nothing: the disk is full
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Whether the file at `path` is a temporary file no save holds any more:
// the save that writes one keeps a lock on it until it is renamed or gone,
// and the kernel lets go of the lock of a process that was killed.
bool abandoned(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // a file we cannot open is not ours to judge
  struct stat st {};
  const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Removes what earlier saves of `target` left behind when they were killed
// mid-write: its temporary files (".NAME.NUMBER") that no save holds.
void remove_leftovers(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string prefix = temporary_prefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    const std::string path = folder + "/" + name;
    if (abandoned(path)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Makes the folder's new entry durable. File systems that cannot sync a
// folder say so with EINVAL; that is not a failure of the save.
bool sync_folder(const FileSystemCalls& sys, const std::string& folder) {
  const int fd = sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;  // the new name may not survive a power cut: the caller is told
  const bool ok = sys.fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  const int err = errno;
  sys.close(fd);
  errno = err;
  return ok;
}

WriteOutcome failed(std::string& error, const std::string& what, int err) {
  error = what + ": " + reason(err);
  return WriteOutcome::failed;
}

// The whole content of an open file, from its start.
bool read_all(int fd, std::string& text) {
  text.clear();
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Writes `text` into a new file of its own in `folder` (mode 0600), synced
// with its name; `copy` is its path.
bool keep_copy(const FileSystemCalls& sys, const std::string& folder, const std::string& target,
               std::string_view text, std::string& copy, std::string& error) {
  std::string why;
  if (folder.empty() || !make_folders(folder, 0700, why)) {
    error = "cannot keep a copy of the old text: " + (folder.empty() ? std::string("no home folder is known") : why);
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    copy = folder + "/" + file_name_of(target).substr(0, temp_name_stem) + "." +
           std::to_string(random() % 1000000000ull) + in_place_copy_suffix;
    fd = sys.open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    failed(error, "cannot keep a copy of the old text in " + folder, errno);
    return false;
  }
  bool ok = write_all(sys, fd, text) && sys.fsync(fd) == 0;
  int err = errno;
  if (sys.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !sync_folder(sys, folder)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(copy.c_str());
    failed(error, "cannot keep a copy of the old text in " + folder, err);
  }
  return ok;
}

// A file the user may write in a folder where they may not create one: it
// can only be written where it is. Its old text is copied out first, then
// written over from the start and the file cut to the new length, synced,
// and the copy removed; a save killed on the way leaves the copy. The room
// is checked first, so a full disk refuses the save before anything changes.
WriteOutcome overwrite_in_place(const FileSystemCalls& sys, const std::string& target, std::string_view content,
                                const std::string& copy_folder, std::string& error) {
  const int fd = sys.open(target.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return failed(error, "cannot write the file", errno);
  const auto give_up = [&](const std::string& what, int err) {
    sys.close(fd);
    return failed(error, what, err);
  };
  struct stat st {};
  struct statvfs room {};
  if (::fstat(fd, &st) == 0 && ::fstatvfs(fd, &room) == 0 &&
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize + static_cast<unsigned long long>(st.st_size) <
          content.size())
    return give_up("cannot write the file", ENOSPC);
  std::string old_text;
  if (!read_all(fd, old_text)) return give_up("cannot read the old text to keep a copy", errno);
  std::string copy;
  if (!keep_copy(sys, copy_folder, target, old_text, copy, error)) {
    sys.close(fd);
    return WriteOutcome::failed;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && sys.fsync(fd) == 0;
  int err = errno;
  if (sys.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    error = "cannot write the file: " + reason(err) + "; its old text is kept in " + copy;
    return WriteOutcome::failed;
  }
  ::unlink(copy.c_str());
  return WriteOutcome::written;
}

}  // namespace

std::string in_place_copy_folder() {
  const std::string state = user_state_folder();
  return state.empty() ? std::string() : state + "/plenwick";
}

void remove_save_leftovers(const std::string& path) {
  const std::string target = follow_links(path);
  if (!target.empty()) remove_leftovers(target);
}

std::vector<std::string> find_in_place_copies(const std::string& folder) {
  std::vector<std::string> copies;
  if (folder.empty()) return copies;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return copies;
  const std::string_view suffix = in_place_copy_suffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > suffix.size() && name.ends_with(suffix)) copies.push_back(folder + "/" + std::string(name));
  }
  ::closedir(dir);
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::string in_place_copies_message(const std::vector<std::string>& copies) {
  if (copies.empty()) return {};
  std::string text = copies.size() == 1 ? "A save was cut short while it wrote over a file; the text it replaced is kept in "
                                        : "Saves were cut short while they wrote over files; the texts they replaced are kept in ";
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i > 0) text += i + 1 == copies.size() ? " and " : ", ";
    text += copies[i];
  }
  return text + " (nothing has been restored)";
}

const FileSystemCalls& FileSystemCalls::system() {
  static const FileSystemCalls calls{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); },
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](int fd) { return ::close(fd); },
  };
  return calls;
}

WriteOutcome write_file_atomically(const std::string& path, std::string_view content,
                                   std::string& error, const AtomicWrite& how) {
  if (path.empty()) return failed(error, "no file name", ENOENT);
  const std::string target = follow_links(path);
  if (target.empty()) return failed(error, "cannot follow the link", errno);

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return failed(error, "cannot open the file", errno);
  if (exists) {
    if (!how.replace_existing) return WriteOutcome::already_there;
    if (S_ISDIR(old.st_mode)) return failed(error, "cannot replace the file", EISDIR);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return failed(error, "cannot write the file", errno);
  }

  const FileSystemCalls& sys = how.calls ? *how.calls : FileSystemCalls::system();
  std::string temp;
  const int fd = create_temporary(sys, target, exists ? (old.st_mode & 07777) : how.new_file_mode, temp);
  if (fd < 0) {
    const int err = errno;
    if (exists && (err == EACCES || err == EPERM))
      return overwrite_in_place(sys, target, content,
                                how.copy_folder.empty() ? in_place_copy_folder() : how.copy_folder, error);
    return failed(error, "cannot create a file in " + folder_of(target), err);
  }
  // The lock that marks the temporary file as in use lasts until it has
  // taken the target's name or is gone, past the close of `fd`.
  struct HeldLock {
    int fd;
    ~HeldLock() {
      if (fd >= 0) ::close(fd);
    }
  } const held_lock{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
  if (exists) {
    // The owner first: changing it may clear the set-id bits the mode restores.
    (void)::fchown(fd, old.st_uid, old.st_gid);  // refused unless privileged; the mode still holds
    (void)::fchmod(fd, old.st_mode & 07777);
  }

  bool ok = write_all(sys, fd, content) && sys.fsync(fd) == 0;
  int err = errno;
  if (sys.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  WriteOutcome outcome = WriteOutcome::written;
  if (!ok) {
    outcome = failed(error, "cannot write the file", err);
  } else if (how.replace_existing) {
    if (sys.rename(temp.c_str(), target.c_str()) != 0) outcome = failed(error, "cannot put the file in place", errno);
  } else if (::link(temp.c_str(), target.c_str()) != 0) {
    // link() never replaces: a file that appeared meanwhile stays as it is.
    outcome = errno == EEXIST ? WriteOutcome::already_there : failed(error, "cannot create the file", errno);
  }
  if (outcome == WriteOutcome::failed || !how.replace_existing) ::unlink(temp.c_str());
  if (outcome == WriteOutcome::written && !sync_folder(sys, folder_of(target)))
    outcome = failed(error, "the folder could not be synced", errno);
  if (outcome == WriteOutcome::written) remove_leftovers(target);
  return outcome;
}

}  // namespace plenwick
