// SPDX-License-Identifier: ISC
// Generalized Time values as the instant they name.
#include "dn/generalized_time.h"

namespace aclstrip::dn {
namespace {

// Takes `count` digits at `at` as one number; false, with `at` unmoved,
// when there are fewer.
bool take_number(std::string_view text, std::size_t& at, std::size_t count, int& number)
{
    if (text.size() - at < count)
        return false;
    int taken = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        taken = taken * 10 + (text[i] - '0');
    }
    number = taken;
    at += count;
    return true;
}

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

struct instant {
    int year, month, day;
    int minute_of_day;
};

// Moves the instant by `minutes`, less than a day either way; false when
// that leaves the years 0000 to 9999.
bool shift(instant& at, int minutes)
{
    constexpr int minutes_per_day = 24 * 60;
    at.minute_of_day += minutes;
    if (at.minute_of_day < 0) {
        at.minute_of_day += minutes_per_day;
        if (--at.day == 0) {
            if (--at.month == 0) {
                at.month = 12;
                if (--at.year < 0)
                    return false;
            }
            at.day = days_in_month(at.year, at.month);
        }
    } else if (at.minute_of_day >= minutes_per_day) {
        at.minute_of_day -= minutes_per_day;
        if (++at.day > days_in_month(at.year, at.month)) {
            at.day = 1;
            if (++at.month > 12) {
                at.month = 1;
                if (++at.year > 9999)
                    return false;
            }
        }
    }
    return true;
}

// The zone after the time: 'Z' (or 'z', as case folding writes it), or a
// sign, hours and optional minutes, as the minutes to add to reach UTC.
bool take_zone(std::string_view text, std::size_t& at, int& to_utc)
{
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
        to_utc = 0;
        return true;
    }
    if (at == text.size() || (text[at] != '+' && text[at] != '-'))
        return false;
    const int sign = text[at++] == '+' ? -1 : 1;
    int hours = 0;
    int minutes = 0;
    if (!take_number(text, at, 2, hours) || hours > 23)
        return false;
    if (take_number(text, at, 2, minutes) && minutes > 59)
        return false;
    to_utc = sign * (hours * 60 + minutes);
    return true;
}

void append_two_digits(int number, std::string& out)
{
    out.push_back(static_cast<char>('0' + number / 10));
    out.push_back(static_cast<char>('0' + number % 10));
}

}  // namespace

bool append_generalized_time(std::string_view value, std::string& out)
{
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    instant at{};
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::size_t next = 0;
    if (!take_number(value, next, 4, at.year) || !take_number(value, next, 2, at.month) || at.month < 1 ||
        at.month > 12 || !take_number(value, next, 2, at.day) || at.day < 1 ||
        at.day > days_in_month(at.year, at.month) || !take_number(value, next, 2, hour) || hour > 23)
        return false;
    if (take_number(value, next, 2, minute) && (minute > 59 || (take_number(value, next, 2, second) && second > 60)))
        return false;
    // A fraction may follow the hour, the minute or the second; it is kept
    // as the fraction of the second wherever it stood, as a directory server
    // writes it, so the same digits after any field name one instant.
    std::string_view fraction;
    if (next < value.size() && (value[next] == '.' || value[next] == ',')) {
        const std::size_t begin = ++next;
        while (next < value.size() && value[next] >= '0' && value[next] <= '9')
            ++next;
        if (next == begin)
            return false;
        fraction = value.substr(begin, next - begin);
        while (!fraction.empty() && fraction.back() == '0')
            fraction.remove_suffix(1);
    }
    int to_utc = 0;
    if (!take_zone(value, next, to_utc) || next != value.size())
        return false;
    at.minute_of_day = hour * 60 + minute;
    if (!shift(at, to_utc))
        return false;
    append_two_digits(at.year / 100, out);
    append_two_digits(at.year % 100, out);
    append_two_digits(at.month, out);
    append_two_digits(at.day, out);
    append_two_digits(at.minute_of_day / 60, out);
    append_two_digits(at.minute_of_day % 60, out);
    append_two_digits(second, out);
    if (!fraction.empty()) {
        out.push_back('.');
        out.append(fraction);
    }
    out.push_back('Z');
    return true;
}

}  // namespace aclstrip::dn
