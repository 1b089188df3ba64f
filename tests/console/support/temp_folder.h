// A test's files: a fresh folder of its own under the temporary folder ($TMPDIR, else /tmp), removed
// with everything in it at the end, and a file's bytes and mode read back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace frundak::e2e {

class TempFolder {
public:
    // The folder's name starts with the prefix, so that one a killed test left behind says whose it was.
    // Throws when no folder can be made.
    explicit TempFolder(std::string_view prefix = "frundak-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::string String() const { return path.string(); }
    // Writes a file below the folder (making the folders on its way) with the mode, whatever the umask;
    // returns its path.
    std::filesystem::path Write(const std::string& name, std::string_view bytes, mode_t mode = 0644) const;

private:
    std::filesystem::path path;
};

std::string ReadFile(const std::filesystem::path& path);  // the whole file; empty when it cannot be read
mode_t ModeOf(const std::filesystem::path& path);         // the permission bits; 0 when it is not there

}  // namespace frundak::e2e
