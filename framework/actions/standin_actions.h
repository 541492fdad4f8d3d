#pragma once
// Stand-ins for the action engine's parts that land later (none at present).

namespace orvel {}  // namespace orvel
