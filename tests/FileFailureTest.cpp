// The window's second line for a take's file that failed: one Spanish
// sentence a cause, in the program's own words but for causes that have
// none, whose system's words it quotes.

#include "FileFailure.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

TEST(FileFailure, EveryCauseHasASentenceOfItsOwn)
{
    const std::string systemWords = "Input/output error";
    std::set<std::string> sentences;
    for (const TFileCause cause :
         {TFileCause::NotFound, TFileCause::AccessDenied, TFileCause::InUse, TFileCause::DiskFull,
          TFileCause::TooLarge, TFileCause::ReadOnlyFileSystem, TFileCause::Gone}) {
        const std::string text = FileFailureText(cause, systemWords);
        SCOPED_TRACE(text);
        ASSERT_GT(text.size(), 10u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front())));
        EXPECT_EQ(text.back(), '.');
        EXPECT_EQ(text.find(systemWords), std::string::npos) << "a named cause needs no quote";
        EXPECT_TRUE(sentences.insert(text).second) << "two causes read alike";
    }
    EXPECT_EQ(FileFailureText(TFileCause::None, systemWords), "");
    EXPECT_EQ(FileFailureText(TFileCause::Other, systemWords),
              "El sistema dice: «Input/output error».");
    EXPECT_EQ(FileFailureText(TFileCause::Other, ""), "El sistema no dijo por qué.");
}

} // namespace
