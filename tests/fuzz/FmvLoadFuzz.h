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

// Loads the same bytes from a file, read in blocks small enough that every piece of the document
// straddles a block boundary somewhere (several block sizes, one of them cutting the input in
// two), and checks that each load gives what loading from memory gives: the same tree (written
// back to the same bytes), or the same error. Returns an empty text when it does, or what
// differs.
QString CheckFmvLoadFromFile(const std::uint8_t* data, std::size_t size);
