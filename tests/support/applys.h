// applys.txt as a program that reads the applications would read it: a run
// of whole 18-line blocks, each the rule, the eight labels with their
// answers and the closing line that names the handle again. Used to check
// that whatever went wrong while a node wrote, the file holds whole blocks
// only, and every block its writer called saved.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace testsupport {

struct ApplysBlock {
    std::string answers[8];  // Handle, Nombre, Tel, Board, Grupos, Oficio, Razones, Otros
    const std::string& handle() const { return answers[0]; }
};

struct ApplysFile {
    std::vector<ApplysBlock> blocks;
    // Empty when the text after `before` is whole blocks to its end; else
    // what is wrong and where.
    std::string fault;
};

// Reads `text`, which must begin with `before` (what the file held before
// the blocks under test: any text).
ApplysFile ParseApplys(const std::string& text, const std::string& before = "");

// The block of these answers as the door writes it.
std::string ApplysBlockText(const std::vector<std::string>& answers);

// "" when `text` is `before` and whole blocks only, each block's handle at
// most once, and every handle of `saved` among them; else what is wrong.
std::string CheckWholeBlocks(const std::string& text, const std::string& before, const std::vector<std::string>& saved);

}  // namespace testsupport
