// Random DOS-ANSI streams through the screen optimiser and around it: after every flush point both
// renders must agree, on a code page 437 caller's DOS screen and on a UTF-8 terminal, cell by cell,
// with the cursor; and through an optimiser told that rows 1..24 scroll, on the sysop's terminal. The input
// is a run of chunks, each a length byte and that many bytes; a length byte with its top bit set marks output
// from elsewhere (a file shown), which goes around the optimiser and makes it forget. Built with clang it is
// a libFuzzer target; otherwise a program that replays the files and folders it is given, and then as many
// streams made from a fixed seed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "codec/screen_optimizer.h"
#include "screen_model.h"
#include "terminal_screen.h"

namespace {

using frundak::console::Charset;
using frundak::console::DosScreenCodec;
using frundak::console::ScreenOptimizer;

// The screens one stream is shown on: a code page 437 caller's DOS screen and a UTF-8 terminal, and the
// sysop's terminal whose rows 1..24 scroll (row 25 stays), each through its codec.
struct Render {
    Render(bool fullScreens, bool sysopScreen) : full(fullScreens), sysop(sysopScreen) {
        region.Feed("\x1b[1;24r");
        Agreed();  // fresh screens agree: only what is drawn from here on can differ
    }

    void Feed(std::string_view bytes) {
        std::string encoded;
        if (full) {
            cp437.Encode(bytes, encoded);
            dos.Feed(encoded);
            encoded.clear();
            utf8.Encode(bytes, encoded);
            terminal.Feed(encoded);
        }
        if (sysop) {
            encoded.clear();
            regionUtf8.Encode(bytes, encoded);
            region.Feed(encoded);
        }
    }
    // The rows drawn on so far are known to agree with the other render's.
    void Agreed() {
        dos.TakeChangedRows();
        terminal.TakeChangedRows();
        region.TakeChangedRows();
    }

