#pragma once
// A message as a hidden window's handler receives it, on every platform.

#include "types/BasicTypes.h"

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};
