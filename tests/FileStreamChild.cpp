// A writer in a process of its own, for the tests of what a killed writer
// leaves beside its take (StreamTest.cpp), built for Windows too (WinmmTest.cpp,
// WineTest.cpp):
//
//   file_stream_child PATH   makes a TFileStream for PATH, writes to it,
//                            prints "ready" and holds it until its input
//                            ends, then ends it uncommitted

#include "runtime/FileStream.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: file_stream_child PATH\n", stderr);
        return 2;
    }
    TFileStream take(argv[1]);
    take.WriteBuffer("held", 4);
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
