// How long the decoder alone takes on each script: the script is held in
// memory and copied into one block at a time, as the program reads it, and
// the rows are taken but not written; no file, no page, no thread. Beside a
// whole run, timed by bench/run.py, it shows what reading a UTF-8 or UTF-16
// script into Shift-JIS costs. The scripts take turns, round by round, so
// that other work on the machine falls on them alike; each one's best of 15
// rounds is printed, a line each: its bytes, the milliseconds and the rows,
// after a first line that names the decoder's path (decoder_kernels.h):
// the processor's best, or the one asked for.
//
//   decode_time [--path best|scalar|SSE4.1] [SCRIPT...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "script_decoder.h"

namespace {

constexpr int kRounds = 15;

struct Timed {
    std::string script;
    double best = 0;  // seconds
    std::uint64_t rows = 0;
};

double decodeOnce(Timed& timed, char* block, taletab::DecoderPath path) {
    const std::string& script = timed.script;
    std::uint64_t rows = 0;
    const auto start = std::chrono::steady_clock::now();
    taletab::ScriptDecoder decoder([&rows](const taletab::ScriptRow&) { ++rows; }, path);
    for (std::size_t at = 0; at < script.size(); at += taletab::kScriptBlockSize) {
        const std::size_t size = std::min(taletab::kScriptBlockSize, script.size() - at);
        std::memcpy(block, script.data() + at, size);
        decoder.feed({block, size});
    }
    decoder.finish();
    timed.rows = rows;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    taletab::DecoderPath path = taletab::bestDecoderPath();
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--path") == 0 && std::strcmp(argv[2], "best") == 0) {
        first = 3;
    } else if (argc > 2 && std::strcmp(argv[1], "--path") == 0) {
        const auto paths = taletab::availableDecoderPaths();
        const auto named = std::find_if(paths.begin(), paths.end(),
                                        [&](taletab::DecoderPath p) { return taletab::decoderPathName(p) == argv[2]; });
        if (named == paths.end()) {
            std::fprintf(stderr, "decode_time: no path %s on this processor\n", argv[2]);
            return 2;
        }
        path = *named;
        first = 3;
    }
    if (argc == 2 && std::strcmp(argv[1], "--path") == 0) {
        std::fputs("usage: decode_time [--path best|scalar|SSE4.1] [SCRIPT...]\n", stderr);
        return 2;
    }
    std::vector<Timed> scripts(argc - first);
    for (int i = first; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "decode_time: cannot read %s\n", argv[i]);
            return 1;
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        scripts[i - first].script = bytes.str();
    }
    const std::unique_ptr<char[]> block(new char[taletab::kScriptBlockSize]);
    for (int round = 0; round < kRounds; ++round) {
        for (Timed& timed : scripts) {
            const double seconds = decodeOnce(timed, block.get(), path);
            if (round == 0 || seconds < timed.best) timed.best = seconds;
        }
    }
    const std::string_view name = taletab::decoderPathName(path);
    std::printf("path %.*s\n", static_cast<int>(name.size()), name.data());
    for (int i = first; i < argc; ++i) {
        const Timed& timed = scripts[i - first];
        std::printf("%s %zu %.3f %llu\n", argv[i], timed.script.size(), timed.best * 1e3,
                    static_cast<unsigned long long>(timed.rows));
    }
    return 0;
}
