/*
 * Keeps a small text file of names and step numbers, read into a map and written back whole.
 * RecordTotpStep and ForgetTotpStep each pass a small edit to Change, which locks the folder,
 * loads the file, applies the edit and writes the result. Names are lowered on reading and on
 * every edit, so that one sysop has one entry.
 */
#include "auth/totp_steps.h"

#include <charconv>
#include <functional>

#include "codec/text.h"
#include "store/bounded_file.h"

namespace frundak::console::auth {
namespace {

constexpr std::size_t kMaxStepsFile = std::size_t{1} << 20;

std::string Format(const TotpSteps& steps) {
    std::string text;
    for (const auto& [name, step] : steps) text += name + " " + std::to_string(step) + "\n";
    return text;
}

std::string Change(const std::string& path, const std::function<bool(TotpSteps&)>& change,
                   std::optional<FileOwner> owner) {
    const std::size_t slash = path.rfind('/');
    // "data/totp-steps" locks "data", "/totp-steps" locks "/", and a bare name locks ".". The lock
    // is held until the return, so no other holder can change the file between the load and the
    // write.
    FolderLock lock(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash));
    if (!lock.Error().empty()) return lock.Error();
    TotpStepsRead read = LoadTotpSteps(path);
    // A file that cannot be read whole is left as it is, since writing back the empty map would
    // lose every step.
    if (!read.error.empty()) return read.error;
    // The edit returns false when it changed nothing; the file is then not written, and that is no
    // error.
    if (!change(read.steps)) return {};
    return ReplacePrivateFile(path, Format(read.steps), 0600, owner);
}

}  // namespace

std::string TotpStepsPath(const std::string& dataFolder) { return dataFolder + "/" + kTotpStepsFile; }

TotpStepsRead ParseTotpSteps(std::string_view text, const std::string& fileName) {
    TotpStepsRead read;
    int number = 0;
    for (std::string_view line : TextLines(text, LineEnds::LineFeed)) {
        ++number;
        line = TrimBlanks(line);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        int64_t step = 0;
        const char* first = space == std::string_view::npos ? nullptr : line.data() + space + 1;
        const char* last = line.data() + line.size();
        // The number must run to the line's end: "ann 12x" and "ann  12" with two spaces are both
        // refused.
        if (first == nullptr || std::from_chars(first, last, step).ptr != last || first == last) {
            read.error = fileName + " line " + std::to_string(number) + ": expected NAME STEP";
            read.steps.clear();
            return read;
        }
        read.steps[Lower(line.substr(0, space))] = step;
    }
    return read;
}

TotpStepsRead LoadTotpSteps(const std::string& path) {
    const PrivateRead file = ReadPrivateFile(path, Privacy::Unwritable, kMaxStepsFile);
    if (file.status == PrivateRead::Status::Refused) return TotpStepsRead{{}, file.error};
    return ParseTotpSteps(file.text, path);
}

std::string RecordTotpStep(const std::string& path, std::string_view name, int64_t step,
                           std::optional<FileOwner> owner) {
    return Change(
        path,
        [&](TotpSteps& steps) {
            auto [it, added] = steps.emplace(Lower(name), step);
            // With 100 kept, 99 and 100 change nothing and 101 replaces it, so a late writer
            // cannot move the step back.
            if (!added && it->second >= step) return false;
            it->second = step;
            return true;
        },
        owner);
}

std::string ForgetTotpStep(const std::string& path, std::string_view name, std::optional<FileOwner> owner) {
    return Change(
        path, [&](TotpSteps& steps) { return steps.erase(Lower(name)) > 0; }, owner);
}

}  // namespace frundak::console::auth
