// The companion's subcommands.  Each takes the arguments after its name,
// writes its output file atomically, and returns the exit status (0); bad
// input and usage errors are thrown as tool_error (status 2).
#pragma once

#include <string>
#include <vector>

namespace ondrel::tools {

int transform_command(const std::vector<std::string>& args);
int inverse_command(const std::vector<std::string>& args);
int srs_command(const std::vector<std::string>& args);
// Random vibration (random_commands.cpp).
int psd_command(const std::vector<std::string>& args);
int vrs_command(const std::vector<std::string>& args);
int psd_response_command(const std::vector<std::string>& args);
// Histories made to meet a requirement: `synth psd` and `synth srs`
// (synth_command.cpp picks the kind).
int synth_command(const std::vector<std::string>& args);
int synth_psd_command(const std::vector<std::string>& args);
int synth_srs_command(const std::vector<std::string>& args);
// Classical pulses: `pulse` writes one, `equivalent-pulse` finds the one
// whose spectrum envelopes a given SRS.
int pulse_command(const std::vector<std::string>& args);
int equivalent_pulse_command(const std::vector<std::string>& args);
// Requirements: a profile from its breakpoints (profile_command.cpp), the
// GRMS of a band and octave bands of a table (bands_commands.cpp).
int profile_command(const std::vector<std::string>& args);
int grms_command(const std::vector<std::string>& args);
int bands_command(const std::vector<std::string>& args);
// The envelope of several spectra, or their average (envelope_command.cpp).
int envelope_command(const std::vector<std::string>& args);
// A measured PSD or SRS against its requirement's tolerance (check_command.cpp):
// status 0 for PASS, 1 for FAIL.
int check_command(const std::vector<std::string>& args);
// Fatigue (fatigue_commands.cpp).
int rainflow_command(const std::vector<std::string>& args);
int fds_command(const std::vector<std::string>& args);
// Extremes and test tailoring: `ers` (ers_command.cpp).
int ers_command(const std::vector<std::string>& args);
// `tailor` (tailor_command.cpp).
int tailor_command(const std::vector<std::string>& args);

}  // namespace ondrel::tools
