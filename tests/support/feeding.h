// How the tests hand a script to the code under test: read from a file, and
// fed in blocks, so that a cut anywhere can be shown to change nothing.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace taletab::testing_support {

// The file's bytes; none if it cannot be read (the comparison that follows then fails).
inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Hands `input` to `feed` in blocks of the given sizes, taken in turn.
template <typename Feed>
void feedInBlocks(std::string_view input, const std::vector<std::size_t>& blockSizes, Feed&& feed) {
    for (std::size_t at = 0, turn = 0; at < input.size(); ++turn) {
        const std::size_t size = blockSizes[turn % blockSizes.size()];
        feed(input.substr(at, size));
        at += size;
    }
}

// Hands `input` to `feed` in blocks of `blockSize` bytes; 0 hands it whole.
template <typename Feed>
void feedInBlocks(std::string_view input, std::size_t blockSize, Feed&& feed) {
    feedInBlocks(input, std::vector<std::size_t>{blockSize == 0 ? input.size() + 1 : blockSize}, feed);
}

}  // namespace taletab::testing_support
