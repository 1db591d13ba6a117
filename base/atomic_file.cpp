#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>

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

// Removes what earlier saves of `target` left behind when they were killed
// mid-write: its temporary files (".NAME.NUMBER"), once they are a minute
// old, so that a save still running elsewhere keeps its own.
void remove_leftovers(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string prefix = temporary_prefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const time_t a_minute_ago = ::time(nullptr) - 60;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < a_minute_ago) ::unlink(path.c_str());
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

// A file the user may write in a folder where they may not create one: it
// can only be written where it is (truncated, written, synced). The room is
// checked first, so a full disk refuses the save before the old content goes.
WriteOutcome overwrite_in_place(const FileSystemCalls& sys, const std::string& target, std::string_view content,
                                std::string& error) {
  const int fd = sys.open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return failed(error, "cannot write the file", errno);
  struct stat st {};
  struct statvfs room {};
  if (::fstat(fd, &st) == 0 && ::fstatvfs(fd, &room) == 0 &&
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize + static_cast<unsigned long long>(st.st_size) <
          content.size()) {
    sys.close(fd);
    return failed(error, "cannot write the file", ENOSPC);
  }
  bool ok = ::ftruncate(fd, 0) == 0 && write_all(sys, fd, content) && sys.fsync(fd) == 0;
  int err = errno;
  if (sys.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? WriteOutcome::written : failed(error, "cannot write the file", err);
}

}  // namespace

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
    if (exists && (err == EACCES || err == EPERM)) return overwrite_in_place(sys, target, content, error);
    return failed(error, "cannot create a file in " + folder_of(target), err);
  }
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
