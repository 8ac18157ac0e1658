/*
 * Keeps one shared vector of files sorted by full name and views it through a name prefix,
 * `root_`. Lookups binary-search that vector: a name is a file when some file's full name matches
 * it, and a directory when some file's full name starts with it and "/". Sub-trees share the
 * vector and differ only in `root_`.
 */
#include "platform/http/file_tree.h"

#include <algorithm>

namespace platform::http {

FileTree::FileTree(std::span<const EmbeddedFile> files) {
  auto sorted = std::make_shared<std::vector<EmbeddedFile>>(files.begin(), files.end());
  // Find, List and LowerBound binary-search this order, so it must be set before any lookup.
  std::ranges::sort(*sorted, {}, &EmbeddedFile::name);
  files_ = std::move(sorted);
}

FileTree::FileTree(std::shared_ptr<const std::vector<EmbeddedFile>> files, std::string root)
    : files_(std::move(files)), root_(std::move(root)) {}

std::expected<FileTree, platform::Error> FileTree::Sub(std::string_view dir) const {
  const auto node = Find(dir);
  if (!node || !node->directory) {
    return std::unexpected(platform::Error{"sub-tree " + std::string(dir) + ": no such directory"});
  }
  return FileTree(files_, DirectoryPrefix(dir));
}

std::optional<FileTree::Node> FileTree::Find(std::string_view name) const {
  // The root counts as a directory even when the tree holds no files.
  if (name.empty()) return Node{true, {}};
  const std::string full = FullName(name);
  auto it = LowerBound(full);
  if (it != files_->end() && it->name == full) return Node{false, it->data};
  const std::string prefix = full + "/";
  it = LowerBound(prefix);
  // For example, "static" finds no file, but the prefix "static/" leads to "static/pen.js", so it
  // is a directory.
  if (it != files_->end() && it->name.starts_with(prefix)) return Node{true, {}};
  return std::nullopt;
}

std::vector<FileTree::Entry> FileTree::List(std::string_view dir) const {
  const std::string prefix = DirectoryPrefix(dir);
  std::vector<Entry> entries;
  // Files under one subdirectory sit next to each other in name order, so one entry stands for
  // a run of them.
  for (auto it = LowerBound(prefix); it != files_->end() && it->name.starts_with(prefix); ++it) {
    const std::string_view rest = it->name.substr(prefix.size());
    const size_t slash = rest.find('/');
    const Entry entry{rest.substr(0, slash), slash != std::string_view::npos};
    if (entries.empty() || entries.back().name != entry.name) entries.push_back(entry);
  }
  // Full-name order puts "a/x" after "a-b", since '-' sorts below '/', so the entry "a" must be
  // moved ahead of "a-b".
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

std::string FileTree::FullName(std::string_view name) const { return root_ + std::string(name); }

std::string FileTree::DirectoryPrefix(std::string_view name) const {
  return name.empty() ? root_ : FullName(name) + "/";
}

std::vector<EmbeddedFile>::const_iterator FileTree::LowerBound(std::string_view key) const {
  return std::ranges::lower_bound(*files_, key, {}, &EmbeddedFile::name);
}

}  // namespace platform::http
