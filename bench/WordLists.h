// Bad-word lists for the benchmarks.
#pragma once

#include "core/BadWords.h"

#include <string>

namespace tovrelin::bench {

// n words of the form "qz????": "qz" never occurs in the benchmarks' texts, so every word is
// searched for in the whole text (the slowest case: a good message).
inline BadWordList WordsNotInText(int n)
{
    BadWordList words;
    for (int i = 0; i < n; ++i) {
        std::string word = "qz";
        for (int v = i, d = 0; d < 4; ++d, v /= 26)
            word += static_cast<char>('a' + v % 26);
        words.push_back(word);
    }
    return words;
}

} // namespace tovrelin::bench
