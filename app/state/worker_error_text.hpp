#pragma once
// The short text a worker failure shows in its toast. Known causes (the
// local AI runtime, a missing model, cancellation, a recording past the
// length bound) get their sentence in English or Chinese; anything else
// shows the first line of the message.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

inline constexpr std::size_t kWorkerErrorTextLimit = 128;  // code points

// Also prints "[marrowline] worker error: {message}" on standard error.
std::string worker_error_text(std::string_view message, service::AppLocale locale);

}  // namespace mln::app
