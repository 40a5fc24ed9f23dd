#include "receiver/core/civil_date.h"

namespace {

// Floor division: the year and era arithmetic below needs it for negative values.
int64_t Floor_Div(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

Civil_Date Civil_From_Days(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int day = int(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const int month = int(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

int64_t Days_From_Civil(int64_t year, int month, int day) {
    year += Floor_Div(month - 1, 12);
    const int64_t month_from_march = ((month - 1) % 12 + 12 + 10) % 12; // March 0 .. February 11
    if (month_from_march >= 10) --year;                                 // January, February
    const int64_t era = Floor_Div(year, 400);
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * month_from_march + 2) / 5;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468 + (day - 1);
}
