// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/NumberText.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrane {

char RegionalDecimalSeparator() {
    QString point = QLocale::system().decimalPoint();
    // Only a single ASCII character is taken as the separator; a longer or non-ASCII decimal point
    // falls back to '.'.
    if (point.size() == 1 && point.at(0).unicode() < 0x80) return static_cast<char>(point.at(0).unicode());
    return '.';
}

std::string PlainText(long long value) {
    char buffer[32];
    // 32 bytes hold any long long, whose longest text is 20 characters with the minus sign, so
    // to_chars always fits here.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string SignedText(long long value) {
    if (value < 0) return PlainText(value);
    // Appended, not `" " + text`: GCC 12 takes that insert for an overlapping copy (-Wrestrict).
    std::string text(1, ' ');
    text += PlainText(value);
    return text;
}

namespace {

std::string WithSeparator(std::string text, char decimalSeparator) {
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

}  // namespace

std::string SingleText(float value, char decimalSeparator) {
    // This also catches -0.0f, which compares equal to zero, and keeps log10 below from seeing a
    // zero.
    if (value == 0.0f) return "0";
    // Seven significant digits, then strip trailing zeros; plain notation in the
    // range people type, scientific beyond it.
    char buffer[64];
    double magnitude = std::fabs(static_cast<double>(value));
    std::to_chars_result result;
    if (magnitude >= 1e-5 && magnitude < 1e15) {
        int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        // Six minus the decimal exponent keeps seven significant digits: 12.3f has exponent 1,
        // gives 5 decimals and "12.30000", trimmed to "12.3"; 0.05f has exponent -2, gives 8
        // decimals and "0.05000000", trimmed to "0.05".
        int decimals = std::max(0, 6 - exponent);
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                               std::chars_format::fixed, decimals);
        std::string text(buffer, result.ptr);
        // From 1e6 upward there are no decimals and no point, so the trimming must not run or it
        // would strip integer zeros such as those of "1000000".
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return WithSeparator(text, decimalSeparator);
    }
    // The float overload with precision 6 gives a seven-digit mantissa, like the fixed branch, for
    // magnitudes below 1e-5 or from 1e15 up.
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    std::string text(buffer, result.ptr);
    // Drop trailing zeros of the mantissa: 1.500000e+20 -> 1.5e+20.
    auto e = text.find('e');
    // Scientific text always has an 'e', so both parts exist.
    std::string mantissa = text.substr(0, e), tail = text.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return WithSeparator(mantissa + tail, decimalSeparator);
}

std::string FormatNumber(double value, std::string_view pattern, char decimalSeparator) {
    auto point = pattern.find('.');
    std::string_view integerPart = pattern.substr(0, point);
    // "#0.0" gives integerPart "#0", one decimal and one required integer digit; a '#' adds no
    // required digit.
    int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
    int minIntegerDigits = 0;
    for (char c : integerPart)
        if (c == '0') ++minIntegerDigits;

    char buffer[400];
    // The magnitude is formatted so that the sign can be decided after rounding.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                std::chars_format::fixed, decimals);
    std::string digits(buffer, result.ptr);
    auto dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    // With no '0' before the point, a zero whole part is dropped: 0.5 through ".0" gives ".5" with
    // the separator.
    if (whole == "0" && minIntegerDigits == 0) whole.clear();
    while (static_cast<int>(whole.size()) < minIntegerDigits) whole.insert(whole.begin(), '0');

    // Checked on the rounded digits: -0.04 through "0.0" gives "0.0" with no minus sign.
    bool isZero = digits.find_first_not_of("0.") == std::string::npos;
    std::string text = (value < 0 && !isZero) ? "-" : "";
    text += whole;
    if (decimals > 0) {
        text += decimalSeparator;
        text += fraction;
    }
    return text;
}

std::optional<double> ParseNumber(std::string_view text, char decimalSeparator) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);

    std::string normal;
    std::size_t i = 0;
    // A '+' is dropped because from_chars accepts no leading '+'; a '-' is kept.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    int digits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            normal += c;
            ++digits;
        } else if (c == decimalSeparator && !seenPoint) {
            normal += '.';
            seenPoint = true;
        } else {
            break;
        }
    }
    // A lone sign or separator has no digits and gives no value.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        int exponentDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) normal += text[i];
        // "1e" or "1e+" without exponent digits is rejected.
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ptr != normal.data() + normal.size()) return std::nullopt;
    // On out of range from_chars leaves value untouched, so the direction is read from the text.
    if (ec == std::errc::result_out_of_range) {
        // Too large is infinity (it overflows any target); too small is zero.
        auto e = normal.find('e');
        // With an exponent, a '-' after the 'e' means too small; without one, the text is too
        // small when its first nonzero digit stands after the point (or there is none), as in a
        // long "0.000…1".
        bool tiny = e != std::string::npos ? normal.find('-', e) != std::string::npos
                                           : normal.find_first_of("123456789") >= normal.find('.');
        // The sign of the text is kept on both the zero and the infinity.
        if (tiny) return normal.front() == '-' ? -0.0 : 0.0;
        return normal.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace kestrane
