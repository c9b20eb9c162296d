#pragma once
// Proving the separation model on disk is the expected one before loading it.
//
// The file is streamed through SHA-256 and compared with the expected
// digest (letter case ignored). A match is remembered for the life of the
// process under (canonical path, size, modification time, digest), so an
// unchanged model is hashed once however many songs are separated.
//
// A packed model (magic "TPAK") is judged by the digest in its header: that
// is the digest of the model it unpacks to, and loading refuses a container
// whose payload does not match it, while the container's own bytes never
// match a model digest.

#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"
#include "core/demix/separation_error.hpp"
#include "core/demix/separation_progress.hpp"

namespace mln::demix {

// Reports stage 2 at 0.22, then at 0.28 on success. Errors: Inference "model
// file does not exist: {}" and "model checksum mismatch: {}" (the path), Io,
// Cancelled (polled before every 64 KiB read and at the end of the file).
Result<void, SeparationError> verify_model_file(const std::filesystem::path& model_path,
                                                std::string_view expected_sha256,
                                                const SeparationContext& context);

}  // namespace mln::demix
