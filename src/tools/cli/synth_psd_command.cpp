// `synth psd`: being built; refuses until it is.
#include "tools/cli/commands.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

int synth_psd_command(const std::vector<std::string>&) {
  throw tool_error("synth psd is not built yet");
}

}  // namespace ondrel::tools
