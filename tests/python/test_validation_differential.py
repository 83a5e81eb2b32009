"""The validator's verdicts against the reference validator (libxml2, through lxml) on documents
made by mutating a valid document of a schema that uses every feature."""

from __future__ import annotations

import copy
import random
from pathlib import Path

import pytest

import quorbin

etree = pytest.importorskip("lxml.etree")

SCHEMA = Path(__file__).parent / "validation" / "every_feature.xsd"
VALID = (
    b'<root xmlns="urn:f" xmlns:o="urn:o" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
    b' o:a="1"><item id="1" key="k1"><name>ab-c</name><qty>12.5</qty>'
    b"<when>2024-02-29T10:00:00Z</when><ref>2</ref><tags>o:x o:y</tags><blob>AAEC</blob></item>"
    b'<item id="2.0" link="k1 k2" key="k2" xsi:type="Special"><name>x</name>'
    b'<qty xsi:nil="true"/><ref>1</ref><extra>P1D</extra></item><member>t<b>0A</b></member>'
    b"<mixed>m</mixed><all><y>1e3</y><x>2020-01</x></all><o:z/></root>"
)
TEXTS = ["", "0", "-1", "abc", "12.345", "2020-13-01", "P", "many", "9999.99", "10000", " x ",
         "o:q", "p:q", "=="]
NAMES = ["{urn:f}item", "{urn:f}head", "{urn:f}member", "{urn:o}w", "{urn:f}b", "{urn:f}name",
         "{urn:f}qty", "{urn:f}x"]


def mutate(root, rng: random.Random) -> None:
    element = rng.choice(list(root.iter()))
    parent = element.getparent()
    match rng.randrange(7):
        case 0 if parent is not None:
            parent.remove(element)
        case 1 if parent is not None:
            element.addnext(copy.deepcopy(element))
        case 2:
            element.text = rng.choice(TEXTS)
        case 3 if element.attrib:
            del element.attrib[rng.choice(list(element.attrib))]
        case 4:
            element.set(rng.choice(["id", "key", "kind", "link", "{urn:o}b", "bogus"]),
                        rng.choice(["1", "x", "k1", "k9", "2.0"]))
        case 5 if parent is not None:
            parent.insert(0, etree.Element(rng.choice(NAMES)))
        case 6 if parent is not None:
            element.tag = rng.choice(NAMES)


def libxml2_is_wrong(problems) -> bool:
    """Where libxml2 accepts what XSD refuses: it leaves IDREF values unresolved, and it passes
    over characters outside the base64 alphabet in base64Binary."""
    return all(p.reason == "id" and "IDREF" in p.message or "xs:base64Binary" in p.message
               for p in problems)


def test_verdicts_agree_with_the_reference():
    ours = quorbin.load_schema(SCHEMA)
    reference = etree.XMLSchema(etree.parse(str(SCHEMA)))
    assert ours.is_valid(VALID) and reference.validate(etree.fromstring(VALID))
    rng = random.Random(22)
    disagreements = []
    for _ in range(1000):
        root = etree.fromstring(VALID)
        for _ in range(rng.randrange(1, 3)):
            mutate(root, rng)
        document = etree.tostring(root)
        problems = list(ours.iter_errors(document))
        if (not problems) == reference.validate(etree.fromstring(document)):
            continue
        if problems and libxml2_is_wrong(problems):
            continue
        disagreements.append((document, [p.message for p in problems]))
    assert disagreements == []
