#include "node/plugin_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "io/child_exit.h"
#include "io/loop.h"
#include "store/bounded_file.h"
#include "store/file_write.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLargestPlugin = 64 * 1024 * 1024;
// How long the attach check waits for a plug-in that neither attaches nor fails (it hangs as it loads).
constexpr std::chrono::seconds kAttachPatience{10};

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#else
constexpr int kMachine = -1;  // not checked: the loader says what it finds
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// True when count entries of size bytes from offset lie inside the file, without overflow.
bool Inside(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    if (offset > fileSize) return false;
    return count == 0 || size <= (fileSize - offset) / count;
}

template <typename T>
T At(std::string_view image, uint64_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

std::string CutShort(const char* what, uint64_t end, std::size_t fileSize) {
    return std::string("cut short: ") + what + " reach byte " + std::to_string(end) + " of a file of " +
           std::to_string(fileSize);
}

std::string HeaderFault(const ElfW(Ehdr) & header) {
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "invalid ELF header: no ELF magic";
    if (header.e_ident[EI_CLASS] != kClass) return "invalid ELF header: another word size";
    if (header.e_ident[EI_DATA] != kByteOrder) return "invalid ELF header: another byte order";
    if (kMachine >= 0 && header.e_machine != kMachine) {
        return "built for another machine (ELF machine " + std::to_string(header.e_machine) + ")";
    }
    if (header.e_type != ET_DYN) return "no shared object (ELF type " + std::to_string(header.e_type) + ")";
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)))
        return "invalid ELF header: no valid program headers";
    if (header.e_shnum != 0 && header.e_shentsize != sizeof(ElfW(Shdr)))
        return "invalid ELF header: no valid section headers";
    return {};
}

std::string SegmentFault(std::string_view image, const ElfW(Ehdr) & header) {
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = At<ElfW(Phdr)>(image, header.e_phoff + i * sizeof(ElfW(Phdr)));
        if (!Inside(segment.p_offset, 1, segment.p_filesz, image.size())) {
            return CutShort("its segments", segment.p_offset + segment.p_filesz, image.size());
        }
    }
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = At<ElfW(Shdr)>(image, header.e_shoff + i * sizeof(ElfW(Shdr)));
        if (section.sh_type != SHT_NOBITS && !Inside(section.sh_offset, 1, section.sh_size, image.size())) {
            return CutShort("its sections", section.sh_offset + section.sh_size, image.size());
        }
    }
    return {};
}

// The checked bytes in an anonymous memory file; -1 when none can be made (the file is loaded then).
int PrivateCopy(std::string_view image) {
    const int fd = memfd_create("frundak-plugin", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!WriteFully(fd, image)) {
        close(fd);
        return -1;
    }
    return fd;
}

constexpr char kAnswered = '\n';  // ends the attach check's answer

void NoKeys() {}
void NoKey(uint8_t, uint8_t) {}
void NoSpin(uint64_t) {}

}  // namespace

std::string SharedObjectFault(std::string_view image) {
    if (image.size() < sizeof(ElfW(Ehdr))) return "invalid ELF header: the file is too short";
    const auto header = At<ElfW(Ehdr)>(image, 0);
    if (std::string fault = HeaderFault(header); !fault.empty()) return fault;
    if (!Inside(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), image.size())) {
        return CutShort("its program headers", header.e_phoff + header.e_phnum * sizeof(ElfW(Phdr)),
                        image.size());
    }
    if (!Inside(header.e_shoff, header.e_shnum, sizeof(ElfW(Shdr)), image.size())) {
        return CutShort("its section headers", header.e_shoff + header.e_shnum * sizeof(ElfW(Shdr)),
                        image.size());
    }
    return SegmentFault(image, header);
}

PluginFile::~PluginFile() { Close(); }

void PluginFile::Close() {
    if (handle != nullptr) dlclose(handle);
    if (copyFd >= 0) close(copyFd);
    handle = nullptr;
    copyFd = -1;
}

PluginFile::PluginFile(PluginFile&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      copyFd(std::exchange(other.copyFd, -1)),
      attach(other.attach),
      main(other.main),
      name(std::move(other.name)) {}

PluginFile& PluginFile::operator=(PluginFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, nullptr);
        copyFd = std::exchange(other.copyFd, -1);
        attach = other.attach;
        main = other.main;
        name = std::move(other.name);
    }
    return *this;
}

