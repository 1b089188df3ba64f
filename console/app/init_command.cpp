#include "app/init_command.h"

#include <algorithm>
#include <filesystem>

#include "app/command_frame.h"
#include "app/options.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

// The sample's files, as paths inside it, in a stable order.
std::vector<fs::path> SampleFiles(const fs::path& sample, std::error_code& error) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(sample, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path().lexically_relative(sample));
    }
    std::sort(files.begin(), files.end());
    return files;
}

int Refuse(std::ostream& err, const std::string& text) {
    err << "frundak-host init: " << text << "\n";
    return 1;
}

}  // namespace

int RunInitCommand(const std::string& sampleFolder, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
    const auto words = [&]() -> std::optional<std::string> {
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return "";
        return std::nullopt;
    };
    return RunInFrame({kInitUsage, "frundak-host init: "}, args, out, err, words, [&] {
        if (sampleFolder.empty())
            return Refuse(err, "the sample configuration shipped with the program is missing");
        const fs::path target = args[0];
        std::error_code error;
        const std::vector<fs::path> files = SampleFiles(sampleFolder, error);
        if (error || files.empty()) return Refuse(err, sampleFolder + ": the sample cannot be read");
        std::string existing;
        for (const fs::path& file : files) {
            if (!fs::exists(fs::symlink_status(target / file, error))) continue;
            existing += ' ';  // (appended in two steps: gcc 12 at -O3 warns wrongly of " " + string)
            existing += (target / file).string();
        }
        if (!existing.empty())
            return Refuse(err, "these files exist already, nothing was written:" + existing);
        for (const fs::path& file : files) {
            fs::create_directories((target / file).parent_path(), error);
            if (error || !fs::copy_file(fs::path(sampleFolder) / file, target / file, error))
                return Refuse(err,
                              (target / file).string() + ": cannot be written (" + error.message() + ")");
        }
        out << "Wrote " << files.size() << " files to " << target.string()
            << ": edit frundak.ini there and start "
            << "the node with --config " << target.string() << "\n";
        return 0;
    });
}

}  // namespace frundak::console
