"""Inputs that the fuzz targets and the reliability tests found wrong, kept so that they stay
fixed. Open findings are marked xfail(strict=True): the mark has to go when the fix lands."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

import pytest

import quorbin

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")
FUZZ_CORPUS = Path(__file__).resolve().parents[3] / "fuzz" / "corpus"


@pytest.mark.skipif(UNDER_SANITIZER, reason="the undefined behaviour behind it ends a sanitized process")
@pytest.mark.xfail(strict=True, reason="open: a zero significand with an exponent beyond +-22 "
                   "reads as a non-zero double (or 'Number too big') in the schema-less JSON reader")
@pytest.mark.parametrize("number", [b"0e-200", b"0.000E-30", b"-0e-325", b"0.0e-23", b"0e99", b"0E+400"])
def test_zero_with_an_exponent_stays_zero(number):
    assert quorbin.json_to_xml(b"[%s]" % number) in (b"<root>0.0</root>", b"<root>-0.0</root>")


@pytest.mark.skipif(UNDER_SANITIZER, reason="the undefined behaviour behind it ends a sanitized process")
@pytest.mark.xfail(strict=True, reason="open: integers beyond 64 bits read as the wrong double "
                   "in the schema-less JSON reader")
@pytest.mark.parametrize("number", [b"184467440737095516155161", b"18446744073709551615516"])
def test_integers_beyond_64_bits_read_as_the_nearest_double(number):
    assert quorbin.json_to_xml(b"[%s]" % number) == b"<root>%s</root>" % repr(float(number)).encode()


@pytest.mark.skipif(UNDER_SANITIZER, reason="the undefined behaviour behind it ends a sanitized process")
@pytest.mark.parametrize("seed", sorted((FUZZ_CORPUS / "json_to_xml").glob("regression_*")), ids=lambda p: p.name)
def test_fuzz_regression_seeds_end_cleanly(seed):
    try:
        quorbin.json_to_xml(seed.read_bytes())
    except ValueError:
        pass


@pytest.mark.xfail(strict=True, reason="open: a subclass bound while its dataclass decorator has "
                   "not run yet keeps the base's fields for good")
def test_subclass_seen_before_its_decorator_ran_gets_its_own_fields():
    @dataclass
    class Base:
        name: str = ""

        def __init_subclass__(cls, **kwargs):
            super().__init_subclass__(**kwargs)
            # Reads while the new subclass exists but is not a dataclass of its own yet, as
            # another thread can at any moment.
            quorbin.deserialize(b"<Holder/>", Holder)

    @dataclass
    class Holder:
        item: Base = None

    @dataclass
    class Sub(Base):
        wings: int = 2

    doc = f'<Holder {XSI}><item xsi:type="Sub"><name>b</name><wings>4</wings></item></Holder>'.encode()
    assert quorbin.deserialize(doc, Holder).item == Sub("b", 4)
    assert b"<wings>4</wings>" in quorbin.serialize(Holder(Sub("b", 4)))
