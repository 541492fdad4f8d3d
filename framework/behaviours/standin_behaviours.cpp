#include "framework/behaviours/standin_behaviours.h"

namespace orvel {

uint32_t RegisterInputName(const char* /*name*/) {
    static uint32_t count = 0;
    return ++count;
}

}  // namespace orvel
