"""Dates of the 1900 system as the reader writes them."""
import datetime


def serial_text(serial):
    """The date text of a serial, by the calendar (valid from serial 61 on)."""
    moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=serial)
    return moment.date().isoformat() if moment.time() == datetime.time(0) else moment.isoformat(timespec="seconds")
