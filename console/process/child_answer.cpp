/*
 * Runs a callback in a forked child and brings the strings it returns back through a pipe. The
 * child packs them into one block of length-prefixed fields, writes it and exits; the parent reads
 * until the pipe ends, reaps the child and unpacks the block. A block that was cut short does not
 * decode, so a child that stops halfway gives nullopt, not a shorter list.
 */
#include "process/child_answer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace frundak::console {

namespace {

// write may take only part of the data, so pointer and size move on by what it took; a call
// interrupted by a signal is made again.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Each field as its length (8 bytes) and its bytes; the count first.
std::string Encode(const std::vector<std::string>& fields) {
    std::string out;
    const auto number = [&out](uint64_t value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // {"ab", ""} becomes 26 bytes: the count 2, the size 2, the two letters, the size 0, with 8
    // bytes for each number. The host's byte order will do, since the reader is the same program
    // on the same machine.
    number(fields.size());
    for (const std::string& field : fields) {
        number(field.size());
        out += field;
    }
    return out;
}

std::optional<std::vector<std::string>> Decode(const std::string& in) {
    std::size_t at = 0;
    const auto number = [&](uint64_t& value) {
        // `at` never passes in.size(), so this subtraction cannot wrap; the same holds for the
        // field sizes below.
        if (in.size() - at < sizeof value) return false;
        std::memcpy(&value, in.data() + at, sizeof value);
        at += sizeof value;
        return true;
    };
    uint64_t count = 0;
    if (!number(count)) return std::nullopt;
    std::vector<std::string> fields;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        if (!number(size) || in.size() - at < size) return std::nullopt;
        fields.emplace_back(in, at, size);
        at += size;
    }
    // Bytes left after the last field mean the block is not what Encode wrote.
    if (at != in.size()) return std::nullopt;
    return fields;
}

}  // namespace

std::optional<std::vector<std::string>> AnswerFromChild(
    const std::function<std::vector<std::string>()>& work) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(ends[0]);
        int code = 1;
        try {
            const std::string answer = Encode(work());
            code = WriteAll(ends[1], answer.data(), answer.size()) ? 0 : 1;
        } catch (...) {
        }
        _exit(code);  // nothing of the parent's is flushed or destroyed twice
    }
    // While the parent holds a write end too, read never reports the end of the pipe. The reading
    // also has to come before waitpid: a child whose answer overfills the pipe blocks in write
    // until someone drains it.
    close(ends[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    pid_t waited = -1;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A whole answer is written only by a child that did its work; a reaper of its own may have taken
    // the status already.
    if (waited == pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return std::nullopt;
    return Decode(answer);
}

}  // namespace frundak::console
