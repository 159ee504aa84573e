/*
 * Tests the file and memory streams at their edges: when a written file takes its name, how two
 * writers of one name get on, what is cleared up after a killed writer, and how a failure carries
 * its reason and cause. Tests of the writing stream check the folder's contents as well as the
 * stream, because new data lies in a file beside the name until Commit(). The flock() defined here
 * takes the place of the C library's for the whole program; one test arms it through racedName and
 * raceNextLock to start a rival writer at a chosen moment.
 */
#include "ChildProcess.h"
#include "FolderNames.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "runtime/FileReadStream.h"
#include "runtime/FileStream.h"
#include "runtime/FileSync.h"
#include "runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

TEST(FileStream, ANewFileForReadingAndWritingThatReplacesTheOldOneAtCommit)
{
    TempDir dir;
    const std::string name = dir.file("take.wav");
    std::ofstream(name) << "an older take";
    // A mode that the common umask of 022 would not produce, so the check at the end shows that it
    // came from the old file.
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    // Through a link, the file it names is replaced.
    const std::string link = dir.file("link.wav");
    std::filesystem::create_symlink(name, link);
    TFileStream stream(link);
    EXPECT_EQ(stream.Size(), 0);
    ASSERT_EQ(stream.Write("abcdef", 6), 6);
    EXPECT_EQ(readFile(name), "an older take") << "replaced before the commit";
    // The three are take.wav, link.wav and the stream's uncommitted file.
    EXPECT_EQ(names(dir.path()).size(), 3u) << "the new file is beside the old one";
    // From position 2 the first read takes "cde" and stops at 5, which leaves only "f" for the
    // second.
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
    char read[3] = {};
    EXPECT_EQ(stream.Read(read, 3), 3);
    EXPECT_EQ(std::string(read, 3), "cde");
    EXPECT_EQ(stream.Read(read, 3), 1) << "a read past the end falls short";
    EXPECT_TRUE(stream.SetSize(2));
    EXPECT_EQ(stream.Size(), 2);
    TFileSync sync(stream);
    TFileFailure why;
    EXPECT_TRUE(sync.SyncData(why)) << why.Reason;
    // A program started meanwhile would otherwise inherit the descriptor and keep the file, and
    // any flock on it, after the stream has ended.
    EXPECT_TRUE(fcntl(stream.Handle(), F_GETFD) & FD_CLOEXEC);

    ASSERT_TRUE(stream.Commit());
    EXPECT_TRUE(sync.SyncName(why)) << why.Reason;
    EXPECT_EQ(readFile(name), "ab");
    // SetSize(2) left "ab", so a write at the end gives "abgh". The stream goes on writing to the
    // file that now has the name.
    stream.Seek(0, TSeekOrigin::soEnd);
    ASSERT_EQ(stream.Write("gh", 2), 2);
    EXPECT_EQ(readFile(name), "abgh") << "every write reaches the file at once";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The link is still a link, and the uncommitted file's separate name is gone.
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"link.wav", "take.wav"}));
    struct stat info {
    };
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the old file's permissions";
}

TEST(FileStream, EndedBeforeTheCommitItLeavesTheNameAsItWas)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "a file was there" : "no file was there");
        TempDir dir;
        const std::string name = dir.file("take.wav");
        if (existed) std::ofstream(name) << "an older take";
        {
            TFileStream stream(name);
            // The block ends without a Commit(), so the stream's destructor has to remove the new
            // file and leave any older take alone.
            stream.WriteBuffer("new", 3);
        }
        EXPECT_EQ(names(dir.path()),
                  existed ? std::vector<std::string>{"take.wav"} : std::vector<std::string>{});
        if (existed) {
            EXPECT_EQ(readFile(name), "an older take");
        }
    }
}

