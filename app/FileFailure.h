#pragma once
// Why a take's file failed, in one Spanish sentence for the second line of
// the window's error box, beneath the engine's own text.

#include "runtime/Stream.h"

#include <string>

// Empty for TFileCause::None; Reason, the system's own words, is quoted for
// TFileCause::Other.
std::string FileFailureText(TFileCause Cause, const std::string& Reason);
