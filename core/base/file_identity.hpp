#pragma once
// A file or folder by device and inode: the same one under every name a
// link gives it.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace mln {

struct FileIdentity {
  dev_t device{};
  ino_t inode{};

  static FileIdentity of(const struct stat& st) noexcept { return {st.st_dev, st.st_ino}; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.device) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.inode));
  }
};

}  // namespace mln
