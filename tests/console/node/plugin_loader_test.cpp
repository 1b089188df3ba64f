// The plug-in loader on the real plug-in file, a copy of it cut in half, and copies with bad headers.
#include "node/plugin_loader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <ostream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

std::string PluginImage() { return e2e::ReadFile(FRUNDAK_PLUGIN_PATH); }

class PluginFolder : public ::testing::Test {
protected:
    std::string Write(const std::string& name, std::string_view bytes) const {
        return folder.Write(name, bytes).string();
    }

    e2e::TempFolder folder{"frundak-loader"};
};

TEST_F(PluginFolder, LoadsTheRealPlugin) {
    EXPECT_EQ(SharedObjectFault(PluginImage()), "");
    PluginFile plugin;
    std::string error;
    EXPECT_TRUE(plugin.Open(Write("frundak.so", PluginImage()), &error)) << error;
    EXPECT_EQ(plugin.Name(), "frundak");
}

TEST_F(PluginFolder, RefusesAPluginCutInHalfBeforeMappingIt) {
    const std::string image = PluginImage();
    const std::string path = Write("frundak.so", std::string_view(image).substr(0, image.size() / 2));
    PluginFile plugin;
    std::string error;
    EXPECT_FALSE(plugin.Open(path, &error));
    EXPECT_EQ(error.rfind(path + ": cannot be loaded as a plug-in (cut short: ", 0), 0u) << error;
}

struct HeaderCase {
    const char* name;
    void (*spoil)(ElfW(Ehdr) &);
    const char* fault;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class BadHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BadHeader, IsRefusedWithItsFault) {
    std::string image = PluginImage();
    ElfW(Ehdr) header;
    std::memcpy(&header, image.data(), sizeof header);
    GetParam().spoil(header);
    std::memcpy(image.data(), &header, sizeof header);
    EXPECT_EQ(SharedObjectFault(image).rfind(GetParam().fault, 0), 0u) << SharedObjectFault(image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeader,
    ::testing::Values(
        HeaderCase{"Magic", [](ElfW(Ehdr) & h) { h.e_ident[1] = 'X'; }, "invalid ELF header: no ELF magic"},
        HeaderCase{"WordSize", [](ElfW(Ehdr) & h) { h.e_ident[EI_CLASS] ^= 3; },
                   "invalid ELF header: another word size"},
        HeaderCase{"Machine", [](ElfW(Ehdr) & h) { h.e_machine = EM_SPARC; }, "built for another machine"},
        HeaderCase{"Executable", [](ElfW(Ehdr) & h) { h.e_type = ET_EXEC; }, "no shared object (ELF type 2)"},
        HeaderCase{"ProgramHeadersPastTheEnd", [](ElfW(Ehdr) & h) { h.e_phoff = ~0ull - 8; },
                   "cut short: its program headers"},
        HeaderCase{"SectionHeadersPastTheEnd", [](ElfW(Ehdr) & h) { h.e_shnum = 0xFFFF; },
                   "cut short: its section headers"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SharedObjectFault, NamesAFileTooShortForAHeader) {
    EXPECT_EQ(SharedObjectFault("\x7f"
                                "ELF"),
              "invalid ELF header: the file is too short");
}

}  // namespace
}  // namespace frundak::console
