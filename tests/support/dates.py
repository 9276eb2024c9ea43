"""Dates of the spreadsheet date systems, from Python's datetime: the texts the reader writes
for serials and the serials of dates."""
import datetime

DAY0 = datetime.date(1899, 12, 30).toordinal()  # the 1900 system's day 0
CYCLE_DAYS = 146097  # every 400 years the calendar repeats


def serial_text(serial):
    """The date text of a serial, by the calendar (valid from serial 61 on)."""
    moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=serial)
    return moment.date().isoformat() if moment.time() == datetime.time(0) else moment.isoformat(timespec="seconds")


def days_after_day0(year, month, day):
    """Days from 1899-12-30 to a date of the proleptic calendar, any year."""
    cycles = (year - 1) // 400
    return datetime.date(year - 400 * cycles, month, day).toordinal() + cycles * CYCLE_DAYS - DAY0


def date_after_day0(days):
    """The date (year, month, day) `days` after 1899-12-30, any year."""
    ordinal = DAY0 + days
    cycles = (ordinal - 1) // CYCLE_DAYS
    d = datetime.date.fromordinal(ordinal - cycles * CYCLE_DAYS)
    return d.year + 400 * cycles, d.month, d.day


def shown_date(serial_day, date1904=False):
    """The date a whole serial shows. The 1900 system counts a 29 February 1900 (serial 60),
    shown as spreadsheet programs show it, so serials 1 to 59 are a day later than their count
    from 1899-12-30; the 1904 system counts from 1904-01-01."""
    if date1904:
        return date_after_day0(serial_day + 1462)
    if serial_day == 60:
        return 1900, 2, 29
    return date_after_day0(serial_day + 1 if 1 <= serial_day < 60 else serial_day)


def serial_1900(year, month, day):
    """The 1900 system's serial of a date, or None before 1900-01-01."""
    days = days_after_day0(year, month, day)
    if days < 2:
        return None
    return days - 1 if days <= 60 else days
