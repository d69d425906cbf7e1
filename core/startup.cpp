#include "core/startup.h"

namespace core {

int runMain(int, char**) { return 0; }

}  // namespace core
