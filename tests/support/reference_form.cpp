#include "tests/support/reference_form.h"

#include "tests/support/session.h"

namespace testsupport {

std::string ReferenceBlock() {
    const char* const labels[8] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
    std::string b = std::string(55, '-') + "\r\n";
    for (int i = 0; i < 8; ++i) b += std::string(labels[i]) + "\r\n" + kAnswers[i] + "\r\n";
    return b + "- End Of Apply Of: " + kAnswers[0] + " -\r\n";
}

std::pair<int, std::string> WriteRecordsWith(const std::string& dir, const std::string& node,
                                             const std::vector<std::string>& settings) {
    std::vector<std::string> argv = {BuildDir() + "/applydoor-records", "write", dir, node};
    argv.insert(argv.end(), settings.begin(), settings.end());
    RunCommand({"mkdir", "-p", dir});
    return RunCommand(argv);
}

}  // namespace testsupport
