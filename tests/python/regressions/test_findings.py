"""Inputs that the fuzz targets and the reliability tests found wrong, kept so that they stay
fixed. Open findings are marked xfail(strict=True): the mark has to go when the fix lands."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

import pytest

import quorbin

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
FUZZ_CORPUS = Path(__file__).resolve().parents[3] / "fuzz" / "corpus"


@pytest.mark.parametrize("number", [b"0e-200", b"0.000E-30", b"-0e-325", b"0.0e-23", b"0e99"])
def test_zero_with_an_exponent_stays_zero(number):
    assert quorbin.json_to_xml(b"[%s]" % number) in (b"<root>0.0</root>", b"<root>-0.0</root>")


@pytest.mark.parametrize("number", [b"184467440737095516155161", b"18446744073709551615516", b"1e-400"])
def test_numbers_beyond_64_bits_read_as_the_nearest_double(number):
    assert quorbin.json_to_xml(b"[%s]" % number) == b"<root>%s</root>" % repr(float(number)).encode()


@pytest.mark.parametrize("number", [b"0E+400", b"1e309", b"10e308"])
def test_exponents_beyond_the_double_range_are_refused(number):
    with pytest.raises(ValueError, match="Number too big to be stored in double at line 1 column 2"):
        quorbin.json_to_xml(b"[%s]" % number)


@pytest.mark.parametrize("seed", sorted((FUZZ_CORPUS / "json_to_xml").glob("regression_*")), ids=lambda p: p.name)
def test_fuzz_regression_seeds_end_cleanly(seed):
    try:
        quorbin.json_to_xml(seed.read_bytes())
    except ValueError:
        pass


# Module-level classes: the annotations are strings, resolved in the module's namespace.
@dataclass
class EarlyBase:
    name: str = ""

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        # Reads while the new subclass exists but is not a dataclass of its own yet, as another
        # thread can at any moment.
        quorbin.deserialize(b"<Holder/>", Holder)


@dataclass
class Holder:
    item: EarlyBase | None = None


@dataclass
class EarlySub(EarlyBase):
    wings: int = 2


def test_subclass_seen_before_its_decorator_ran_gets_its_own_fields():
    doc = f'<Holder {XSI}><item xsi:type="EarlySub"><name>b</name><wings>4</wings></item></Holder>'.encode()
    assert quorbin.deserialize(doc, Holder).item == EarlySub("b", 4)
    assert b"<wings>4</wings>" in quorbin.serialize(Holder(EarlySub("b", 4)))
