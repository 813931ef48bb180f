#pragma once
// The file steps of the download manager that must not follow or replace what someone else put
// in their way: the private folder of partial files, partial files made exclusively, and moves
// that never replace an existing file.

#include <set>
#include <string>
#include <string_view>

namespace tolva {

class VeskDownloadFiles {
 public:
  // Makes the folder (and its parents) when missing and keeps it 0700; false when the path is
  // not a folder of ours.
  static bool makePrivateFolder(const std::string& folder);
  static bool isSymbolicLink(const std::string& path);
  // A new empty 0600 file; false when anything (a file, a link) is already there.
  static bool createExclusive(const std::string& path);
  // A partial file a resume may append to: a regular file, or nothing (then made anew). A link
  // in its place is removed, never followed.
  static bool prepareForResume(const std::string& path);
  // Moves a file to a name nothing uses, also across file systems: 0, EEXIST when the target is
  // taken, or another errno value.
  static int moveWithoutReplacing(const std::string& from, const std::string& to);
  // Renames a file to a name nothing uses on the same file system: 0, EEXIST when the target is
  // taken, EXDEV when it lies on another file system, or another errno value.
  static int renameWithoutReplacing(const std::string& from, const std::string& to);
  // Copies a regular file into a hidden file of its own in `folder` and flushes it to disk, so
  // that a rename can then put a whole file under its real name: 0 with the copy's path, or an
  // errno value (nothing is left behind then). Each copy has a hidden name of its own.
  static int copyBeside(const std::string& from, const std::string& folder, std::string* copy);
  // Whether a name is one copyBeside gives its copies: "." NAME "." six letters or digits ".tolva-part".
  static bool isHiddenCopyName(std::string_view name);
  // Removes from `folder` the hidden copies a run killed mid-copy left: regular files of ours
  // named as copyBeside names them, links never followed, names in `keep` kept. Only for a moment
  // when no copy into the folder can be under way.
  static void removeLeftCopies(const std::string& folder, const std::set<std::string>& keep);
};

}  // namespace tolva
