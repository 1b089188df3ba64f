// `frundak-host init DIR`: a starter configuration folder, copied from the shipped sample, for the sysop
// to edit. It never overwrites: when any of the files is there already, nothing is written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace frundak::console {

// Copies the regular files of sampleFolder (an empty name: there is no sample) into the one folder
// named in args. Returns the exit code.
int RunInitCommand(const std::string& sampleFolder, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err);

}  // namespace frundak::console
