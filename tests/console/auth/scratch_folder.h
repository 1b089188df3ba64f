// A fresh folder under TMPDIR for one test, removed with everything in it at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace frundak::console::auth::testing {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path; }
    // Writes the file (made with the mode whatever the umask) and returns its path.
    std::string Write(const std::string& name, std::string_view text, mode_t mode = 0600) const;

private:
    std::string path;
};

std::string ReadAll(const std::string& path);
mode_t ModeOf(const std::string& path);  // the permission bits

// Runs the piece in a child process and returns its exit code (for what must not touch the test's own
// process: resource limits, a second writer at once).
int InChild(void (*piece)(const std::string&), const std::string& argument);

}  // namespace frundak::console::auth::testing
