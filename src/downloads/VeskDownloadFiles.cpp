#include "downloads/VeskDownloadFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "kit/foundation/FileManager.h"

namespace tolva {

namespace {
constexpr std::string_view kCopySuffix = ".tolva-part";
constexpr std::string_view kUniqueChars = "XXXXXX";
// The longest NAME a copy's name keeps.
constexpr size_t kCopyNameMax = 200;
}  // namespace

bool VeskDownloadFiles::makePrivateFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) kit::FileManager::createDirectory(folder.substr(0, slash));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(folder.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
  return true;
}

bool VeskDownloadFiles::isSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool VeskDownloadFiles::createExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool VeskDownloadFiles::prepareForResume(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return createExclusive(path);
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0) return createExclusive(path);
  return false;
}

int VeskDownloadFiles::renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a new link fails rather than replace anything.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int VeskDownloadFiles::copyBeside(const std::string& from, const std::string& folder, std::string* copy) {
  const size_t slash = from.rfind('/');
  std::string name = slash == std::string::npos ? from : from.substr(slash + 1);
  // Room in the name for the unique part, cut at a character's start.
  if (name.size() > kCopyNameMax) {
    size_t cut = kCopyNameMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Not blocking, and a regular file only: what lies there now may not be the download.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  if (struct stat st{}; ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return ENODEV;
  }
  // A name of this copy's own: another download of the same name copying at the same time, or
  // the clean-up of one removed meanwhile, never takes or deletes it.
  std::string target = folder + "/." + name + "." + std::string(kUniqueChars) + std::string(kCopySuffix);
  const int out = ::mkostemps(target.data(), static_cast<int>(kCopySuffix.size()), O_CLOEXEC);
  if (out < 0 || ::fchmod(out, 0644) != 0) {
    const int e = errno;
    if (out >= 0) {
      ::close(out);
      ::unlink(target.c_str());
    }
    ::close(in);
    return e;
  }
  char buffer[65536];
  int result = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;  // a signal is no failed copy
    if (n < 0 || !kit::FileManager::writeAll(out, std::string_view(buffer, static_cast<size_t>(n)))) {
      result = errno ? errno : EIO;
      break;
    }
  }
  if (result == 0 && ::fsync(out) != 0) result = errno;
  ::close(in);
  if (::close(out) != 0 && result == 0) result = errno;
  if (result != 0) {
    ::unlink(target.c_str());
    return result;
  }
  *copy = target;
  return 0;
}

bool VeskDownloadFiles::isHiddenCopyName(std::string_view name) {
  const size_t tail = 1 + kUniqueChars.size() + kCopySuffix.size();
  if (name.size() < 2 + tail || name.size() > 1 + kCopyNameMax + tail || name.front() != '.' ||
      !name.ends_with(kCopySuffix)) {
    return false;
  }
  const std::string_view unique = name.substr(name.size() - tail, 1 + kUniqueChars.size());
  if (unique.front() != '.') return false;
  for (const char c : unique.substr(1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void VeskDownloadFiles::removeLeftCopies(const std::string& folder, const std::set<std::string>& keep) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  const int fd = ::dirfd(dir.get());
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (!isHiddenCopyName(name) || keep.count(name)) continue;
    // The item itself, never what a link points to; someone else's file is not ours to remove.
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(fd, name.c_str(), 0);
  }
}

int VeskDownloadFiles::moveWithoutReplacing(const std::string& from, const std::string& to) {
  const int error = renameWithoutReplacing(from, to);
  if (error != EXDEV) return error;
  // Another file system: a whole copy beside the target first, so the name never holds part of one.
  const size_t slash = to.rfind('/');
  std::string copy;
  if (const int e = copyBeside(from, slash == std::string::npos ? std::string(".") : to.substr(0, slash), &copy)) {
    return e;
  }
  if (const int e = renameWithoutReplacing(copy, to)) {
    ::unlink(copy.c_str());
    return e;
  }
  ::unlink(from.c_str());
  return 0;
}

}  // namespace tolva
