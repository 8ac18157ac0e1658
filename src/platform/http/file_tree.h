// A file built into the program, and a read-only tree of such files seen from one of its
// directories. Immutable; safe to read from any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::http {

struct EmbeddedFile {
  std::string_view name;  // e.g. "static/pen.js"
  std::string_view data;
};

// Directories are implied by the files' names: "static/pen.js" makes the directory "static". The
// bytes are not copied: the files must outlive the tree.
class FileTree {
 public:
  // What a name leads to: a file with its bytes, or a directory.
  struct Node {
    bool directory;
    std::string_view data;  // a file's bytes; empty for a directory
  };
  // One entry of a directory: its name (without "/") and whether it is a directory.
  struct Entry {
    std::string_view name;
    bool directory;
  };

  // The tree of `files`, seen from its root.
  explicit FileTree(std::span<const EmbeddedFile> files);

  // The tree seen from its directory `dir` (slash-separated, no leading or trailing "/"); an error
  // when there is no such directory.
  std::expected<FileTree, platform::Error> Sub(std::string_view dir) const;

  // Looks up `name`, a clean slash-separated path relative to this tree's root without leading or
  // trailing "/" ("" is the root itself); nothing when no file or directory has that name.
  std::optional<Node> Find(std::string_view name) const;

  // The entries of the directory `dir` (named as for Find), ordered by the bytes of their names.
  std::vector<Entry> List(std::string_view dir) const;

 private:
  FileTree(std::shared_ptr<const std::vector<EmbeddedFile>> files, std::string root);

  // The full name of `name`, and the full name prefix of the entries of the directory `name`.
  std::string FullName(std::string_view name) const;
  std::string DirectoryPrefix(std::string_view name) const;
  // The first file whose full name is not less than `key`.
  std::vector<EmbeddedFile>::const_iterator LowerBound(std::string_view key) const;

  std::shared_ptr<const std::vector<EmbeddedFile>> files_;  // ordered by name
  std::string root_;  // full-name prefix of this tree's files: "" or a directory's name and "/"
};

}  // namespace platform::http
