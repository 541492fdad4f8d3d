#pragma once
// Where each element name of an element table was registered: the register
// functions of the tables take the caller's source file as a last argument
// defaulting to __builtin_FILE() (std::source_location is missing from the
// clang this tree builds its fuzz targets with), so the element listing
// (hvgame --list-elements) can name the file behind an element.
// Filled during static initialisation, read afterwards; main thread only.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

// table is the address of the table's container: it tells tables apart;
// file is the compiler's name of the registering file.
void NoteElementSource(const void* table, std::string_view name, const char* file);
// The file (relative to the source tree) that last registered the name in the
// table; empty when the name was never noted.
std::string ElementSource(const void* table, std::string_view name);
// How many registrations the table has had: more than its names when a name
// was registered again (a registration run twice, or two files claiming a name).
size_t ElementRegistrations(const void* table);

}  // namespace orvel
