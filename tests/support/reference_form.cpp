#include "tests/support/reference_form.h"

#include "tests/support/session.h"

namespace testsupport {

std::pair<int, std::string> WriteRecordsWith(const std::string& dir, const std::string& node,
                                             const std::vector<std::string>& settings) {
    std::vector<std::string> argv = {BuildDir() + "/applydoor-records", "write", dir, node};
    argv.insert(argv.end(), settings.begin(), settings.end());
    RunCommand({"mkdir", "-p", dir});
    return RunCommand(argv);
}

}  // namespace testsupport
