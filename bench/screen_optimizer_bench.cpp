// Bytes on the caller's line with and without the screen optimiser, for the plug-in run on the test host
// (statically linked, the sample configuration's colours): the chat's set-up up to the first wait for a
// key, a sentence typed by the caller in each letter style, the same typed by the sysop, and the exit
// animation. Each figure is what the codec sends a code page 437 caller (and, in brackets, a UTF-8 one),
// pieces cut at the node's flush points. Targets: styles 1 and 3 at most 2 bytes a key, 2, 4 and 5 at
// most 12; the set-up at most 2,500 bytes, the exit at most 3,500. Beside them, the bytes the sysop's
// console writes to its terminal for the same run, before (the plain translation) and now (through its
// copy of the node's screen, with the optimiser), and now against the caller's: target at most 1.5 x.
// Run: screen_optimizer_bench
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codec/dos_screen.h"
#include "codec/screen_optimizer.h"
#include "flush_recorder.h"
#include "link/sysop_screen.h"
#include "test_host.h"

namespace {

using frundak::console::Charset;
using frundak::console::DosScreenCodec;
using frundak::console::ScreenOptimizer;
using frundak::console::link::SysopScreen;
using frundak::testing::FlushRecorder;
using frundak::testing::OutputPiece;
using frundak::testing::Side;
using frundak::testing::TestHost;

constexpr char kSentence[] = "Hello sysop, could you help me with the file area? Thanks a lot.";

// The sample configuration's colours and greeting, and a pacing the run does not wait for.
std::map<std::string, std::string> SampleSettings() {
    std::map<std::string, std::string> settings = frundak::testing::SampleColours();
    settings.insert({{"Gravok1", "SysOp"},
                     {"Greet", "Hello! The sysop is here. What can I do for you?"},
                     {"delay", "1"}});
    return settings;
}

struct Bytes {
    double plain[2] = {0, 0};      // code page 437, UTF-8
    double optimised[2] = {0, 0};  // the same through the optimiser
    // The sysop's console: the plain translation, and what its copy of the node's screen sends.
    double sysopPlain = 0;
    double sysopOptimised = 0;
    Bytes operator-(const Bytes& other) const {
        Bytes result;
        for (int i = 0; i < 2; ++i) {
            result.plain[i] = plain[i] - other.plain[i];
            result.optimised[i] = optimised[i] - other.optimised[i];
        }
        result.sysopPlain = sysopPlain - other.sysopPlain;
        result.sysopOptimised = sysopOptimised - other.sysopOptimised;
        return result;
    }
};

// The caller's bytes of one run; the script decides how far it goes.
Bytes Measure(int style, const std::string& callerKeys, const std::string& sysopKeys, bool exit) {
    TestHost host;
    host.SetUser("Jo Caller");
    host.ini = SampleSettings();
    host.ini["default"] = std::to_string(style);
    FlushRecorder recorder(host);
    host.Caller(callerKeys);
    host.Local(sysopKeys);
    if (exit) host.Local("\x1b");
    host.Run({"frundak"});

    Bytes bytes;
    const Charset charsets[2] = {Charset::Cp437, Charset::Utf8};
    for (int i = 0; i < 2; ++i) {
        DosScreenCodec plainCodec(charsets[i]), optimisedCodec(charsets[i]);
        ScreenOptimizer optimizer;
        optimisedCodec.SetRelativeColours(true);  // as the node's caller line has it
        std::string plain, optimised, dos;
        for (const OutputPiece& piece : recorder.Pieces(Side::Caller)) {
            plainCodec.Encode(piece.bytes, plain);
            dos.clear();
            optimizer.Feed(piece.bytes, dos);
            optimizer.FlushPoint(dos);
            optimisedCodec.Encode(dos, optimised);
        }
        bytes.plain[i] = static_cast<double>(plain.size());
        bytes.optimised[i] = static_cast<double>(optimised.size());
    }
    DosScreenCodec sysopCodec(Charset::Utf8);
    SysopScreen sysopScreen;
    std::string plain, optimised;
    for (const OutputPiece& piece : recorder.Pieces(Side::Local)) {
        sysopCodec.Encode(piece.bytes, plain);
        sysopScreen.Feed(piece.bytes, &optimised);
    }
    bytes.sysopPlain = static_cast<double>(plain.size());
    bytes.sysopOptimised = static_cast<double>(optimised.size());
    return bytes;
}

void Print(const char* what, const Bytes& bytes, double per = 1) {
    std::printf("%-34s %9.1f -> %7.1f   (UTF-8 %9.1f -> %7.1f)   sysop's terminal %9.1f -> %7.1f (%.2f x)\n",
                what, bytes.plain[0] / per, bytes.optimised[0] / per, bytes.plain[1] / per,
                bytes.optimised[1] / per, bytes.sysopPlain / per, bytes.sysopOptimised / per,
                bytes.sysopOptimised / bytes.optimised[0]);
}

}  // namespace

int main() {
    const Bytes setUp = Measure(1, "", "", false);
    Print("set-up to the first key wait", setUp);
    Print("exit animation", Measure(1, "", "", true) - setUp);
    const double keys = sizeof kSentence - 1;
    for (int style = 1; style <= 5; ++style) {
        const Bytes base = Measure(style, "", "", false);
        const std::string caller = "caller types, style " + std::to_string(style) + ", a key";
        Print(caller.c_str(), Measure(style, kSentence, "", false) - base, keys);
        const std::string sysop = "sysop types, style " + std::to_string(style) + ", a key";
        Print(sysop.c_str(), Measure(style, "", kSentence, false) - base, keys);
    }
    return 0;
}
