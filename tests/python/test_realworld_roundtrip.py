"""The real-world schemas with their samples: every sample marked valid converts to JSON with
its schema, and the XML written back from that JSON is valid against the same schema by an
independent validator."""

from __future__ import annotations

import pytest

import quorbin
from corpus import corpus_dir

CORPUS = corpus_dir()
pytestmark = pytest.mark.skipif(CORPUS is None, reason="shared corpus not present")
etree = pytest.importorskip("lxml.etree")

GPX = ("gpx", "gpx/instances")
SAML = "saml2/schema/saml-schema-protocol-2.0.xsd"
METADATA = "saml2/schema/saml-schema-metadata-2.0.xsd"
VALID_SAMPLES = [
    ("gpx/gpx-1.0.xsd", "gpx/instances/Mojstrovka.gpx", "gpx"),
    ("gpx/gpx-1.0.xsd", "gpx/instances/cerknicko-without-times.gpx", "gpx"),
    ("gpx/gpx-1.0.xsd", "gpx/instances/gpx1.0_with_all_fields.gpx", "gpx"),
    ("gpx/gpx-1.0.xsd", "gpx/instances/iso8859-1encoded.gpx", "gpx"),
    ("gpx/gpx-1.1.xsd", "gpx/instances/file.gpx", "gpx"),
    ("gpx/gpx-1.1.xsd", "gpx/instances/gpx_with_garmin_extension.gpx", "gpx"),
    ("maven/maven-4.0.0.xsd", "maven/maven-site-pom.xml", "project"),
    *[(SAML, f"saml2/instances/assertion/{name}.xml", root) for name, root in [
        ("FrkoIdP", "Response"), ("FrkoIdP_invalid_digest", "Response"),
        ("FrkoIdP_invalid_signature", "Response"), ("FrkoIdP_not_signed", "Response"),
        ("LogoutResponse", "LogoutResponse"), ("SURFconext", "Response"),
        ("SURFsecureID_error", "Response"), ("ShibIdpEnc", "Response"),
        ("adfs_idp_response", "Response"), ("ePPN_scope_mismatch", "Response"),
        ("simpleSAMLphp", "Response"), ("x509idp.moonshot.utr.surfcloud.nl", "Response")]],
    *[(METADATA, f"saml2/instances/metadata/{name}.xml", "EntityDescriptor")
      for name in ["idp.tuxed.net", "localhost", "x509idp.moonshot.utr.surfcloud.nl_metadata"]],
]

_validators: dict[str, object] = {}


def reference_validator(xsd: str):
    if xsd not in _validators:
        _validators[xsd] = etree.XMLSchema(etree.parse(str(CORPUS / "realworld" / xsd)))
    return _validators[xsd]


@pytest.mark.parametrize(("xsd", "sample", "root"), VALID_SAMPLES,
                         ids=[sample for _, sample, _ in VALID_SAMPLES])
def test_valid_sample_round_trips_to_valid_xml(xsd, sample, root):
    validator = reference_validator(xsd)
    source = (CORPUS / "realworld" / sample).read_bytes()
    assert validator.validate(etree.fromstring(source)), "the corpus marks this sample valid"
    schema = quorbin.load_schema(str(CORPUS / "realworld" / xsd))
    json_text = quorbin.xml_to_json(source, schema_path=schema, root=root)
    assert json_text == quorbin.xml_to_json(source, schema_path=str(CORPUS / "realworld" / xsd),
                                            root=root)
    written = quorbin.json_to_xml(json_text, schema_path=schema, root=root)
    document = etree.fromstring(written)
    assert validator.validate(document), validator.error_log.last_error