TEST(FileStream, ANewNameIsTakenAtTheCommitOnlyIfItIsStillFree)
{
    TempDir dir;
    const std::string name = dir.file("take.wav");
    // Set before the stream is made, so that the result does not depend on the caller's umask:
    // 0666 less 022 is 0644.
    const mode_t previousUmask = ::umask(022);
    TFileStream stream(name);
    stream.WriteBuffer("header", 6);
    EXPECT_FALSE(std::filesystem::exists(name)) << "the name stands for a file not yet written";
    EXPECT_EQ(names(dir.path()).size(), 1u) << "the new file is beside the name";
    ASSERT_TRUE(stream.Commit());
    EXPECT_EQ(readFile(name), "header");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"take.wav"});
    struct stat info {
    };
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file's permissions, less the umask";
    ::umask(previousUmask);

    // Another program put a file there meanwhile: it stays as it is.
    const std::string other = dir.file("other.wav");
    // The name is free when this stream starts and taken before it commits, so only the commit can
    // notice.
    TFileStream late(other);
    std::ofstream(other) << "someone else's";
    EXPECT_FALSE(late.Commit());
    EXPECT_EQ(late.LastErrorText(), std::strerror(EEXIST));
    // Whoever made the file holds no lock on it, so the cause is not InUse, unlike a clash between
    // two streams.
    EXPECT_EQ(late.LastErrorCause(), TFileCause::Other);
    EXPECT_EQ(readFile(other), "someone else's");
}

TEST(FileStream, SecondWriterIsRefusedAndTheTakeKept)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "a file was there" : "no file was there");
        TempDir dir;
        const std::string name = dir.file("take.wav");
        if (existed) std::ofstream(name) << "an older take";
        // Tries another writer and answers whether it was turned away. One that gets in ends at
        // the return without a commit, so the attempt leaves nothing behind.
        const auto refused = [&name] {
            try {
                TFileStream second(name);
                return false;
            } catch (const EFCreateError& e) {
                EXPECT_EQ(e.Message, "Cannot create file " + name);
                EXPECT_EQ(e.Reason, "the file is in use by another program");
                EXPECT_EQ(e.Cause, TFileCause::InUse);
                return true;
            }
        };
        auto first = std::make_unique<TFileStream>(name);
        first->WriteBuffer("data", 4);
        // An existing file refuses the second writer in its constructor. With a free name both may
        // write, and the first commit decides.
        if (existed) {
            EXPECT_TRUE(refused()) << "before the commit";
            ASSERT_TRUE(first->Commit());
        } else {
            // A free name is nobody's until a commit takes it.
            TFileStream second(name);
            second.WriteBuffer("other", 5);
            ASSERT_TRUE(first->Commit());
            EXPECT_FALSE(second.Commit());
            EXPECT_EQ(second.LastErrorText(), "the file is in use by another program");
            EXPECT_EQ(second.LastErrorCause(), TFileCause::InUse);
        }
        EXPECT_TRUE(refused()) << "after the commit";
        EXPECT_EQ(readFile(name), "data");
        // Ending the first stream releases the name; the same attempt that failed just above must
        // now succeed.
        first.reset();
        EXPECT_FALSE(refused()) << "once the first writer is done";
        // Neither the losing writer nor the last attempt may leave an uncommitted file.
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"take.wav"});
    }
}

TEST(FileStream, ANewStreamRemovesWhatKilledWritersLeftAndNothingElse)
{
    TempDir dir, elsewhere;
    const std::string name = dir.file("take.wav");
    const auto writer = [&](ChildProcess& child) {
        const std::vector<std::string> before = names(dir.path());
        EXPECT_EQ(child.reply(), "ready");
        const std::vector<std::string> made = added(before, names(dir.path()));
        // Anything but exactly one new file gives an empty name, which the length checks on `held`
        // and `left` then report.
        return made.size() == 1 ? made[0] : "";
    };
    // This child keeps running through the clean-up below, so there is a leftover-like file that
    // still has an owner.
    ChildProcess live({ORAVEL_FILE_STREAM_CHILD, name});
    const std::string held = writer(live);
    ChildProcess killed({ORAVEL_FILE_STREAM_CHILD, name});
    const std::string left = writer(killed);
    ASSERT_EQ(held.size(), std::string(".take.wav.123456").size()) << held;
    ASSERT_EQ(left.size(), held.size()) << left;
    // Killed, the child cannot clean up after itself, unlike `live`, which is told to finish
    // later.
    killed.kill();
    ASSERT_TRUE(std::filesystem::exists(dir.file(left))) << "a killed writer leaves its file";

    // What only looks like a leftover of take.wav.
    for (const char* file : {".other.wav.123456", ".take.wav.12345", ".take.wav.1234567",
                             "take.wav.123456", ".take.wav.12345g", ".take.wav.123456.wav"})
        std::ofstream(dir.file(file)) << "someone else's";
    // This and the next two names fit the pattern fully, six hex digits included, so only their
    // type can spare them: a directory, a FIFO and a link.
    std::filesystem::create_directory(dir.file(".take.wav.abcdef"));
    // Opening a FIFO in the ordinary way waits for its other end, so a clean-up that opened this
    // one like a file could hang the test.
    ASSERT_EQ(::mkfifo(dir.file(".take.wav.fe0fe0").c_str(), 0600), 0);
    const std::string target = elsewhere.file("target.wav");
    std::ofstream(target) << "another file";
    // Following this link would lead the clean-up to a file in another folder, which is why the
    // target's contents are checked too.
    std::filesystem::create_symlink(target, dir.file(".take.wav.0a0a0a"));
    const std::vector<std::string> before = names(dir.path());

    {
        TFileStream next(name);
        expectOnlyLeftGone(dir.path(), before, left);
        EXPECT_EQ(readFile(target), "another file");
        // The running child's file must survive with its contents, although its name looks just
        // like the removed one's.
        EXPECT_EQ(readFile(dir.file(held)), "held");
    }

    live.finish();
    EXPECT_FALSE(std::filesystem::exists(dir.file(held))) << "a writer that ends removes its own";

    // Beside a previous take as well, which stays as it was.
    std::ofstream(name) << "an older take";
    ChildProcess again({ORAVEL_FILE_STREAM_CHILD, name});
    const std::string beside = writer(again);
    again.kill();
    ASSERT_TRUE(std::filesystem::exists(dir.file(beside))) << beside;
    // The clean-up happens as the stream is made, before any write or commit, so the older take
    // must be untouched here.
    TFileStream last(name);
    EXPECT_FALSE(std::filesystem::exists(dir.file(beside)));
    EXPECT_EQ(readFile(name), "an older take");
}

