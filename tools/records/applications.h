// list, show and export: the applications in applys.txt, for the sysop.
#pragma once

#include <string>

namespace records {

int Applications(const std::string& command, int argc, char** argv);

}  // namespace records
