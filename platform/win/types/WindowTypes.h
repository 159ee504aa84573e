#pragma once
// Hidden windows and their messages: user32's own, and the handler's record.

#include "types/BasicTypes.h"
#include "types/Message.h"