// Armed, the next lock taken lets another writer for racedName start first.
std::string racedName;
std::atomic<bool> raceNextLock{false};

} // namespace

// Every flock of this program, the streams' own included.
extern "C" int flock(int fd, int operation)
{
    // The program's own definition is found before the C library's, and RTLD_NEXT looks up the one
    // after it. The function must stay outside the unnamed namespace, or the streams' calls would
    // not reach it.
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    // exchange() disarms the race before the rival starts, so the rival's own flock() calls do not
    // start another. The rival lives only for this statement: it has come and gone before the
    // caller gets its lock.
    if (raceNextLock.exchange(false)) TFileStream other(racedName);
    return real(fd, operation);
}

namespace
{

// A new stream makes its file, then locks it: in between, another writer's
// removal of leftovers may take it, and the stream must make another.
TEST(FileStream, AFileLostBeforeItsLockIsMadeAnew)
{
    TempDir dir;
    racedName = dir.file("take.wav");
    // Armed only once racedName is set, since the next flock() anywhere in the program uses it.
    raceNextLock = true;
    TFileStream stream(racedName);
    // Still armed would mean that the constructor never called flock(), and the checks below would
    // prove nothing.
    EXPECT_FALSE(raceNextLock) << "no lock was taken";
    struct stat own {
    };
    ASSERT_EQ(::fstat(stream.Handle(), &own), 0);
    // A count of 0 would mean that the file was removed while open: writes would still succeed,
    // but the data would be lost at the close.
    EXPECT_EQ(own.st_nlink, 1u) << "the stream writes to a file that no name leads to";
    // Just the remade file: the first one and the rival's are both gone.
    EXPECT_EQ(names(dir.path()).size(), 1u);
}

TEST(FileStream, CreationFailureNamesTheFileAndKeepsTheReason)
{
    TempDir dir;
    // The folder "missing" is never made, so creation fails with ENOENT.
    const std::string name = dir.file("missing/take.wav");
    try {
        TFileStream stream(name);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        // what() carries the message alone; the system's reason stays in its own field for a
        // program to show or leave out.
        EXPECT_STREQ(e.what(), ("Cannot create file " + name).c_str());
        EXPECT_EQ(e.Reason, "No such file or directory");
        EXPECT_EQ(e.Cause, TFileCause::NotFound);
    }
}

TEST(FileStream, SystemErrorsBecomeCausesAProgramCanName)
{
    // Several errors share a cause, such as a used-up quota and a full disk, and those without a
    // cause of their own, like EIO, become Other.
    const struct {
        int error;
        TFileCause cause;
    } cases[] = {
        {0, TFileCause::None},
        {ENOENT, TFileCause::NotFound},
        {ENOTDIR, TFileCause::NotFound},
        {EACCES, TFileCause::AccessDenied},
        {EPERM, TFileCause::AccessDenied},
        {ENOSPC, TFileCause::DiskFull},
        {EDQUOT, TFileCause::DiskFull},
        {EFBIG, TFileCause::TooLarge},
        {EROFS, TFileCause::ReadOnlyFileSystem},
        {EIO, TFileCause::Other},
        {EISDIR, TFileCause::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCauseOf(c.error), c.cause) << std::strerror(c.error);
}

TEST(FileStream, ShortWritesAndReadsRaise)
{
    // Linux's /dev/full opens normally and fails each write with ENOSPC, which gives a full disk
    // without filling one.
    TFileStream full("/dev/full");
    TFileFailure why;
    EXPECT_TRUE(TFileSync(full).SyncData(why))
        << "a device has nothing to put on a disk: " << why.Reason;
    // Write() reports the failure by its count and keeps the error for later; WriteBuffer() below
    // raises for the same failure.
    EXPECT_EQ(full.Write("x", 1), 0);
    EXPECT_EQ(full.LastErrorText(), "No space left on device");
    EXPECT_EQ(full.LastErrorCause(), TFileCause::DiskFull);
    try {
        full.WriteBuffer("x", 1);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, "Stream write error");
        EXPECT_EQ(e.Reason, "No space left on device");
        EXPECT_EQ(e.Cause, TFileCause::DiskFull);
    }

    TMemoryStream source(std::vector<char>(10, 'a'));
    TMemoryStream target;
    // Six of the ten bytes remain after position 4, so copying ten runs short on the reading side
    // and raises EReadError, not EWriteError.
    source.SetPosition(4);
    try {
        target.CopyFrom(source, 10);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "Stream read error");
    }
}

