// The window's second line for a take's file that failed: one Spanish
// sentence a cause.

#include "FileFailure.h"

#include <gtest/gtest.h>

namespace
{

// Runs each row of cause, system reason and expected sentence through FileFailureText. The reason
// reaches the text for Other alone, which quotes it between « and »; with an empty reason, Other
// has a sentence of its own. None gives no text at all.
TEST(FileFailure, EachCauseIsOneSpanishSentence)
{
    const struct {
        TFileCause cause;
        std::string reason;
        std::string text;
    } cases[] = {
        {TFileCause::None, "", ""},
        {TFileCause::NotFound, "No such file or directory", "La carpeta del archivo no existe."},
        {TFileCause::AccessDenied, "Permission denied",
         "No hay permiso para escribir el archivo en esa carpeta."},
        {TFileCause::InUse, "the file is in use by another program",
         "Otro programa, quizá otra grabación, tiene bloqueado el archivo."},
        {TFileCause::DiskFull, "No space left on device", "El disco está lleno."},
        {TFileCause::TooLarge, "a WAV file holds at most 4 GiB",
         "El archivo llegó al tamaño máximo que puede tener."},
        {TFileCause::ReadOnlyFileSystem, "Read-only file system",
         "El disco del archivo es de solo lectura."},
        {TFileCause::Other, "Input/output error", "El sistema dice: «Input/output error»."},
        {TFileCause::Other, "", "El sistema no dijo por qué."},
    };
    // The reason is printed to tell which row failed. Two rows have an empty one, and there the
    // expected text tells them apart.
    for (const auto& c : cases)
        EXPECT_EQ(FileFailureText(c.cause, c.reason), c.text) << c.reason;
}

} // namespace
