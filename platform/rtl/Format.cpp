/*
 * Expands a printf-style pattern against typed arguments and builds the result in one string. A
 * single scan copies literal text, parses each conversion into a Spec, takes the next argument in
 * order and hands both to the formatter for that conversion letter. Each formatter first checks
 * the argument's kind, then builds the unpadded text and passes it through a shared padding step.
 * Errors leave by exception with the whole pattern quoted, so a caller gets either the complete
 * text or none.
 */
#include "platform/rtl/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/rtl/Exception.h"

namespace platform {
namespace {

// One parsed conversion. A precision of -1 means none was written, which differs from 0: "%.0f"
// asks for no decimals, while "%f" falls back to 6.
struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool blankSign = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

// Throws, so the formatters can call it in a default branch without returning a value afterwards.
[[noreturn]] void Fail(std::string_view pattern, const char* what) {
    throw Exception("Format '" + std::string(pattern) + "': " + what);
}

// Pads body (which may start with a sign or "0x") to the conversion's width.
std::string Pad(std::string body, const Spec& spec, bool numeric) {
    const size_t width = static_cast<size_t>(spec.width);
    if (body.size() >= width)
        return body;
    const size_t fill = width - body.size();
    // Left alignment is tested before zero padding, so "%-05d" of 42 gives "42" and three spaces;
    // trailing zeros would change the number.
    if (spec.leftAlign)
        return body + std::string(fill, ' ');
    // Zeros go between the sign or hex prefix and the digits: "%06d" of -42 gives "-00042", and
    // "%#06x" of 255 gives "0x00ff". Text, pointers and characters pass numeric as false and are
    // filled with spaces even with the 0 flag.
    if (spec.zeroPad && numeric) {
        size_t prefix = 0;
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' '))
            prefix = 1;
        if (body.size() > prefix + 1 && body[prefix] == '0' &&
            (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
            prefix += 2;
        return body.insert(prefix, fill, '0');
    }
    return std::string(fill, ' ') + body;
}

// Plus wins over blank when both flags are given, and a negative value ignores both.
std::string_view SignPrefix(bool negative, const Spec& spec) {
    if (negative)
        return "-";
    if (spec.plusSign)
        return "+";
    if (spec.blankSign)
        return " ";
    return {};
}

// Works on an unsigned magnitude with the sign kept apart, so that precision zeros can be added to
// the digits alone before the prefix is joined on.
std::string FormatInteger(const FormatArg& arg, const Spec& spec, std::string_view pattern) {
    bool negative = false;
    uint64_t magnitude = 0;
    switch (arg.GetKind()) {
    case FormatArg::Kind::Signed:
        negative = arg.Signed() < 0;
        // Subtracting in unsigned arithmetic also covers the smallest int64_t, whose magnitude
        // 2^63 has no signed counterpart; negating it as signed would overflow.
        magnitude = negative ? 0 - static_cast<uint64_t>(arg.Signed())
                             : static_cast<uint64_t>(arg.Signed());
        break;
    case FormatArg::Kind::Unsigned:
        magnitude = arg.Unsigned();
        break;
    default:
        Fail(pattern, "an integer conversion was given a non-integer argument");
    }
    int base = 10;
    if (spec.conversion == 'x' || spec.conversion == 'X')
        base = 16;
    else if (spec.conversion == 'o')
        base = 8;
    if (base != 10 && negative) {
        // Hex and octal of a negative value show its two's complement at its own width, as C does.
        magnitude = static_cast<uint64_t>(arg.Signed());
        // Cuts the sign extension back to the argument's own size: a 4-byte -1 becomes FFFFFFFF,
        // not sixteen F digits. The 8-byte case must skip this, because shifting a 64-bit value by
        // 64 is undefined.
        if (arg.Bytes() < 8)
            magnitude &= (uint64_t{1} << (8 * arg.Bytes())) - 1;
        negative = false;
    }
    char buffer[72];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base).ptr;
    std::string digits(buffer, end);
    if (spec.conversion == 'X')
        for (char& c : digits)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
    // Precision is the minimum number of digits: "%.2d" of 5 gives "05". Zero with precision 0
    // gives no digits, as in C.
    if (spec.precision >= 0) {
        if (spec.precision == 0 && magnitude == 0)
            digits.clear();
        if (digits.size() < static_cast<size_t>(spec.precision))
            digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
    }
    std::string_view prefix = base == 10 ? SignPrefix(negative, spec) : std::string_view();
    // Octal gets its extra "0" only if precision has not already put one in front: "%#o" of 8
    // gives "010", and "%#.3o" gives "010" as well.
    if (spec.alternate && magnitude != 0) {
        if (base == 16)
            prefix = spec.conversion == 'X' ? "0X" : "0x";
        else if (base == 8 && (digits.empty() || digits[0] != '0'))
            prefix = "0";
    }
    // An explicit precision switches off the 0 flag, as in C: "%05.2d" of 7 gives three spaces and
    // "07".
    Spec padSpec = spec;
    padSpec.zeroPad = spec.zeroPad && spec.precision < 0;
    return Pad(std::string(prefix) + digits, padSpec, true);
}

// Accepts integers too, converting them to double first, so "%.1f" of the integer 3 gives "3.0".
std::string FormatFloat(const FormatArg& arg, const Spec& spec, std::string_view pattern) {
    double value = 0;
    switch (arg.GetKind()) {
    case FormatArg::Kind::Float:
        value = arg.Float();
        break;
    case FormatArg::Kind::Signed:
        value = static_cast<double>(arg.Signed());
        break;
    case FormatArg::Kind::Unsigned:
        value = static_cast<double>(arg.Unsigned());
        break;
    default:
        Fail(pattern, "a floating-point conversion was given a non-number argument");
    }
    // signbit, unlike a comparison with zero, also sees the sign of negative zero, so -0.0 prints
    // as "-0.000000".
    const bool negative = std::signbit(value);
    const double magnitude = negative ? -value : value;
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so each pair such as 'E' and
    // 'e' shares one format choice.
    const char lower = static_cast<char>(spec.conversion | 0x20);
    std::chars_format format = std::chars_format::fixed;
    if (lower == 'e')
        format = std::chars_format::scientific;
    else if (lower == 'g')
        format = std::chars_format::general;
    // The largest double in fixed form has 309 digits before the point; with the default 6
    // decimals that makes 316 characters. to_chars ignores the locale, which keeps the decimal
    // separator a point.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, format,
                                lower == 'g' && precision == 0 ? 1 : precision);
    std::string digits(buffer, result.ptr);
    // Raises the exponent letter as well as "inf" and "nan", so "%E" writes "1.500000E+00" and
    // "%F" of infinity writes "INF".
    if (spec.conversion >= 'A' && spec.conversion <= 'Z')
        for (char& c : digits)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Infinity and NaN are padded with spaces even under the 0 flag, since zeros before "inf"
    // would make no number.
    return Pad(std::string(SignPrefix(negative, spec)) + digits, spec, std::isfinite(value));
}

