#pragma once
// Small hand-made DV, AVI and QuickTime files for the sniffer and correction tests, as bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace probetest {

// The start of a DV frame: header, two subcode and three VAUX blocks, then an audio block.
// The second VAUX block holds a source control pack whose display select mode is
// `displayMode` (2 is widescreen); a negative mode leaves the pack out.
std::string dvFrame(int displayMode);

std::string littleEndian32(std::uint32_t value);
std::string bigEndian32(std::uint32_t value);
std::string bigEndian64(std::uint64_t value);

// A RIFF chunk: ID, little-endian size, data.
std::string riffChunk(const std::string& id, const std::string& data);
// A RIFF "LIST" chunk of the given list type.
std::string riffList(const std::string& listType, const std::string& data);
// An AVI file whose top-level chunks are `fillers` other chunks, then the "movi" list with
// one "00dc" chunk holding `frame`.
std::string aviFile(int fillers, const std::string& frame);

// A QuickTime atom with a 32-bit size counting its header.
std::string atom(const std::string& type, const std::string& body);
// A "tkhd" atom of the given version with the width and height as 16.16 fixed point.
std::string trackHeader(int version, std::uint32_t width, std::uint32_t height);
// "ftyp", then "moov" holding one "trak" per track header given.
std::string movFile(const std::vector<std::string>& trackHeaders);

}  // namespace probetest
