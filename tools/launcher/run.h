// The launcher's run command (applydoor-run, applydoor-records run) and the
// data files its configuration names.
#pragma once

#include <string>

namespace records {

int Run(int argc, char** argv);

// The launcher's configuration file when neither -c nor APPLY_RUN_CONFIG
// names one.
const char* DefaultRunConfig();

// The launcher's applys.txt and run log (empty: none to read, syslog or
// off) from its configuration: `configOption` (-c), else APPLY_RUN_CONFIG,
// else DefaultRunConfig(). Complains and returns false when it is unusable.
bool LauncherDataFiles(const std::string& configOption, std::string& applys, std::string& log);

}  // namespace records
