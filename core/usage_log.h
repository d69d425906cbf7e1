// The usage log lives with the other recordings (record/usage_log.h); the session and the
// subsystems above it name it here.
#pragma once

#include "record/usage_log.h"

namespace core {

using record::closeUsageLog;
using record::LogUsage;
using record::openUsageLog;
using record::usageLogLine;
using record::usageLogOpen;

}  // namespace core
