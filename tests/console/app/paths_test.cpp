// Where the host looks for its configuration, data, run-time files and plug-in: tables of command lines,
// environments, users and file systems, with the path each must come to.
#include "app/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "temp_folder.h"
#include "unprivileged.h"

namespace frundak::console {
namespace {

constexpr unsigned kRoot = 0;
constexpr unsigned kAnn = 1000;
constexpr char kProgram[] = "/opt/fr/bin";  // an installed host: /opt/fr/bin/frundak-host

struct World {
    World(std::vector<std::string> argsIn, std::map<std::string, std::string> environmentIn, unsigned uidIn,
          std::set<std::string> foldersIn = {}, std::set<std::string> filesIn = {},
          std::string programFolderIn = kProgram)
        : args(std::move(argsIn)),
          environment(std::move(environmentIn)),
          uid(uidIn),
          folders(std::move(foldersIn)),
          files(std::move(filesIn)),
          programFolder(std::move(programFolderIn)) {}
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    unsigned uid;
    std::set<std::string> folders;
    std::set<std::string> files;
    std::string programFolder;
};

HostPaths LookUp(const World& world) {
    const ParsedOptions parsed = ParseOptions(world.args);
    EXPECT_EQ(parsed.error, "");
    LookupContext context;
    context.environment = world.environment;
    context.uid = world.uid;
    context.programFolder = world.programFolder;
    context.isFolder = [&](const std::string& path) { return world.folders.count(path) > 0; };
    context.isFile = [&](const std::string& path) { return world.files.count(path) > 0; };
    return LookUpPaths(parsed.options, context);
}

const std::map<std::string, std::string> kAnnsHome = {{"HOME", "/home/ann"}};
const std::set<std::string> kEveryConfig = {
    "/cfg",        "/env-cfg", "config", "/xdg/frundak", "/home/ann/.config/frundak", "/root/.config/frundak",
    "/etc/frundak"};
const std::set<std::string> kInstalledSample = {"/opt/fr/share/frundak/config/frundak.ini"};

TEST(ConfigLookup, TakesTheFirstFolderOfTheDocumentedOrder) {
    struct Case {
        const char* what;
        World world;
        const char* folder;
        bool sample;
    };
    const std::map<std::string, std::string> xdg = {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/xdg"}};
    const std::map<std::string, std::string> named = {{"HOME", "/home/ann"}, {"FRUNDAK_CONFIG", "/env-cfg"}};
    for (const Case& c : {
             Case{"--config first", {{"--config", "/cfg"}, named, kAnn, kEveryConfig}, "/cfg", false},
             Case{"then $FRUNDAK_CONFIG", {{}, named, kAnn, kEveryConfig}, "/env-cfg", false},
             Case{"then ./config", {{}, xdg, kAnn, kEveryConfig, {"config/frundak.ini"}}, "config", false},
             Case{"but not a ./config of another program's, without frundak.ini",
                  {{}, xdg, kAnn, {"config", "/etc/frundak"}},
                  "/etc/frundak",
                  false},
             Case{"nor when it is the only folder: the sample then",
                  {{}, xdg, kAnn, {"config"}, kInstalledSample},
                  "/opt/fr/share/frundak/config",
                  true},
             Case{"then $XDG_CONFIG_HOME/frundak",
                  {{}, xdg, kAnn, {"/xdg/frundak", "/home/ann/.config/frundak", "/etc/frundak"}},
                  "/xdg/frundak",
                  false},
             Case{"~/.config/frundak when XDG_CONFIG_HOME is unset",
                  {{}, kAnnsHome, kAnn, {"/home/ann/.config/frundak", "/etc/frundak"}},
                  "/home/ann/.config/frundak",
                  false},
             Case{"a relative XDG_CONFIG_HOME is ignored",
                  {{},
                   {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "xdg"}},
                   kAnn,
                   {"xdg/frundak", "/home/ann/.config/frundak"}},
                  "/home/ann/.config/frundak",
                  false},
             Case{"not for root",
                  {{}, {{"HOME", "/root"}}, kRoot, {"/root/.config/frundak", "/etc/frundak"}},
                  "/etc/frundak",
                  false},
             Case{"then /etc/frundak",
                  {{}, xdg, kAnn, {"/etc/frundak"}, kInstalledSample},
                  "/etc/frundak",
                  false},
             Case{"then the installed sample",
                  {{}, xdg, kAnn, {}, kInstalledSample},
                  "/opt/fr/share/frundak/config",
                  true},
             Case{"or the sample of the source tree beside the build folder",
                  {{}, xdg, kAnn, {}, {"/src/config/frundak.ini"}, "/src/build/console"},
                  "/src/config",
                  true},
         }) {
        const HostPaths paths = LookUp(c.world);
        EXPECT_EQ(paths.error, "") << c.what;
        EXPECT_EQ(paths.configFolder, c.folder) << c.what;
        EXPECT_EQ(paths.sampleConfig, c.sample) << c.what;
    }
}

TEST(ConfigLookup, NamesAFolderThatWasAskedForAndIsMissingRatherThanLookingFurther) {
    struct Case {
        World world;
        const char* error;
    };
    for (const Case& c : {
             Case{{{"--config", "/nowhere"}, kAnnsHome, kAnn, {"/etc/frundak"}},
                  "/nowhere: no such configuration folder (--config)"},
             Case{{{}, {{"HOME", "/home/ann"}, {"FRUNDAK_CONFIG", "/gone"}}, kAnn, {"/etc/frundak"}},
                  "/gone: no such configuration folder ($FRUNDAK_CONFIG)"},
             Case{{{}, kAnnsHome, kAnn, {}, {}}, "no configuration folder: none of ./config"},
         }) {
        const std::string error = LookUp(c.world).error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(DataAndRunLookup, FollowTheOptionsSystemdTheUserAndTheHome) {
    struct Case {
        const char* what;
        World world;
        const char* data;
        const char* run;
    };
    const std::map<std::string, std::string> service = {
        {"HOME", "/var/lib/frundak"},
        {"STATE_DIRECTORY", "/var/lib/frundak:/var/lib/extra"},
        {"RUNTIME_DIRECTORY", "/run/frundak"}};
    const std::map<std::string, std::string> session = {
        {"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/xdg/state"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    for (const Case& c : {
             Case{"the options first", {{"--data", "node", "--run=/srv/r"}, service, kAnn}, "node", "/srv/r"},
             Case{"systemd's folders for a service", {{}, service, kAnn}, "/var/lib/frundak", "/run/frundak"},
             Case{"the system's for root", {{}, session, kRoot}, "/var/lib/frundak", "/run/frundak"},
             Case{"the XDG folders for a user",
                  {{}, session, kAnn},
                  "/xdg/state/frundak",
                  "/run/user/1000/frundak"},
             Case{"under the home when they are unset, run files in the data folder",
                  {{}, kAnnsHome, kAnn},
                  "/home/ann/.local/state/frundak",
                  "/home/ann/.local/state/frundak/run"},
             Case{"--data alone moves the run folder along",
                  {{"--data", "/d"}, kAnnsHome, kAnn},
                  "/d",
                  "/d/run"},
             Case{"for root and a user with a session too",
                  {{"--data", "/d"}, session, kRoot},
                  "/d",
                  "/d/run"},
         }) {
        const HostPaths paths =
            LookUp(World{c.world.args, c.world.environment, c.world.uid, {"/etc/frundak"}});
        EXPECT_EQ(paths.error, "") << c.what;
        EXPECT_EQ(paths.dataFolder, c.data) << c.what;
        EXPECT_EQ(paths.runFolder, c.run) << c.what;
    }
}

TEST(DataAndRunLookup, AskForADataFolderWhenAUserHasNoHome) {
    const HostPaths paths = LookUp(World{{}, {}, kAnn, {"/etc/frundak"}});
    EXPECT_NE(paths.error.find("no data folder"), std::string::npos) << paths.error;
    EXPECT_EQ(LookUp(World{{"--data", "d"}, {}, kAnn, {"/etc/frundak"}}).error, "");
}

TEST(PluginLookup, TakesTheOptionThenBesideTheProgramThenInstalledThenTheBuildTree) {
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> files;
        const char* plugin;
    };
    const std::set<std::string> all = {"/opt/fr/bin/frundak.so", "/opt/fr/lib/frundak/frundak.so",
                                       "/opt/fr/plugin/frundak.so"};
    for (const Case& c : {
             Case{{"--plugin", "/p.so"}, all, "/p.so"}, Case{{}, all, "/opt/fr/bin/frundak.so"},
             Case{{},
                  {"/opt/fr/lib/frundak/frundak.so", "/opt/fr/plugin/frundak.so"},
                  "/opt/fr/lib/frundak/frundak.so"},
             Case{{}, {"/opt/fr/plugin/frundak.so"}, "/opt/fr/plugin/frundak.so"},
             Case{{}, {}, "/opt/fr/bin/frundak.so"},  // named in the error when the host opens it
         }) {
        EXPECT_EQ(LookUp(World{c.args, kAnnsHome, kAnn, {"/etc/frundak"}, c.files}).pluginFile, c.plugin);
    }
}

}  // namespace
}  // namespace frundak::console

namespace frundak::console {
namespace {

TEST(MakeFolder, NamesThePermissionWhenAParentMayNotBeMade) {
    const e2e::TempFolder folder("frundak-paths");
    const std::filesystem::path& root = folder.Path();
    const std::filesystem::path shut = root / "shut";
    std::filesystem::create_directory(shut);
    // Nobody may go through the folders but not write in the last one.
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    std::filesystem::permissions(shut, std::filesystem::perms(0555));
    const std::string path = (shut / "state" / "frundak").string();
    EXPECT_EQ(testing::RunUnprivileged([&path] {
                  std::string error = "made";
                  MakeFolder(path, 0777, &error);
                  return error;
              }),
              path + ": the folder cannot be made (Permission denied)");

    std::string error;
    EXPECT_TRUE(MakeFolder((root / "a" / "b").string(), 0777, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
    std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace frundak::console
