// `synth KIND`: time histories made to meet a requirement.  Each kind is its
// own command (its options, its help); this file only picks it.
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr const char* synth_help =
    "usage: ondrel-tools synth KIND REQUIREMENT -o HISTORY [OPTIONS]\n"
    "\n"
    "A time history made to meet a requirement:\n"
    "  psd PROFILE    stationary random vibration whose PSD is the profile,\n"
    "                 Gaussian or of a kurtosis up to 8\n"
    "  srs REQUIREMENT  a shock whose SRS meets the requirement\n"
    "\n"
    "ondrel-tools synth KIND --help tells more.\n";

struct synth_kind {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

constexpr synth_kind kinds[] = {
    {"psd", synth_psd_command},
    {"srs", synth_srs_command},
};

}  // namespace

int synth_command(const std::vector<std::string>& args) {
  if (args.empty()) throw tool_error("which kind? psd or srs (see ondrel-tools synth --help)");
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(synth_help, stdout);
    return 0;
  }
  for (const synth_kind& k : kinds)
    if (args[0] == k.name) return k.run({args.begin() + 1, args.end()});
  throw tool_error("unknown kind '" + args[0] + "': psd or srs (see ondrel-tools synth --help)");
}

}  // namespace ondrel::tools