bool PluginFile::Open(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code fsError;
    if (!fs::exists(path, fsError)) {
        *error = path + ": no such plug-in file (--plugin names another)";
        return false;
    }
    if (!fs::is_regular_file(path, fsError)) {
        *error = path + ": is no file";
        return false;
    }
    // A file cut short would be mapped all the same, and the first page past its end brings the host down
    // with SIGBUS: the headers are checked against the file before dlopen sees it.
    const BoundedFile image = ReadBoundedFile(path, kLargestPlugin, OverBound::Refuse);
    if (image.status != BoundedFile::Status::Read) {
        *error = image.error.empty() ? path + ": cannot be read" : image.error;
        return false;
    }
    if (std::string fault = SharedObjectFault(image.bytes); !fault.empty()) {
        *error = path + ": cannot be loaded as a plug-in (" + fault + ")";
        return false;
    }
    // The copy holds exactly the bytes checked above, and a file replaced in place later cannot pull
    // the pages from under a running call. Without one (no memfd), the file itself is loaded; dlopen
    // looks a name without a slash up in the library path, and the node means the file.
    const int copy = PrivateCopy(image.bytes);
    const std::string openPath = copy >= 0 ? "/proc/self/fd/" + std::to_string(copy)
                                 : path.find('/') == std::string::npos ? "./" + path
                                                                       : path;
    void* opened = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
        const char* why = dlerror();
        if (copy >= 0) close(copy);
        *error = path + ": cannot be loaded as a plug-in (" + (why != nullptr ? why : "unknown reason") + ")";
        return false;
    }
    auto attachFn = reinterpret_cast<PluginAttachFn>(dlsym(opened, "PluginAttach"));
    auto mainFn = reinterpret_cast<PluginMainFn>(dlsym(opened, "PluginMain"));
    if (attachFn == nullptr || mainFn == nullptr) {
        *error = path + ": is no Frundak plug-in (it does not export " +
                 (attachFn == nullptr ? "PluginAttach" : "PluginMain") + ")";
        dlclose(opened);
        if (copy >= 0) close(copy);
        return false;
    }
    Close();
    handle = opened;
    copyFd = copy;
    attach = attachFn;
    main = mainFn;
    name = fs::path(path).stem().string();
    return true;
}

std::string PluginAttachFault(const std::string& path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return {};  // nothing is known: each node says it again
    }
    if (pid == 0) {
        close(report[0]);
        std::string why;
        PluginFile plugin;
        if (plugin.Open(path, &why)) {
            static const HostTables kNone{};
            static const PcPlatform kPc{NoKeys, NoKey, NoSpin};
            if (plugin.Attach(&kNone, &kPc) != 0) why = path + ": the plug-in refused to attach";
        }
        // The answer ends with a mark: a child that dies without it crashed, however it died (a
        // sanitizer turns the crash into an exit).
        why += kAnswered;
        (void)!write(report[1], why.data(), why.size());
        _exit(0);
    }
    close(report[1]);
    std::string why;
    char buffer[512];
    const auto giveUp = std::chrono::steady_clock::now() + kAttachPatience;
    bool hung = false;
    for (;;) {
        const auto left = giveUp - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero() || !io::WaitReady(report[0], POLLIN, left)) {
            if (std::chrono::steady_clock::now() < giveUp) continue;  // a signal: the wait goes on
            hung = true;
            break;
        }
        const ssize_t got = read(report[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        why.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    if (hung) kill(pid, SIGKILL);
    int status = 0;
    io::WaitChild(pid, &status);
    if (hung)
        return path + ": the plug-in did not attach within " + std::to_string(kAttachPatience.count()) +
               " seconds";
    if (WIFSIGNALED(status))
        return path + ": the plug-in crashed while it attached (signal " + std::to_string(WTERMSIG(status)) +
               ")";
    if (!why.ends_with(kAnswered)) {
        return path + ": the plug-in crashed while it attached (exit code " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
    why.resize(why.size() - 1);
    return why;
}

}  // namespace frundak::console
