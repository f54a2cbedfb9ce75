#pragma once
// The document loader under arbitrary bytes: what is checked for each input, shared by the
// libFuzzer target and by the test that replays the seed corpus.

#include <QString>
#include <cstddef>
#include <cstdint>

// Loads the bytes; when they load, reads every element back through the readers, checks that
// pugixml reads the same tree from them, writes the document, loads what was written and writes it
// again. Returns an empty text when all went as it must (a load error is a fine outcome), or what
// went wrong: pugixml refuses or reads otherwise what we accepted, the written document does not
// load, or writing it again changes its bytes.
QString CheckFmvLoad(const std::uint8_t* data, std::size_t size);
