"""XML Schema duration, dateTime, date and time values kept as their lexical text.

Each class checks that its text has the lexical form of its XML Schema type and keeps the text
unchanged, so that ``str()`` gives back exactly what was read. Surrounding XML whitespace (space,
tab, carriage return, line feed) is allowed, as the types collapse whitespace. Two values are equal
when their texts without that whitespace are equal: the comparison is textual, with no
normalisation, so ``PT60M`` and ``PT1H``, or ``12:00:00Z`` and ``12:00:00+00:00``, differ.

Dates are checked on the proleptic Gregorian calendar with the leap-year rule applied to the year
as written: ``0000`` is a leap year and so is ``-0004``; ``-0000`` is refused. ``24:00:00`` is
accepted as the end of a day, with zero minutes, seconds and fraction only. A time zone is ``Z`` or
``+hh:mm``/``-hh:mm`` within 14 hours.
"""

from __future__ import annotations

import re
from typing import TypeVar

__all__ = ["XmlDate", "XmlDateTime", "XmlDuration", "XmlTime"]

_XML_SPACE = " \t\r\n"

_TIME_ZONE = r"(?:Z|[+-](?P<tz_hour>[0-9]{2}):(?P<tz_minute>[0-9]{2}))?"
# Four digits, or more without a leading zero.
_DATE = r"(?P<sign>-)?(?P<year>[1-9][0-9]{4,}|[0-9]{4})-(?P<month>[0-9]{2})-(?P<day>[0-9]{2})"
_TIME = (
    r"(?P<hour>[0-9]{2}):(?P<minute>[0-9]{2}):(?P<second>[0-9]{2})(?:\.(?P<fraction>[0-9]+))?"
)

_DATE_FORM = re.compile(_DATE + _TIME_ZONE, re.ASCII)
_TIME_FORM = re.compile(_TIME + _TIME_ZONE, re.ASCII)
_DATE_TIME_FORM = re.compile(_DATE + "T" + _TIME + _TIME_ZONE, re.ASCII)
_DURATION_FORM = re.compile(
    r"-?P(?:[0-9]+Y)?(?:[0-9]+M)?(?:[0-9]+D)?"
    r"(?:T(?:[0-9]+H)?(?:[0-9]+M)?(?:[0-9]+(?:\.[0-9]+)?S)?)?",
    re.ASCII,
)

_DAYS_IN_MONTH = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def _is_leap(year: int) -> bool:
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _date_fits(match: re.Match[str]) -> bool:
    # The leap-year rule repeats every 400 years and 400 divides 10000, so the last four digits
    # decide, however long the year.
    year = int(match["year"][-4:])
    month = int(match["month"])
    day = int(match["day"])
    if (match["sign"] and match["year"] == "0000") or not 1 <= month <= 12 or day < 1:
        return False
    last = 29 if month == 2 and _is_leap(year) else _DAYS_IN_MONTH[month - 1]
    return day <= last


def _time_fits(match: re.Match[str]) -> bool:
    hour = int(match["hour"])
    minute = int(match["minute"])
    second = int(match["second"])
    if hour == 24:
        return minute == 0 and second == 0 and not (match["fraction"] or "").strip("0")
    return hour <= 23 and minute <= 59 and second <= 59


def _time_zone_fits(match: re.Match[str]) -> bool:
    if match["tz_hour"] is None:
        return True
    hour = int(match["tz_hour"])
    minute = int(match["tz_minute"])
    return minute <= 59 and (hour < 14 or (hour == 14 and minute == 0))


_T = TypeVar("_T", bound="_LexicalValue")


class _LexicalValue:
    """A value of one XML Schema type, kept as the text it was given."""

    __slots__ = ("_text",)
    _XSD_NAME = ""

    def __init__(self, text: str) -> None:
        if not isinstance(text, str):
            kind = type(text).__name__
            raise TypeError(f"{type(self).__name__}() argument must be str, not {kind}")
        if not self._is_lexical(text.strip(_XML_SPACE)):
            raise ValueError(f"invalid {self._XSD_NAME} text: {text!r}")
        self._text = text

    @classmethod
    def from_string(cls: type[_T], text: str) -> _T:
        """Reads ``text``; raises ValueError when it is not of the type's lexical form."""
        return cls(text)

    @staticmethod
    def _is_lexical(text: str) -> bool:
        raise NotImplementedError

    def _key(self) -> str:
        return self._text.strip(_XML_SPACE)

    def __str__(self) -> str:
        return self._text

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self._text!r})"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, _LexicalValue) or other._XSD_NAME != self._XSD_NAME:
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash((self._XSD_NAME, self._key()))


class XmlDuration(_LexicalValue):
    """An ``xs:duration`` such as ``P1Y2M3DT4H5M6.7S`` or ``-PT30M``."""

    __slots__ = ()
    _XSD_NAME = "xs:duration"

    @staticmethod
    def _is_lexical(text: str) -> bool:
        # At least one component, and a T only before time components.
        return _DURATION_FORM.fullmatch(text) is not None and not text.endswith(("P", "T"))


class XmlDateTime(_LexicalValue):
    """An ``xs:dateTime`` such as ``2024-01-31T12:30:00.5+01:00``."""

    __slots__ = ()
    _XSD_NAME = "xs:dateTime"

    @staticmethod
    def _is_lexical(text: str) -> bool:
        match = _DATE_TIME_FORM.fullmatch(text)
        return (
            match is not None
            and _date_fits(match)
            and _time_fits(match)
            and _time_zone_fits(match)
        )


class XmlDate(_LexicalValue):
    """An ``xs:date`` such as ``2024-02-29`` or ``2024-02-29Z``."""

    __slots__ = ()
    _XSD_NAME = "xs:date"

    @staticmethod
    def _is_lexical(text: str) -> bool:
        match = _DATE_FORM.fullmatch(text)
        return match is not None and _date_fits(match) and _time_zone_fits(match)


class XmlTime(_LexicalValue):
    """An ``xs:time`` such as ``13:20:00`` or ``24:00:00Z``."""

    __slots__ = ()
    _XSD_NAME = "xs:time"

    @staticmethod
    def _is_lexical(text: str) -> bool:
        match = _TIME_FORM.fullmatch(text)
        return match is not None and _time_fits(match) and _time_zone_fits(match)
