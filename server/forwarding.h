#pragma once
// The forwarding layer: one function per operation and kind of object. Each takes its
// arguments from the SharedBlock, calls the operation and writes its result in the packed
// block form (block_records.h). The caller has checked that the object may be called; these
// functions write no status word. All take the block, so that the command table can name
// each of them as the handler's step.

#include "protocol/shared_block.h"
#include "server/media_source.h"

namespace reel {

void forwardGetInfo(MediaSource& source, BlockView block);
// The types and the count go to the block; types the source does not write keep their bytes.
void forwardGetStreamTypes(MediaSource& source, BlockView block);
void forwardSourceOp4(MediaSource& source, BlockView block);
void forwardSourceOp5(MediaSource& source, BlockView block);
void forwardSourceOp8(MediaSource& source, BlockView block);
void forwardGetEntryList(MediaSource& source, BlockView block);
void forwardSourceOp10(MediaSource& source, BlockView block);
void forwardSeek(MediaSource& source, BlockView block);

void forwardGetFormat(VideoStream& reader, BlockView block);
void forwardGetFormat(AudioStream& reader, BlockView block);
// Writes the Read status; on a delivery copies the bytes into the data area once and writes
// the read record. A delivery that does not fit its data area counts as none (status 3).
void forwardRead(VideoStream& reader, BlockView block);
void forwardRead(AudioStream& reader, BlockView block);
void forwardStreamOp3(VideoStream& reader, BlockView block);
void forwardStreamOp3(AudioStream& reader, BlockView block);
void forwardIsAtEnd(VideoStream& reader, BlockView block);
void forwardIsAtEnd(AudioStream& reader, BlockView block);
void forwardGetColour(VideoStream& reader, BlockView block);

}  // namespace reel
