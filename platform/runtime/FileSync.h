#pragma once
// Makes what a file stream wrote durable: the file's data, and the name the
// file took. It holds a handle of its own on the file, so that a thread of
// its own can wait on the disk while others write through the stream; its
// calls touch nothing of the stream's. Defined for Linux in
// linux/runtime/FileSync.cpp, for Windows in win/runtime/FileSync.cpp.

#include "runtime/FileStream.h"

#include <string>

class TFileSync
{
public:
    // Raises EFCreateError when the file cannot be held a second time.
    explicit TFileSync(const TFileStream& File);
    ~TFileSync();
    TFileSync(const TFileSync&) = delete;
    TFileSync& operator=(const TFileSync&) = delete;

    // Waits until every byte written to the file so far, through any of its
    // handles, is on the disk. False, with why in Why, when it may not be. A
    // file that is no regular file (a device) has nothing to wait for.
    bool SyncData(TFileFailure& Why);
    // Waits until the file's name, as the stream's Commit() left it, is on
    // the disk too.
    bool SyncName(TFileFailure& Why);
    // Whether the file's name, as the stream's Commit() left it, still leads
    // to the file: false, with TFileCause::Gone, once it was deleted, moved
    // or replaced by another file under that name.
    bool CheckName(TFileFailure& Why);

private:
    TFileStream::THandle FHandle;
    std::string FFileName;
    bool FRegular = false;
};
