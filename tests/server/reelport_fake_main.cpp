// reelport's server mode with the test media source of fake_media_source.cpp.

#include "server/server_entry.h"

int main(int argc, char** argv) { return reel::runServer(reel::commandLineTail(argc, argv)); }