TEST(FileReadStream, ReadsAWindowOfTheFileInPlace)
{
    TempDir dir;
    const std::string name = dir.file("take.wav");
    // Six bytes of header, five of data and four of tail make the 15 checked below.
    std::ofstream(name) << "headerDATA!tail";
    TFileReadStream stream(name);
    EXPECT_EQ(stream.Size(), 15);
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_FALSE(stream.SetSize(0));

    // Offset 6 becomes position 0, so sizes, reads and seeks count from the "D" and the tail is
    // out of reach.
    stream.SetWindow(6, 5);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Size(), 5);
    char bytes[16] = {};
    EXPECT_EQ(stream.Read(bytes, 16), 5);
    EXPECT_EQ(std::string(bytes, 5), "DATA!");
    EXPECT_EQ(stream.Read(bytes, 16), 0) << "nothing past the window";
    // Position 1 is the file's offset 7, the first "A" of "DATA!".
    stream.SetPosition(1);
    EXPECT_EQ(stream.Read(bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "AT");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);

    // A window past the file's end ends there.
    stream.SetWindow(11, 100);
    EXPECT_EQ(stream.Size(), 4);
    stream.SetWindow(40, 5);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(FileReadStream, WhatCannotBeReadAsAFileRaisesWithTheReason)
{
    TempDir dir;
    // The folder itself and /dev/null can both be opened for reading on Linux, so the stream must
    // look at the file's type to refuse them.
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {dir.file("missing.wav"), std::strerror(ENOENT)},
        {dir.file(""), std::strerror(EISDIR)},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            TFileReadStream stream(c.name);
            // Unlike FAIL(), this does not return, so the remaining cases still run.
            ADD_FAILURE() << "opened " << c.name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message, "Cannot open file " + c.name);
            EXPECT_EQ(e.Reason, c.reason) << c.name;
        }
    }
}

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("hello", 5);
    EXPECT_EQ(stream.Size(), 5);
    // Two back from the end of five is 3, so "p!" overwrites "lo" and the size stays 5.
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 3);
    stream.WriteBuffer("p!", 2);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "help!");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);
    // A position past the end is allowed: a read there gives nothing, and a write of one byte at 7
    // makes the size 8.
    stream.SetPosition(7);
    char c;
    EXPECT_EQ(stream.Read(&c, 1), 0);
    stream.WriteBuffer("x", 1);
    EXPECT_EQ(stream.Size(), 8) << "writing past the end extends the stream";
    EXPECT_TRUE(stream.SetSize(2));
    // The position was 8 after the write; shrinking the stream to 2 has to pull it back to the new
    // end.
    EXPECT_EQ(stream.Position(), 2);
}

} // namespace
