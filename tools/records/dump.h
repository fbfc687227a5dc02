// dump DIR NODE: both records of a node, every field by name.
#pragma once

namespace records {

int Dump(int argc, char** argv);

}  // namespace records
