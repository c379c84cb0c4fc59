/*
 * Completes a chosen file name that lacks an extension.
 */
#include "platform/dialogs.h"

namespace flipledger::platform {

std::filesystem::path with_default_extension(std::filesystem::path chosen,
                                             const std::optional<std::string>& extension) {
  // With "csv", "report" becomes "report.csv" and "report.txt" stays; a path without a file name
  // is left alone.
  if (extension && !extension->empty() && chosen.has_filename() &&
      chosen.filename().extension().empty())
    chosen += "." + *extension;
  return chosen;
}

}  // namespace flipledger::platform
