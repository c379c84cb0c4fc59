/*
 * Copies the `argc` arguments byte for byte, without any conversion.
 */
#include "platform/process_arguments.h"

namespace flipledger::platform {

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace flipledger::platform
