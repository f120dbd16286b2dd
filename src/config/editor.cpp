// The item editor (being built).
#include "config/config.h"

namespace korval {

void config_korval() {}

void working() {}

}  // namespace korval
