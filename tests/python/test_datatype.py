import datetime

import pytest
from hypothesis import given
from hypothesis import strategies as st

from pytrevil.models.datatype import XmlDate, XmlDateTime, XmlDuration, XmlTime

VALID = {
    XmlDuration: [
        "P1Y", "P1Y2M3DT4H5M6.7S", "-PT30M", "PT0S", "P0D", "PT1.5S", "P10000Y", "PT36H",
        "P1M", "PT1M",
    ],
    XmlDateTime: [
        "2024-01-31T12:30:00", "2024-02-29T00:00:00Z", "2024-01-31T12:30:00.123456789+14:00",
        "-0044-03-15T12:00:00-05:30", "12345-01-01T00:00:00", "2024-12-31T24:00:00",
        "2024-12-31T24:00:00.000", "0001-01-01T00:00:00Z",
    ],
    XmlDate: [
        "2024-01-01", "2024-02-29", "2000-02-29", "-0004-02-29", "2024-01-01Z",
        "2024-01-01-14:00", "9999-12-31", "12345-06-30", "0000-02-29", "10000-02-29",
        "1" + "0" * 5000 + "-02-29",
    ],
    XmlTime: [
        "13:20:00", "00:00:00", "23:59:59.999", "24:00:00", "24:00:00Z", "13:20:00-05:00",
        "13:20:00+14:00",
    ],
}

INVALID = {
    XmlDuration: [
        "", "P", "-P", "PT", "P1YT", "1Y", "P1.5Y", "PT1.S", "PT.5S", "P-1Y", "P1M1Y", "p1y",
        "P1H", "PT1D", "+P1Y", "P 1Y", "P\u0661Y",
    ],
    XmlDateTime: [
        "2024-01-31", "2024-01-31T12:30", "2024-01-31 12:30:00", "2023-02-29T00:00:00",
        "2024-13-01T00:00:00", "2024-01-31T24:00:01", "2024-01-31T24:00:00.5",
        "2024-01-31T12:60:00", "2024-01-31T12:00:60", "2024-01-31T12:00:00+14:30",
        "2024-01-31T12:00:00+15:00", "2024-01-31T12:00:00+01:60", "2024-01-31T12:00:00z",
        "-0000-01-01T00:00:00", "02024-01-01T00:00:00", "24-01-01T00:00:00",
        "2024-01-31T12:00:00.", "2024-1-31T12:00:00", "2024-01-31T12:00:00+0100",
    ],
    XmlDate: [
        "", "2023-02-29", "1900-02-29", "2024-04-31", "2024-00-10", "2024-01-00", "2024-01-32",
        "-0000-01-01", "-0001-02-29", "10100-02-29", "2024-01-01T00:00:00", "2024/01/01",
        "2024-01-01+1:00",
    ],
    XmlTime: [
        "24:00:01", "24:01:00", "24:00:00.1", "25:00:00", "13:20", "13:20:00.", "1:20:00",
        "13:20:60", "13:20:00+14:01", "T13:20:00", "13:20:00 Z",
    ],
}


def cases(table):
    return [
        pytest.param(cls, text, id=f"{cls.__name__}-{text[:40]!r}")
        for cls, texts in table.items()
        for text in texts
    ]


@pytest.mark.parametrize(("cls", "text"), cases(VALID))
def test_valid_text_round_trips(cls, text):
    value = cls(text)
    assert str(value) == text
    assert repr(value) == f"{cls.__name__}({text!r})"
    assert cls.from_string(text) == value
    assert isinstance(cls.from_string(text), cls)
    # Surrounding XML whitespace is accepted, kept in str() and ignored by equality.
    padded = cls(f" \t{text}\r\n")
    assert str(padded) == f" \t{text}\r\n"
    assert padded == value and hash(padded) == hash(value)


@pytest.mark.parametrize(("cls", "text"), cases(INVALID))
def test_invalid_text_is_refused(cls, text):
    with pytest.raises(ValueError):
        cls(text)
    with pytest.raises(ValueError):
        cls.from_string(text)


@pytest.mark.parametrize(
    ("left", "right"),
    [
        (XmlDate("2024-01-01"), XmlDate("2024-01-02")),
        (XmlDate("2024-01-01"), XmlDateTime("2024-01-01T00:00:00")),
        (XmlDate("2024-01-01"), "2024-01-01"),
        (XmlTime("12:00:00Z"), XmlTime("12:00:00+00:00")),
        (XmlDuration("PT60M"), XmlDuration("PT1H")),
    ],
)
def test_unequal(left, right):
    assert left != right and right != left


def test_values_are_usable_as_keys():
    assert len({XmlTime("10:00:00"), XmlTime(" 10:00:00"), XmlTime("10:00:00Z")}) == 2


@pytest.mark.parametrize("cls", [XmlDuration, XmlDateTime, XmlDate, XmlTime])
@pytest.mark.parametrize("value", [None, b"2024-01-01", 20240101])
def test_non_text_is_a_type_error(cls, value):
    with pytest.raises(TypeError):
        cls(value)


@given(
    st.integers(min_value=1, max_value=9999),
    st.integers(min_value=0, max_value=13),
    st.integers(min_value=0, max_value=32),
)
def test_day_in_month_agrees_with_the_calendar(year, month, day):
    text = f"{year:04d}-{month:02d}-{day:02d}"
    try:
        datetime.date(year, month, day)
    except ValueError:
        with pytest.raises(ValueError):
            XmlDate(text)
        with pytest.raises(ValueError):
            XmlDateTime(text + "T00:00:00")
    else:
        assert str(XmlDate(text)) == text
        assert str(XmlDateTime(text + "T00:00:00")) == text + "T00:00:00"
