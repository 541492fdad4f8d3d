#pragma once
// The element listing (hvgame --list-elements): every element table the
// framework fills at start-up, each with its names, their count and the file
// that registered each name, written as the Markdown of docs/elements.md.
// Run before the engine starts: it reads the tables only.

#include <ostream>

namespace hvgame {

void ListElements(std::ostream& out);

}  // namespace hvgame
