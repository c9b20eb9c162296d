#pragma once
// Advisory whole-file locks on a lock file beside the data they guard.
// flock, not fcntl: flock locks belong to the open file, so they also keep
// apart threads of one process that each open the lock file anew. Every
// descriptor is close-on-exec: a lock inherited by a spawned program (the
// desktop opener) would outlive the work it guards.

#include <filesystem>
#include <system_error>

#include "core/base/file_descriptor.hpp"
#include "core/base/result.hpp"

namespace mln::update {

enum class LockWait : bool { No, Yes };

// Opens `path` for reading and writing, creating it (0666 before the umask)
// and never truncating it.
Result<FileDescriptor, std::error_code> open_lock_file(const std::filesystem::path& path);

// Takes the exclusive lock on an open file; it goes with the descriptor.
// Without waiting, a held lock fails with EWOULDBLOCK.
std::error_code lock_open_file(int fd, LockWait wait);

// The system's text of an error code ("No such file or directory").
std::string system_text(const std::error_code& code);

}  // namespace mln::update
