/*
 * Gives a test a folder of its own to put files with exact modes in, reads back what is there, and
 * runs code in a child process. The constructor makes the folder and keeps its path, Write builds
 * on that path, and the destructor removes the whole tree. The free functions share no state with
 * the folder and take plain paths.
 */
#include "scratch_folder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace frundak::console::auth::testing {

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, so the string must be writable and holds the real
    // name afterwards. An empty TMPDIR counts as unset.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/frundak-auth-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::string ScratchFolder::Write(const std::string& name, std::string_view text, mode_t mode) const {
    const std::string file = path + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the text is written before the
    // mode changes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // chmod ignores the umask, unlike the mode a file is created with.
    chmod(file.c_str(), mode);
    return file;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

int InChild(void (*piece)(const std::string&), const std::string& argument) {
    const pid_t child = fork();
    if (child == 0) {
        piece(argument);
        _exit(0);
    }
    int status = 0;
    // waitpid can be interrupted by a signal and is then called again.
    while (waitpid(child, &status, 0) < 0) {
    }
    // A child killed by a signal gives 128 plus its number, so signal 9 becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace frundak::console::auth::testing
