"""Generated classes for the corpus schemas: the real-world samples and the W3C documents marked
valid go round the class road (read, written, checked by an independent validator, read again
to an equal object). Prints the figures; asserts floors at what is reached."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

import quorbin
from corpus import corpus_dir
from generated import element_class, generate_quietly, import_module, round_trip

CORPUS = corpus_dir()
pytestmark = pytest.mark.skipif(CORPUS is None, reason="shared corpus not present")
etree = pytest.importorskip("lxml.etree")

REALWORLD = {
    "gpx/gpx-1.0.xsd": ["gpx/instances/Mojstrovka.gpx", "gpx/instances/cerknicko-without-times.gpx",
                        "gpx/instances/gpx1.0_with_all_fields.gpx",
                        "gpx/instances/iso8859-1encoded.gpx"],
    "gpx/gpx-1.1.xsd": ["gpx/instances/file.gpx", "gpx/instances/gpx_with_garmin_extension.gpx"],
    "maven/maven-4.0.0.xsd": ["maven/maven-site-pom.xml"],
    "maven/settings-1.2.0.xsd": [],
    "saml2/schema/saml-schema-protocol-2.0.xsd": [
        f"saml2/instances/assertion/{name}.xml" for name in [
            "FrkoIdP", "FrkoIdP_invalid_digest", "FrkoIdP_invalid_signature", "FrkoIdP_not_signed",
            "LogoutResponse", "SURFconext", "SURFsecureID_error", "ShibIdpEnc",
            "adfs_idp_response", "ePPN_scope_mismatch", "simpleSAMLphp",
            "x509idp.moonshot.utr.surfcloud.nl"]],
    "saml2/schema/saml-schema-assertion-2.0.xsd": [],
    "saml2/schema/saml-schema-metadata-2.0.xsd": [
        f"saml2/instances/metadata/{name}.xml"
        for name in ["idp.tuxed.net", "localhost", "x509idp.moonshot.utr.surfcloud.nl_metadata"]],
}


def module_name(path: Path) -> str:
    return "gen_" + re.sub(r"\W", "_", path.stem)


@pytest.mark.parametrize("xsd", sorted(REALWORLD))
def test_realworld_samples_round_trip(xsd, tmp_path):
    path = CORPUS / "realworld" / xsd
    text = generate_quietly(str(path))
    assert generate_quietly(quorbin.load_schema(path)) == text, "the output is deterministic"
    module = import_module(text, tmp_path, module_name(path))
    validator = etree.XMLSchema(etree.parse(str(path)))
    for sample in REALWORLD[xsd]:
        source = (CORPUS / "realworld" / sample).read_bytes()
        cls = element_class(module, etree.fromstring(source).tag)
        read, written, again = round_trip(source, cls)
        assert validator.validate(etree.fromstring(written)), (sample, validator.error_log.last_error)
        assert again == read, sample


def w3c_valid_documents() -> dict[Path, list[Path]]:
    from test_xsd_corpus import instance_tests

    by_schema: dict[Path, list[Path]] = {}
    for xsd, instance, valid in instance_tests():
        if valid:
            by_schema.setdefault(xsd, []).append(instance)
    return by_schema


def cause(error: BaseException) -> str:
    text = re.sub(r"'[^']*'|\"[^\"]*\"|\{[^}]*\}|\d+", "_", f"{type(error).__name__}: {error}")
    return text[:100]


def equal_but_for_nan(a: object, b: object) -> bool:
    """Equal, or differing only where both hold NaN (which never equals itself): their reprs
    then agree, as a NaN float writes itself as `nan`."""
    return a == b or repr(a) == repr(b)


def w3c_round_trips(tmp_path: Path) -> tuple[dict[str, int], dict[str, int]]:
    """Counts of outcomes, and of the causes of failures."""
    counts = {"schemas": 0, "modules": 0, "documents": 0, "round trips": 0}
    causes: dict[str, int] = {}

    def failed(kind: str, error: BaseException, weight: int = 1) -> None:
        key = f"{kind}: {cause(error)}"
        causes[key] = causes.get(key, 0) + weight

    for number, (xsd, instances) in enumerate(sorted(w3c_valid_documents().items())):
        try:
            loaded = quorbin.load_schema(xsd)
        except ValueError:
            continue  # counted by the loading tests
        counts["schemas"] += 1
        counts["documents"] += len(instances)
        try:
            module = import_module(generate_quietly(loaded), tmp_path, f"w3c_{number}")
        except Exception as error:  # noqa: BLE001 - every failure is a figure here
            failed("module", error, len(instances))
            continue
        counts["modules"] += 1
        try:
            validator = etree.XMLSchema(etree.parse(str(xsd)))
        except etree.LxmlError:
            validator = None
        for instance in instances:
            try:
                source = instance.read_bytes()
                cls = element_class(module, etree.fromstring(source).tag)
                read, written, again = round_trip(source, cls)
                if validator is not None and not validator.validate(etree.fromstring(written)):
                    raise AssertionError(str(validator.error_log.last_error))
                if not equal_but_for_nan(again, read):
                    raise AssertionError("read again unequal")
            except Exception as error:  # noqa: BLE001
                # Whether the schema road itself reads the document tells the generator's
                # failures from the reader's.
                try:
                    quorbin.xml_to_json(source, schema_path=loaded,
                                        root=etree.fromstring(source).tag.rpartition("}")[2])
                    failed("document", error)
                except ValueError:
                    failed("not read by the schema road either", error)
            else:
                counts["round trips"] += 1
    return counts, causes


@pytest.mark.slow
def test_w3c_valid_documents_round_trip(tmp_path, monkeypatch):
    monkeypatch.syspath_prepend(str(tmp_path))
    counts, causes = w3c_round_trips(tmp_path)
    print(f"W3C schemas that load: {counts['schemas']}, generated modules that import: "
          f"{counts['modules']} ({counts['modules'] / counts['schemas']:.1%})")
    print(f"W3C valid documents: {counts['round trips']}/{counts['documents']} round trip "
          f"({counts['round trips'] / counts['documents']:.1%})")
    unread = sum(count for text, count in causes.items() if text.startswith("not read"))
    readable = counts["documents"] - unread
    print(f"  of those the schema road reads: {counts['round trips']}/{readable} "
          f"({counts['round trips'] / readable:.1%})")
    for text, count in sorted(causes.items(), key=lambda item: -item[1])[:40]:
        print(f"  {count:4} {text}")
    assert counts["modules"] == counts["schemas"]
    # What remains: see the notes in the report of the run (printed above).
    assert counts["round trips"] / counts["documents"] >= 0.964


def w3c_sample(count: int = 100) -> list[Path]:
    """A fixed sample of the W3C schemas that load: evenly spaced in path order."""
    loadable = []
    for xsd in sorted(w3c_valid_documents()):
        try:
            quorbin.load_schema(xsd)
        except ValueError:
            continue
        loadable.append(xsd)
    step = max(1, len(loadable) // count)
    return loadable[::step][:count]


@pytest.mark.slow
def test_generated_modules_pass_strict_type_checking(tmp_path):
    pytest.importorskip("mypy")
    files = []
    for xsd in sorted(REALWORLD):
        files.append(tmp_path / f"{module_name(Path(xsd))}.py")
        files[-1].write_text(generate_quietly(str(CORPUS / "realworld" / xsd)), encoding="utf-8")
    for number, xsd in enumerate(w3c_sample()):
        files.append(tmp_path / f"w3c_{number}.py")
        files[-1].write_text(generate_quietly(str(xsd)), encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / ".cache"),
         *map(str, files)], capture_output=True, text=True, cwd=tmp_path, timeout=600)
    assert result.returncode == 0, result.stdout[-3000:]
