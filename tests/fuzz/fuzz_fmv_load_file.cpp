// libFuzzer target for the document loader's file path: the input loaded from a file in small
// blocks must give what loading it from memory gives (built with -DZUVO_FUZZ=ON and clang; see the
// README).
#include "FmvLoadFuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString failure = CheckFmvLoadFromFile(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        std::abort();
    }
    return 0;
}