std::string FormatText(const FormatArg& arg, const Spec& spec, std::string_view pattern) {
    if (arg.GetKind() != FormatArg::Kind::Text)
        Fail(pattern, "%s was given a non-text argument");
    std::string_view text = arg.Text();
    // For text, precision is a maximum counted in bytes: "%.3s" of "abcdef" gives "abc".
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
        text = text.substr(0, static_cast<size_t>(spec.precision));
    return Pad(std::string(text), spec, false);
}

std::string FormatPointer(const FormatArg& arg, const Spec& spec, std::string_view pattern) {
    if (arg.GetKind() != FormatArg::Kind::Pointer)
        Fail(pattern, "%p was given a non-pointer argument");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", arg.Pointer());
    return Pad(buffer, spec, false);
}

// The integer is narrowed to one char. The string is built with a count of 1, so a zero character
// is kept as a byte of the result.
std::string FormatChar(const FormatArg& arg, const Spec& spec, std::string_view pattern) {
    if (arg.GetKind() != FormatArg::Kind::Signed && arg.GetKind() != FormatArg::Kind::Unsigned)
        Fail(pattern, "%c was given a non-character argument");
    const char c =
        static_cast<char>(arg.GetKind() == FormatArg::Kind::Signed ? arg.Signed() : arg.Unsigned());
    return Pad(std::string(1, c), spec, false);
}

// Returns 0 and leaves pos alone when no digit is there, which makes a missing width 0 and a bare
// "." a precision of 0.
int ReadNumber(std::string_view pattern, size_t& pos) {
    int value = 0;
    while (pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9')
        value = value * 10 + (pattern[pos++] - '0');
    return value;
}

} // namespace

std::string FormatArgs(std::string_view pattern, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    size_t next = 0;
    size_t pos = 0;
    while (pos < pattern.size()) {
        const size_t percent = pattern.find('%', pos);
        if (percent == std::string_view::npos) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, percent - pos));
        pos = percent + 1;
        // "%%" is handled before any parsing and uses up no argument.
        if (pos < pattern.size() && pattern[pos] == '%') {
            out.push_back('%');
            ++pos;
            continue;
        }
        Spec spec;
        // Flags may come in any order and may repeat. A '0' here is always a flag, so in "%08d"
        // the width read afterwards is 8.
        for (; pos < pattern.size(); ++pos) {
            const char flag = pattern[pos];
            if (flag == '-')
                spec.leftAlign = true;
            else if (flag == '0')
                spec.zeroPad = true;
            else if (flag == '+')
                spec.plusSign = true;
            else if (flag == ' ')
                spec.blankSign = true;
            else if (flag == '#')
                spec.alternate = true;
            else
                break;
        }
        spec.width = ReadNumber(pattern, pos);
        if (pos < pattern.size() && pattern[pos] == '.') {
            ++pos;
            spec.precision = ReadNumber(pattern, pos);
        }
        // Length modifiers carry no meaning here: every argument knows its own width.
        while (pos < pattern.size() &&
               std::string_view("hlLqjzt").find(pattern[pos]) != std::string_view::npos)
            ++pos;
        if (pos >= pattern.size())
            Fail(pattern, "the pattern ends inside a conversion");
        spec.conversion = pattern[pos++];
        // Arguments are matched strictly by position. Ones left over when the pattern ends are
        // ignored, while a missing one throws.
        if (next >= args.size())
            Fail(pattern, "too few arguments");
        const FormatArg& arg = args[next++];
        switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            out += FormatInteger(arg, spec, pattern);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            out += FormatFloat(arg, spec, pattern);
            break;
        case 's':
            out += FormatText(arg, spec, pattern);
            break;
        case 'p':
            out += FormatPointer(arg, spec, pattern);
            break;
        case 'c':
            out += FormatChar(arg, spec, pattern);
            break;
        default:
            Fail(pattern, "unknown conversion");
        }
    }
    return out;
}

} // namespace platform
