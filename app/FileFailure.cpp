/*
 * Maps a file failure's cause to a fixed Spanish sentence, falling back on the system's own words
 * for a cause without one.
 */
#include "FileFailure.h"

std::string FileFailureText(TFileCause Cause, const std::string& Reason)
{
    switch (Cause) {
    case TFileCause::None:
        return {};
    case TFileCause::NotFound:
        return "La carpeta del archivo no existe.";
    case TFileCause::AccessDenied:
        return "No hay permiso para escribir el archivo en esa carpeta.";
    case TFileCause::InUse:
        return "Otro programa, quizá otra grabación, tiene bloqueado el archivo.";
    case TFileCause::DiskFull:
        return "El disco está lleno.";
    case TFileCause::TooLarge:
        return "El archivo llegó al tamaño máximo que puede tener.";
    case TFileCause::ReadOnlyFileSystem:
        return "El disco del archivo es de solo lectura.";
    case TFileCause::Gone:
        return "El archivo se borró, se movió o se reemplazó por otro durante la grabación.";
    case TFileCause::Other:
        // Leaves the switch for the text built from Reason, as would any value without a case.
        break;
    }
    // Otherwise an empty Reason would show the user empty quotes, «».
    if (Reason.empty()) return "El sistema no dijo por qué.";
    return "El sistema dice: «" + Reason + "».";
}
