/*
 * Joins a relative path to a tree root fixed at compile time and keeps each distinct result once
 * in a shared set, so callers get a pointer they must not free.
 */
#include "platform/testing/TestPaths.h"

#include <mutex>
#include <set>
#include <string>

#ifndef VELKOR_TREE_SOURCE_DIR
#error VELKOR_TREE_SOURCE_DIR and VELKOR_TREE_BINARY_DIR name the two trees
#endif

namespace velkor::testing {
namespace {

const char* Joined(const char* Root, const char* Relative) {
  static std::mutex lock;
  static std::set<std::string> texts;  // nodes never move: their c_str() stays valid
  std::string path(Root);
  // Null, "" and "." give the bare root; with root "/src", "a/b" gives "/src/a/b".
  if (Relative && *Relative && std::string(Relative) != ".") path += std::string("/") + Relative;
  std::lock_guard<std::mutex> guard(lock);
  // A path asked for again inserts nothing and yields the earlier pointer.
  return texts.insert(std::move(path)).first->c_str();
}

}  // namespace

const char* SourcePath(const char* Relative) {
  return Joined(VELKOR_TREE_SOURCE_DIR, Relative);
}

const char* BuildPath(const char* Relative) {
  return Joined(VELKOR_TREE_BINARY_DIR, Relative);
}

}  // namespace velkor::testing
