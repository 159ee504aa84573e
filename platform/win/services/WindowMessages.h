#pragma once
// Posting and sending a window's messages: user32's own (PostMessageA,
// SendMessageA). Linux's twin: linux/services/WindowMessages.h.

#include "types/WindowTypes.h"
