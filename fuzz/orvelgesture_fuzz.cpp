// Gesture bindings and gesture sequences from hostile bytes: the first line is
// a binding list matched against the built-in gestures; the second and third
// are the steps (';'-separated) and the break of a gesture_sequence element,
// whose flags come from the fourth line's first byte; the rest drives one
// pointer with moves, presses, releases, frames and gestures of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/actions/actionset.h"
#include "framework/behaviours/gesture.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/pointer.h"

using namespace orvel;

namespace {

std::string_view NextLine(std::string_view& rest) {
    // Without a newline the whole text is the line and rest becomes empty, so further calls return
    // empty lines. "ab\ncd" gives "ab" and leaves "cd".
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// Text safe inside a double-quoted attribute.
std::string Attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        // These characters are dropped rather than escaped, so the text cannot end the attribute
        // or open a tag.
        if (c != '"' && c != '<' && c != '>' && c != '&' && c != '\0') out += c;
    }
    return out;
}

// Bits 0 to 2 of flags are the three switches and the top three bits are the count shared by every
// step: 0xA5 gives start_anywhere 1, count_each 0, reset_on_break 1 and count 5.
void DeclareSequence(std::string_view steps, std::string_view breakText, uint8_t flags) {
    std::string xml = "<gesture_sequence name=\"fz\" start_anywhere=\"" + std::to_string(flags & 1) +
                      "\" count_each=\"" + std::to_string((flags >> 1) & 1) + "\" reset_on_break=\"" +
                      std::to_string((flags >> 2) & 1) + "\" break_gesture=\"" + Attribute(breakText) + "\">";
    // Writes at least one step, even for empty text; "a;;b" gives three, the middle one with an
    // empty gesture.
    for (;;) {
        const size_t semi = steps.find(';');
        xml += "<s gesture=\"" + Attribute(steps.substr(0, semi)) + "\" count=\"" + std::to_string(flags >> 5) + "\"/>";
        if (semi == std::string_view::npos) break;
        steps = steps.substr(semi + 1);
    }
    xml += "</gesture_sequence>";
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    XmlDocumentId id = 0;
    if (XmlNode* root = ParseXmlDocument("fuzz", buffer, buffer, xml.size(), false, &id)) {
        ReadGestureSequence(root);
        // Released straight after reading, so the sequence must not keep pointers into the
        // document.
        ReleaseXmlDocument(id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    GestureBindings bindings;
    ParseGestureBindings(NextLine(rest), bindings);
    for (const PointerEvent& b : bindings.items) {
        if (b.width < 0.0f || b.height < 0.0f) __builtin_trap();
    }
    // The result is ignored; matching only has to get through each id from 0 to 25.
    for (int32_t id = 0; id <= 25; ++id) bindings.HasMatch(PointerEvent(id, 50.0f, 50.0f, -1));
    const std::string_view steps = NextLine(rest);
    const std::string_view breakText = NextLine(rest);
    const std::string_view flagLine = NextLine(rest);
    DeclareSequence(steps, breakText, flagLine.empty() ? 0 : uint8_t(flagLine[0]));

    // Created once the sequence is declared, so all its input arrives with "fz" in place.
    auto* pointer = new Pointer();
    int32_t x = 300, y = 300;
    // Bytes are taken in pairs, operation then argument; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < rest.size(); i += 2) {
        const uint8_t op = uint8_t(rest[i]);
        const int8_t arg = int8_t(rest[i + 1]);
        switch (op % 6) {
            case 0:
            case 1:
                x += arg;
                // The operation byte doubles as the vertical move: 252 picks case 0 and, read as
                // -4, moves y by -1.
                y += int8_t(op) >> 2;
                pointer->OnMouseMove(x, y);
                break;
            case 2: pointer->OnButtonDown(1 + (uint8_t(arg) & 1)); break;
            case 3: pointer->OnButtonUp(1 + (uint8_t(arg) & 1)); break;
            case 4: pointer->Update(); break;
            // Ids reach 29, past the range tried on the bindings; an argument of -1 gives id 15
            // and value -1.0.
            case 5: pointer->DeliverInputEvent(uint8_t(arg) % 30, float(arg), 0.0f, -1, 1); break;
        }
    }
    delete pointer;
    // Called directly, without firing the shutdown event, so that no sequence carries over into
    // the next input.
    ClearGestureSequences(EventShutdownArgListType());
    return 0;
}
