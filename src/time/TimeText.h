// The texts of the values that a log record does not hold as text: the time
// (ISO form, or the form of a locale), the Verbose flag and the line number.
#pragma once

#include "locale/LocaleTimeFormat.h"
#include "time/IsoText.h"
#include "time/LocaleText.h"
#include "time/ValueText.h"
