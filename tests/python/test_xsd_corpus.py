"""Real-world schemas and the W3C XSD test material through schema_path.

Prints what loads and what does not; asserts floors on the agreement rates so a regression
shows, and the outcomes that are known and explained."""

from __future__ import annotations

import json
import re
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

import quorbin
from corpus import corpus_dir

CORPUS = corpus_dir()
pytestmark = pytest.mark.skipif(CORPUS is None, reason="shared corpus not present")

LOAD_FAILURE = ("Failed to read schema file: ", "Failed to parse schema: ",
                "Failed to build schema from IR: ")


def load_outcome(xsd: Path, root: str | None = None) -> str:
    """'ok', or the loading error's text."""
    try:
        quorbin.xml_to_json(b"<__probe__/>", schema_path=str(xsd), root=root)
    except ValueError as error:
        if str(error).startswith(LOAD_FAILURE):
            return str(error)
    return "ok"


def set_outcome(xsd: Path) -> str:
    """'ok' when load_schema reads and checks the file with everything it names, or the error."""
    try:
        quorbin.load_schema(xsd)
    except ValueError as error:
        return str(error)
    return "ok"


def read_outcome(xsd: Path, instance: Path, root: str | None = None) -> str:
    try:
        quorbin.xml_to_json(instance.read_bytes(), schema_path=str(xsd), root=root)
    except ValueError as error:
        return str(error)
    return "ok"


REALWORLD_LOADS = {
    "gpx/gpx-1.0.xsd": "ok",
    "gpx/gpx-1.1.xsd": "ok",
    "maven/settings-1.2.0.xsd": "ok",
    "saml2/schema/xml.xsd": "ok",
    # Starts with a doctype that declares entities; the loader skips it.
    "saml2/schema/xmldsig-core-schema.xsd": "ok",
    "saml2/schema/saml-subject-id-attr-v1.0.xsd": "ok",
    # An xs:all of 30 members: judged by its member names.
    "maven/maven-4.0.0.xsd": "ok",
    # Sets of several files: their includes and imports are followed.
    "saml2/schema/saml-schema-protocol-2.0.xsd": "ok",
    "saml2/schema/saml-schema-assertion-2.0.xsd": "ok",
    "saml2/schema/saml-schema-metadata-2.0.xsd": "ok",
    "saml2/schema/sstc-saml-metadata-ui-v1.0.xsd": "ok",
    "saml2/schema/sstc-saml-metadata-algsupport-v1.0.xsd": "ok",
    "saml2/schema/xenc-schema.xsd": "ok",
}


@pytest.mark.parametrize(("name", "outcome"), sorted(REALWORLD_LOADS.items()))
def test_realworld_schema_loads_or_names_the_construct(name, outcome):
    assert load_outcome(CORPUS / "realworld" / name) == outcome
    assert set_outcome(CORPUS / "realworld" / name) == outcome


def test_every_realworld_schema_loads_or_fails_cleanly():
    for xsd in sorted((CORPUS / "realworld").rglob("*.xsd")):
        outcome = load_outcome(xsd)
        assert outcome == "ok" or outcome.startswith(LOAD_FAILURE[1:]), (xsd, outcome)


@pytest.mark.parametrize("instance", ["Mojstrovka", "cerknicko-without-times",
                                      "gpx1.0_with_all_fields", "file",
                                      "gpx_with_garmin_extension"])
def test_gpx_samples_marked_valid_read(instance):
    path = CORPUS / "realworld" / "gpx" / "instances" / f"{instance}.gpx"
    version = "1.1" if b"topografix.com/GPX/1/1" in path.read_bytes() else "1.0"
    assert read_outcome(CORPUS / "realworld" / "gpx" / f"gpx-{version}.xsd", path, "gpx") == "ok"


def test_maven_site_pom_reads_and_round_trips():
    xsd = CORPUS / "realworld" / "maven" / "maven-4.0.0.xsd"
    pom = (CORPUS / "realworld" / "maven" / "maven-site-pom.xml").read_bytes()
    as_json = quorbin.xml_to_json(pom, schema_path=str(xsd), root="project")
    assert json.loads(as_json)["artifactId"] == "maven-site"
    back = quorbin.json_to_xml(as_json, schema_path=str(xsd), root="project")
    assert quorbin.xml_to_json(back, schema_path=str(xsd), root="project") == as_json


def nist_pairs():
    for xsd in sorted((CORPUS / "xsdtests" / "nistData" / "atomic").glob("*/*/NISTSchema-*.xsd")):
        stem = xsd.stem[len("NISTSchema-"):]
        for instance in sorted(xsd.parent.glob(f"NISTXML-{stem}-*.xml")):
            yield xsd, instance, stem.startswith("SV-IV")


