// The places every node process is given or looks up alike, a board's node and a door: the folders, the
// plug-in file and the page hook. The board's options (app/options.h) and the door's command line
// (door/door_arguments.h) are both made of it, so a door's own option lands where the node reads it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/command_line.h"
#include "codec/dos_screen.h"

namespace frundak::console {

struct NodeFolders {
    std::string configFolder;  // empty: looked up as the board's (app/paths.h)
    std::string dataFolder;    // empty: looked up as the board's
    std::string runFolder;     // empty: looked up as the board's (with --data: <data>/run)
    std::string pluginFile;    // empty: the default file
    std::string onPage;        // the page hook, a program; empty for none

    // The place an option of the command line names (--config, --data, --run, --plugin, --on-page), for
    // the board's command line and the door's alike; null for any other option.
    std::string* Place(std::string_view option) {
        if (option == "--config") return &configFolder;
        if (option == "--data") return &dataFolder;
        if (option == "--run") return &runFolder;
        if (option == "--plugin") return &pluginFile;
        if (option == "--on-page") return &onPage;
        return nullptr;
    }

    // Takes each place `given` names; the others stay as they were (an option given before `door`
    // counts too).
    void TakeGiven(const NodeFolders& given) {
        for (std::string NodeFolders::*place :
             {&NodeFolders::configFolder, &NodeFolders::dataFolder, &NodeFolders::runFolder,
              &NodeFolders::pluginFile, &NodeFolders::onPage})
            if (!(given.*place).empty()) this->*place = given.*place;
    }
};

// The options every node process reads alike, for the board's command line and the door's: the places
// (--config, --data, --run, --plugin, --on-page) into `places`, and --charset (auto, cp437 or utf8, in
// any letter case; auto leaves it empty) into `charset`.
std::vector<OptionRule> NodeOptionRules(NodeFolders& places, std::optional<Charset>& charset);

}  // namespace frundak::console
