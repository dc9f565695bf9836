#pragma once

// The shared helpers under their usual names: number and date-time texts, ShowError and the
// other messages. Code that needs only one of them includes its own header.

#include "base/conversions.h"
#include "base/datetime.h"
#include "base/messages.h"
