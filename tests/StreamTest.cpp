#include "FileStream.h"
#include "MemoryStream.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

namespace
{

std::string contents(const std::string& file)
{
    return TempDir::contents(file);
}

TEST(FileStream, CreatesOrEmptiesTheFileForReadingAndWriting)
{
    TempDir dir;
    const std::string name = dir.file("take.wav");
    std::ofstream(name) << "an older take";
    TFileStream stream(name);
    EXPECT_EQ(stream.Size(), 0);
    ASSERT_EQ(stream.Write("abcdef", 6), 6);
    EXPECT_EQ(contents(name), "abcdef") << "every write reaches the file at once";
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
    char read[3] = {};
    EXPECT_EQ(stream.Read(read, 3), 3);
    EXPECT_EQ(std::string(read, 3), "cde");
    EXPECT_EQ(stream.Read(read, 3), 1) << "a read past the end falls short";
    EXPECT_TRUE(stream.SetSize(2));
    EXPECT_EQ(stream.Size(), 2);
    EXPECT_TRUE(stream.FlushToDisk());
    EXPECT_TRUE(fcntl(stream.Handle(), F_GETFD) & FD_CLOEXEC);
}

TEST(FileStream, SecondWriterIsRefusedAndTheTakeKept)
{
    TempDir dir;
    const std::string name = dir.file("take.wav");
    TFileStream first(name);
    first.WriteBuffer("data", 4);
    try {
        TFileStream second(name);
        FAIL() << "a second writer got the file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + name);
        EXPECT_FALSE(e.Reason.empty());
    }
    EXPECT_EQ(contents(name), "data");
}

TEST(FileStream, CreationFailureNamesTheFileAndKeepsTheReason)
{
    TempDir dir;
    const std::string name = dir.file("missing/take.wav");
    try {
        TFileStream stream(name);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), ("Cannot create file " + name).c_str());
        EXPECT_EQ(e.Reason, "No such file or directory");
    }
}

TEST(FileStream, ShortWritesAndReadsRaise)
{
    TFileStream full("/dev/full");
    EXPECT_EQ(full.Write("x", 1), 0);
    EXPECT_EQ(full.LastErrorText(), "No space left on device");
    try {
        full.WriteBuffer("x", 1);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, "Stream write error");
    }

    TMemoryStream source(std::vector<char>(10, 'a'));
    TMemoryStream target;
    source.SetPosition(4);
    try {
        target.CopyFrom(source, 10);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "Stream read error");
    }
}

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("hello", 5);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 3);
    stream.WriteBuffer("p!", 2);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "help!");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);
    stream.SetPosition(7);
    char c;
    EXPECT_EQ(stream.Read(&c, 1), 0);
    stream.WriteBuffer("x", 1);
    EXPECT_EQ(stream.Size(), 8) << "writing past the end extends the stream";
    EXPECT_TRUE(stream.SetSize(2));
    EXPECT_EQ(stream.Position(), 2);
}

} // namespace
