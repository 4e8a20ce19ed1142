#pragma once

#include "platform/ProgramFolder.h"
#include "settings/RunSettings.h"

namespace tunelix::client {

// The client's program entry after the application object exists: the single-instance
// test, the objects in their creation order, the message loop. `settings`: what main
// read from the environment. Returns the exit code.
int runClient(const ProgramFolder &folder, const RunSettings &settings);

} // namespace tunelix::client
