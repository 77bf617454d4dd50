#pragma once
// The process-wide server version description: the version text of the
// greeting that this process read last (set by the reply reader), or the
// text that the request layer restored for the working server.
#include <optional>
#include <string>

namespace ServerVersion {

// The description, or nothing when none was read or restored.
const std::optional<std::string>& description();
void setDescription(std::string text);
// Back to "none read or restored" (a forked process that starts afresh).
void clearDescription();

}  // namespace ServerVersion
