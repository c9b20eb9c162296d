// Fuzz target of the document reader: project JSON to the editor's session
// and back to JSON, which must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/domain/project_document.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/bundle_open.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = mln::infra::parse_project_json(text);
  if (!document) return 0;
  const auto session = mln::domain::session_from_project_document(std::move(*document));
  const auto json = mln::domain::project_document_to_json(mln::domain::session_to_project_document(session));
  if (!mln::infra::parse_project_json(json)) std::abort();
  return 0;
}
