"""The validator against the W3C XSD test suite and real-world documents.

The W3C figures are counted over the instance tests whose schema the reference validator
(libxml2, through lxml) loads; a schema that quorbin fails to load counts as a wrong verdict.
Run with -s to see the figures per test set."""

from __future__ import annotations

from collections import defaultdict
from pathlib import Path

import pytest

import quorbin
from corpus import corpus_dir
from test_xsd_corpus import instance_tests, queried_instances

CORPUS = corpus_dir()
pytestmark = pytest.mark.skipif(CORPUS is None, reason="shared corpus not present")


def test_w3c_instance_verdicts():
    etree = pytest.importorskip("lxml.etree")
    reference_loads: dict[Path, bool] = {}
    schemas: dict[Path, object] = {}
    # test set -> [valid, valid accepted, invalid, invalid rejected]
    counts: dict[str, list[int]] = defaultdict(lambda: [0, 0, 0, 0])
    # The same over the tests whose expected verdict the suite does not itself question.
    settled = [0, 0, 0, 0]
    questioned = queried_instances()
    for xsd, instance, valid in instance_tests():
        if xsd not in reference_loads:
            try:
                etree.XMLSchema(etree.parse(str(xsd)))
                reference_loads[xsd] = True
            except (etree.XMLSchemaParseError, etree.XMLSyntaxError):
                reference_loads[xsd] = False
        if not reference_loads[xsd]:
            continue
        if xsd not in schemas:
            try:
                schemas[xsd] = quorbin.load_schema(xsd)
            except ValueError as error:
                schemas[xsd] = error
        schema = schemas[xsd]
        # A schema that does not load gives no verdict: wrong whatever was expected.
        right = not isinstance(schema, ValueError) and schema.is_valid(instance.read_bytes()) == valid
        test_set = instance.relative_to(CORPUS / "xsdtests").parts[1]
        rows = [counts[test_set]] + ([] if instance in questioned else [settled])
        for row in rows:
            row[0 if valid else 2] += 1
            row[1 if valid else 3] += right
    total = [sum(column) for column in zip(*counts.values())]
    for test_set, (v, a, i, r) in sorted(counts.items()):
        print(f"  {test_set:28} valid accepted {a:4}/{v:<4}  invalid rejected {r:4}/{i}")
    print(f"W3C instance tests: valid accepted {total[1]}/{total[0]} ({total[1] / total[0]:.2%}),"
          f" invalid rejected {total[3]}/{total[2]} ({total[3] / total[2]:.2%})")
    print(f"  without the {len(questioned)} instance tests the suite marks as queried: valid accepted"
          f" {settled[1]}/{settled[0]} ({settled[1] / settled[0]:.2%}), invalid rejected"
          f" {settled[3]}/{settled[2]} ({settled[3] / settled[2]:.2%})")
    # What remains, by cause: the suite reads category escapes (\p{Lu}, \d) and
    # \p{IsPrivateUse} as matching no character beyond the BMP, where XSD 1.0 and its block
    # table have them match (those verdicts are queried by the suite itself); schemas reached
    # only through xsi:schemaLocation, which is never followed; entities of a schema's internal
    # DTD subset; an unknown block name; a restriction XSD 1.0 refuses and 1.1 allows.
    assert total[1] >= 2887 and total[1] / total[0] >= 0.995
    assert total[3] >= 2104 and settled[3] / settled[2] >= 0.99


GPX = CORPUS / "realworld" / "gpx" if CORPUS else Path()
SAML = CORPUS / "realworld" / "saml2" if CORPUS else Path()

# (schema, instance, root, the line of the first problem or None when valid); the lines are
# those the reference validator names.
REALWORLD = [
    ("gpx/gpx-1.0.xsd", "gpx/instances/Mojstrovka.gpx", None),
    ("gpx/gpx-1.0.xsd", "gpx/instances/cerknicko-without-times.gpx", None),
    ("gpx/gpx-1.0.xsd", "gpx/instances/gpx1.0_with_all_fields.gpx", None),
    ("gpx/gpx-1.0.xsd", "gpx/instances/iso8859-1encoded.gpx", None),
    ("gpx/gpx-1.1.xsd", "gpx/instances/file.gpx", None),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx_with_garmin_extension.gpx", None),
    ("gpx/gpx-1.0.xsd", "gpx/instances/korita-zbevnica.gpx", 23),
    ("gpx/gpx-1.0.xsd", "gpx/instances/visnjan.gpx", 11),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx1.1_with_all_fields.gpx", 26),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx1.1_with_extensions.gpx", 3),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx1.1_with_extensions_without_namespaces.gpx", 3),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx-without-root-attributes.gpx", 2),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx-without-xml-declaration.gpx", 1),
    ("maven/maven-4.0.0.xsd", "maven/maven-site-pom.xml", None),
    *[("saml2/schema/saml-schema-protocol-2.0.xsd", f"saml2/instances/assertion/{name}.xml",
       5 if name == "SURFconext_two_assertions" else None)
      for name in ("FrkoIdP", "FrkoIdP_invalid_digest", "LogoutResponse", "SURFconext",
                   "SURFconext_two_assertions", "ShibIdpEnc", "adfs_idp_response",
                   "simpleSAMLphp")],
    *[("saml2/schema/saml-schema-metadata-2.0.xsd", f"saml2/instances/metadata/{name}.xml", None)
      for name in ("idp.tuxed.net", "localhost", "x509idp.moonshot.utr.surfcloud.nl_metadata")],
]


@pytest.mark.parametrize(("xsd", "instance", "line"), REALWORLD)
def test_realworld_documents(xsd, instance, line):
    schema = quorbin.load_schema(CORPUS / "realworld" / xsd)
    errors = list(schema.iter_errors((CORPUS / "realworld" / instance).read_bytes()))
    assert (errors[0].line if errors else None) == line
