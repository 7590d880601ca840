#include "app/utility.h"

namespace varno {

void errorTrap(Utility& utility) { endProgram(utility.services); }

}  // namespace varno
