#pragma once
// Hidden windows and their messages: user32's own, and the handler's record.
// Linux's twin: linux/types/WindowTypes.h.

#include "types/BasicTypes.h"
#include "types/Message.h"
