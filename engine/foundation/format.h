#pragma once
// Typed formatter: printf-style format strings applied to a fixed list of
// typed arguments. Each conversion is formatted on its own and the argument it
// selects is converted to what the conversion letter asks for, so a letter
// that does not match the argument's type gives a defined text instead of
// undefined behaviour. "%N%" (one digit) takes argument N as text.

#include <cstdint>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Cursor over one format string; one per formatting call.
struct TFormatSpec {
    enum Kind : int { kText = 0, kChar = 1, kInteger = 2, kDouble = 3, kLongDouble = 4 };

    int position = 0;    // "%" of the current conversion; after it, just behind it
    int end = -1;        // last character of the current conversion
    int argNumber = -1;  // argument of the current conversion (1 = first)
    int nextArg = 1;     // argument of the next conversion without a position
    TString spec;        // "%s" for "%N%", else "%" through the conversion letter
    TString output;      // text built so far
    int kind = kText;

    // Finds the next conversion at or after start; false when there is none.
    bool Parse(const TString& format, int start);
    // Appends the literal text before the next conversion and parses it; false
    // (after appending the rest of the format) when no conversion is left.
    bool Next(const TString& format);
};

// One conversion for one argument. Numeric conversions keep the format's flags,
// width and precision but take the length modifier of the real argument type.
TString FormatIntArg(TFormatSpec& cursor, int value);
TString FormatTextArg(TFormatSpec& cursor, const TString& value);
TString FormatCStrArg(TFormatSpec& cursor, const char* value);
TString FormatPointerArg(TFormatSpec& cursor, const void* value);

TString FormatArg(TFormatSpec& cursor, int value);
TString FormatArg(TFormatSpec& cursor, unsigned value);
TString FormatArg(TFormatSpec& cursor, long value);
TString FormatArg(TFormatSpec& cursor, unsigned long value);
TString FormatArg(TFormatSpec& cursor, long long value);
TString FormatArg(TFormatSpec& cursor, unsigned long long value);
TString FormatArg(TFormatSpec& cursor, bool value);
TString FormatArg(TFormatSpec& cursor, double value);
TString FormatArg(TFormatSpec& cursor, const TString& value);
TString FormatArg(TFormatSpec& cursor, const char* value);
TString FormatArg(TFormatSpec& cursor, char* value);
TString FormatArg(TFormatSpec& cursor, const void* value);
template <typename T>
TString FormatArg(TFormatSpec& cursor, T* value) {
    return FormatArg(cursor, static_cast<const void*>(value));
}

// The format with every "%%" turned into "%"; conversions are left as they are.
TString FormatPlain(const TString& format);

// The formatting loop for any argument list. A conversion whose argument
// number names no argument takes the first one.
template <typename... Args>
TString FormatArgs(const TString& format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return FormatPlain(format);
    } else {
        TFormatSpec cursor;
        while (cursor.Next(format)) {
            int wanted = cursor.argNumber;
            if (wanted < 1 || wanted > static_cast<int>(sizeof...(Args))) wanted = 1;
            int i = 0;
            TString piece;
            ((++i == wanted ? (void)(piece = FormatArg(cursor, args)) : (void)0), ...);
            cursor.output += piece;
        }
        return cursor.output;
    }
}

}  // namespace CV50