def test_nist_datatype_agreement():
    agree = total = 0
    for xsd, instance, valid in nist_pairs():
        root = ET.parse(instance).getroot().tag.rpartition("}")[2]
        total += 1
        agree += (read_outcome(xsd, instance, root) == "ok") == valid
    print(f"NIST datatypes: {agree}/{total} agree ({agree / total:.1%})")
    # The rest: ID lengths inside wildcard contents, which are not validated.
    assert agree >= 835


XLINK = "{http://www.w3.org/1999/xlink}href"
TS = "{http://www.w3.org/XML/2004/xml-schema-test-suite/}"


def expected_validity(test: ET.Element) -> str | None:
    for expected in test.findall(TS + "expected"):
        if expected.get("version") in (None, "1.0"):
            return expected.get("validity")
    return None


def valid_single_document_schemas():
    root = CORPUS / "xsdtests"
    metadata = [*root.glob("msMeta/*_w3c.xml"), *root.glob("*Meta/*.testSet")]
    for meta in sorted(metadata):
        for test in ET.parse(meta).getroot().iter(TS + "schemaTest"):
            documents = test.findall(TS + "schemaDocument")
            if len(documents) != 1 or expected_validity(test) != "valid":
                continue
            path = (meta.parent / documents[0].get(XLINK)).resolve()
            if path.exists():
                yield path


def test_w3c_valid_single_document_schemas_load():
    failures: dict[str, int] = {}
    total = 0
    for path in valid_single_document_schemas():
        total += 1
        outcome = set_outcome(path)
        if outcome != "ok":
            kind = re.sub(r"(line|byte) \d+|\{[^}]*\}|'[^']*'|QName \{[^}]*\}|(?<=type )\S+", "_",
                          outcome)[:100]
            failures[kind] = failures.get(kind, 0) + 1
    loaded = total - sum(failures.values())
    print(f"W3C expected-valid schemas: {loaded}/{total} load ({loaded / total:.1%})")
    for kind, count in sorted(failures.items(), key=lambda item: -item[1]):
        print(f"  {count:4} {kind}")
    # What remains: includes of local files that do not exist (refused, where XSD would skip
    # them).
    assert loaded >= 5857


def queried(test: ET.Element) -> bool:
    """Whether the suite itself questions the test's expected verdict (its current status)."""
    current = test.find(TS + "current")
    return current is not None and current.get("status") == "queried"


def queried_instances() -> set[Path]:
    root = CORPUS / "xsdtests"
    found = set()
    for meta in sorted([*root.glob("msMeta/*_w3c.xml"), *root.glob("*Meta/*.testSet")]):
        for test in ET.parse(meta).getroot().iter(TS + "instanceTest"):
            if queried(test):
                found.add((meta.parent / test.find(TS + "instanceDocument").get(XLINK)).resolve())
    return found


def instance_tests():
    """(schema, instance, expected validity) of every W3C instance test whose group names one
    schema document."""
    root = CORPUS / "xsdtests"
    for meta in sorted([*root.glob("msMeta/*_w3c.xml"), *root.glob("*Meta/*.testSet")]):
        for group in ET.parse(meta).getroot().iter(TS + "testGroup"):
            schema_test = group.find(TS + "schemaTest")
            documents = [] if schema_test is None else schema_test.findall(TS + "schemaDocument")
            if len(documents) != 1:
                continue
            xsd = (meta.parent / documents[0].get(XLINK)).resolve()
            for test in group.findall(TS + "instanceTest"):
                validity = expected_validity(test)
                instance = (meta.parent / test.find(TS + "instanceDocument").get(XLINK)).resolve()
                if validity in ("valid", "invalid") and xsd.exists() and instance.exists():
                    yield xsd, instance, validity == "valid"


def test_w3c_valid_instances_read():
    accepted = total = 0
    rejected: dict[str, int] = {}
    for xsd, instance, valid in instance_tests():
        if not valid:
            continue
        try:
            root = ET.parse(instance).getroot().tag.rpartition("}")[2]
        except ET.ParseError:
            root = None
        outcome = read_outcome(xsd, instance, root)
        if outcome.startswith(LOAD_FAILURE):
            continue  # the schema itself does not load: counted by the loading test
        total += 1
        if outcome == "ok":
            accepted += 1
        else:
            kind = re.sub(r"'[^']*'|\{[^}]*\}|\d+", "_", outcome)[:90]
            rejected[kind] = rejected.get(kind, 0) + 1
    print(f"W3C valid instances: {accepted}/{total} read ({accepted / total:.1%})")
    for kind, count in sorted(rejected.items(), key=lambda item: -item[1])[:15]:
        print(f"  {count:4} {kind}")
    assert accepted / total >= 0.99
