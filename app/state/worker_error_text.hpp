#pragma once
// The short text a worker failure shows in its toast. Failures the worker
// classifies (a cancelled operation, a recording refused for the bound or
// for holding no audio) are worded here in the active language from their
// values; known causes named in the text (the local AI runtime, a missing
// model) get their sentence in English or Chinese; anything else shows the
// first line of the message.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

inline constexpr std::size_t kWorkerErrorTextLimit = 128;  // code points

// Both print "[marrowline] worker error: {message}" on standard error.
std::string worker_error_text(const service::events::Failed& failure, service::AppLocale locale);
// A failure known only by its text.
std::string worker_error_text(std::string_view message, service::AppLocale locale);

// A refusal in the active language.
std::string decode_refusal_text(const infra::DecodeRefusal& refusal, service::AppLocale locale);

}  // namespace mln::app
