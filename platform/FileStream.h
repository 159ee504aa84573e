#pragma once
// A file as a stream. Unbuffered: every write reaches the system at once.

#include "Stream.h"

#include <string>

class TFileStream : public TStream
{
public:
    // Creates FileName, or empties it if it exists, for reading and writing,
    // and locks it so that no other writer (another recorder) can take it
    // meanwhile. Raises EFCreateError on failure.
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    bool SetSize(std::int64_t NewSize) override;
    // Waits until the data written so far is on the disk.
    bool FlushToDisk();
    // The system's explanation of the latest call that failed or fell short.
    const std::string& LastErrorText() const { return FLastErrorText; }
    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }

private:
    void NoteError(int Error);

    int FHandle = -1;
    std::string FFileName;
    std::string FLastErrorText;
};