    bool full;
    bool sysop;
    DosScreenCodec cp437{Charset::Cp437};
    DosScreenCodec utf8{Charset::Utf8};
    DosScreenCodec regionUtf8{Charset::Utf8};
    frundak::testing::ScreenModel dos;
    frundak::e2e::TerminalScreen terminal;
    frundak::e2e::TerminalScreen region;
};

// The two screens agreed before the rows in `rows` (bit row - 1) were drawn on.
template <typename Screen>
bool Same(const Screen& a, const Screen& b, uint32_t rows) {
    for (int row = 1; row <= 25; ++row) {
        if ((rows & (1u << (row - 1))) == 0) continue;
        for (int column = 1; column <= 80; ++column) {
            const auto look = a.CellLook(column, row);
            const auto other = b.CellLook(column, row);
            if (look.glyph != other.glyph || look.colour != other.colour ||
                look.background != other.background)
                return false;
        }
    }
    return a.Cursor() == b.Cursor();
}

constexpr char kCancel[] = "\x18";

std::string_view input;  // the stream under test, shown when it fails

// Only the rows drawn on since the last check can differ (libvterm reports every cell it changes).
void Check(Render& plain, Render& optimised, Render& sysop, std::size_t chunk) {
    const uint32_t dosRows = plain.dos.TakeChangedRows() | optimised.dos.TakeChangedRows();
    const uint32_t terminalRows = plain.terminal.TakeChangedRows() | optimised.terminal.TakeChangedRows();
    const uint32_t regionRows = plain.region.TakeChangedRows() | sysop.region.TakeChangedRows();
    const char* where = nullptr;
    if (!Same(plain.dos, optimised.dos, dosRows)) {
        where = "DOS screen";
    } else if (!Same(plain.terminal, optimised.terminal, terminalRows)) {
        where = "UTF-8 terminal";
    } else if (!Same(plain.region, sysop.region, regionRows)) {
        where = "sysop's terminal";
    } else {
        return;
    }
    std::fprintf(stderr, "the optimised picture differs on the %s after chunk %zu of \"", where, chunk);
    for (unsigned char byte : input)
        std::fprintf(stderr, byte < 0x20 || byte > 0x7E || byte == '"' ? "\\x%02x" : "%c", byte);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

// One chunk through an optimiser, or around it when it is foreign.
std::string Through(ScreenOptimizer& optimizer, std::string_view bytes, bool foreign) {
    std::string out;
    if (foreign) {
        // A sequence left unfinished before or in the foreign output ends with it, on both ways, in
        // the optimiser and in the codec (CAN shows nothing).
        optimizer.Feed(kCancel, out);
        optimizer.FlushPoint(out);
        out += kCancel;
        out += bytes;
        out += kCancel;
        optimizer.Forget();
    } else {
        optimizer.Feed(bytes, out);
        optimizer.FlushPoint(out);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, std::size_t size) {
    // No 'b' at all: CSI b (repeat, no DOS sequence) sends the screen model's terminal library into a
    // loop, and after a character left out it would repeat another one.
    std::string stream(reinterpret_cast<const char*>(raw), size);
    std::replace(stream.begin(), stream.end(), 'b', 'c');
    const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
    input = stream;
    Render plain(true, true), optimised(true, false), sysop(false, true);
    ScreenOptimizer optimizer, sysopOptimizer;
    sysopOptimizer.SetScrollRows(24);
    std::size_t at = 0;
    for (std::size_t chunk = 0; at < size; ++chunk) {
        const bool foreign = (data[at] & 0x80) != 0;
        const std::size_t length = std::min<std::size_t>(data[at] & 0x7F, size - at - 1);
        const std::string_view bytes(reinterpret_cast<const char*>(data + at + 1), length);
        at += 1 + length;
        if (foreign) plain.Feed(kCancel);
        plain.Feed(bytes);
        if (foreign) plain.Feed(kCancel);
        optimised.Feed(Through(optimizer, bytes, foreign));
        sysop.Feed(Through(sysopOptimizer, bytes, foreign));
        Check(plain, optimised, sysop, chunk);
    }
    // The pen in force shows on the next character written.
    plain.Feed("#");
    optimised.Feed(Through(optimizer, "#", false));
    sysop.Feed(Through(sysopOptimizer, "#", false));
    Check(plain, optimised, sysop, SIZE_MAX);
    return 0;
}

#ifndef FRUNDAK_LIBFUZZER
namespace {

void RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Streams of the pieces the plug-in's output is made of, in random order and split at random.
std::string MadeStream(std::mt19937& random) {
    static const char* const kPieces[] = {
        "\x1b[", "2J", "H", ";",    "1", "5", "25", "24", "80",   "79", "m",  "0",  "3",    "4",    "7",
        "A",     "B",  "C", "D",    "K", "f", "s",  "u",  "\x1b", "\n", "\r", "\b", "\x01", "\x07", "\x09",
        "\x0c",  "a",  "b", "\xdb", " ", "?", "h",  "l",  "r",    "L",  "7",  "x",  "\x7f"};
    std::string stream;
    const int chunks = 1 + static_cast<int>(random() % 12);
    for (int chunk = 0; chunk < chunks; ++chunk) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 24);
        for (int i = 0; i < pieces && bytes.size() < 120; ++i)
            bytes += kPieces[random() % std::size(kPieces)];
        const bool foreign = random() % 10 == 0;
        stream += static_cast<char>((foreign ? 0x80 : 0) | std::min<std::size_t>(bytes.size(), 0x7F));
        stream += bytes.substr(0, 0x7F);
    }
    return stream;
}

}  // namespace

int main(int argc, char** argv) {
    int made = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--made=", 0) == 0) {
            made = std::atoi(arg.c_str() + 7);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) RunFile(entry.path());
        } else {
            RunFile(arg);
        }
    }
    std::mt19937 random(20240613);
    for (int i = 0; i < made; ++i) {
        const std::string stream = MadeStream(random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    }
    return 0;
}
#endif
