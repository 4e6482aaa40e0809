// `synth srs`: being built; refuses until it is.
#include "tools/cli/commands.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

int synth_srs_command(const std::vector<std::string>&) {
  throw tool_error("synth srs is not built yet");
}

}  // namespace ondrel::tools
