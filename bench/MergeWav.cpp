// Merges two mono raw files into one stereo WAV file through the recorder's
// WriteWaveFile, for timing against sox (bench/compare-sox-merge):
//
//   merge_wav LEFT.raw RIGHT.raw OUT.wav 8|16 RATE

#include "Audio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

// The inputs are read from the file as the merge goes, as sox reads its
// inputs: loading them into memory first would time a different job.
class ReadOnlyFileStream : public TStream
{
public:
    explicit ReadOnlyFileStream(const std::string& FileName)
        : FHandle(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (FHandle < 0) throw EFCreateError(FileName, std::strerror(errno));
    }
    ~ReadOnlyFileStream() override { ::close(FHandle); }
    ReadOnlyFileStream(const ReadOnlyFileStream&) = delete;
    ReadOnlyFileStream& operator=(const ReadOnlyFileStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override
    {
        std::int64_t done = 0;
        while (done < Count) {
            const ssize_t n = ::read(FHandle, static_cast<char*>(Buffer) + done,
                                     static_cast<std::size_t>(Count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override
    {
        const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        return ::lseek(FHandle, Offset, whence);
    }
    bool SetSize(std::int64_t) override { return false; }

private:
    int FHandle;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string bits = argc == 6 ? argv[4] : "";
    const long rate = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 0;
    if ((bits != "8" && bits != "16") || rate <= 0 || rate > 65535) {
        std::fprintf(stderr, "usage: merge_wav LEFT.raw RIGHT.raw OUT.wav 8|16 RATE\n");
        return 2;
    }
    // No driver installed: writing a file needs no device.
    TAudio audio(nullptr);
    TRecorder& recorder = *audio.Recorder;
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetBitsPerSample(bits == "16" ? TBPS::_16 : TBPS::_8);
    recorder.SetSampleRate(static_cast<std::uint16_t>(rate));
    try {
        ReadOnlyFileStream left(argv[1]), right(argv[2]);
        if (left.Size() != right.Size()) {
            std::fprintf(stderr, "merge_wav: the inputs differ in size\n");
            return 1;
        }
        recorder.WriteWaveFile(argv[3], &left, &right);
    } catch (const EFCreateError& e) {
        std::fprintf(stderr, "merge_wav: %s: %s\n", e.Message.c_str(), e.Reason.c_str());
        return 1;
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "merge_wav: %s\n", e.Message.c_str());
        return 1;
    }
    return 0;
}
