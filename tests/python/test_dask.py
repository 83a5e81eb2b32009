"""quorbin.dask on a distributed cluster of two worker processes: the bag holds exactly the
records of a serial iterparse, of one large file cut into spans and of a directory of files."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from dataclasses import dataclass, field

import pytest

import quorbin

if os.environ.get("QUORBIN_REQUIRE_DASK"):  # set by scripts/test.sh, which installs it
    import dask
    import distributed
else:
    dask = pytest.importorskip("dask")
    distributed = pytest.importorskip("distributed")
import quorbin.dask as qdask  # noqa: E402

pytestmark = pytest.mark.slow


@dataclass
class Row:
    id: int = field(default=0, metadata={"type": "Attribute"})
    name: str = ""
    tags: list[str] = field(default_factory=list, metadata={"name": "tag"})


def rows(first, count):
    return b"".join(
        b'<Row id="%d"><!-- <Row id="-1"/> --><name>row %d</name><tag>a</tag><tag><![CDATA[<Row/>]]></tag></Row>\n'
        % (i, i) for i in range(first, first + count))


def document(first, count):
    return b"<?xml version='1.0'?>\n<rows xmlns:q='urn:q'>\n" + rows(first, count) + b"</rows>\n"


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    root = tmp_path_factory.mktemp("dask")
    large = root / "large.xml"
    large.write_bytes(document(0, 40_000))  # about 4 MB, cut into 1 MiB spans
    many = root / "many"
    many.mkdir()
    for i in range(50):
        (many / f"part{i:02d}.xml").write_bytes(document(i * 100, 100))
    return large, many


def serial(paths):
    return [row for path in paths for row in quorbin.iterparse(path.read_bytes(), Row)]


def test_a_large_file_cut_into_spans(client, data):
    large, _ = data
    bag = qdask.read_xml(large, Row, "Row", blocksize="1MiB")
    assert bag.npartitions >= 4
    assert bag.compute() == serial([large])


def test_a_directory_of_files(client, data):
    _, many = data
    bag = qdask.read_xml(many, Row, "Row")
    assert bag.npartitions == 50
    assert bag.compute() == serial(sorted(many.iterdir()))


def test_json_lines_per_partition(client, data, tmp_path):
    large, many = data
    written = qdask.xml_to_json_lines([large, str(many / "part0*.xml")], Row, "Row", tmp_path / "out",
                                      blocksize="1MiB")
    lines = [line for path in written for line in open(path, "rb")]
    expected = serial([large, *sorted(many.glob("part0*.xml"))])
    assert [quorbin.deserialize_json(line, Row) for line in lines] == expected
    assert json.loads(lines[0])["id"] == 0


def test_a_malformed_file_fails_naming_the_file_and_position(client, tmp_path):
    good = tmp_path / "good.xml"
    good.write_bytes(document(0, 10))
    bad = tmp_path / "bad.xml"
    bad.write_bytes(document(0, 10).replace(b"</name>", b"</nam>", 1))
    with pytest.raises(ValueError, match=r"bad\.xml: .*line"):
        qdask.read_xml([good, bad], Row, "Row").compute()


def test_the_local_scheduler_and_bad_arguments(tmp_path):
    path = tmp_path / "doc.xml"
    path.write_bytes(document(0, 500))
    bag = qdask.read_xml(path, Row, "Row", blocksize=4096)
    assert bag.npartitions > 1
    assert bag.compute(scheduler="sync") == serial([path])
    with pytest.raises(ValueError, match="no element 'Nope' occurs"):
        qdask.read_xml(path, Row, "Nope", blocksize=4096)
    with pytest.raises(ValueError, match="found no files"):
        qdask.read_xml(tmp_path / "*.none", Row, "Row")


def test_import_quorbin_does_not_import_dask():
    code = "import sys, quorbin; assert 'dask' not in sys.modules, 'dask imported'"
    subprocess.run([sys.executable, "-c", code], check=True)
