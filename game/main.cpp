// Placeholder entry point until the application shell exists.
#include <cstdio>

#include "engine/foundation/thread.h"

int main(int argc, char** argv) {
    CV50::RegisterThreadIndex();
    std::printf("hvgame: engine foundation only; the application shell is not built yet.\n");
    return 0;
}
