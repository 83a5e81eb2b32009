"""Sources other than bytes: any C-contiguous buffer is read in place and held while it is read."""

from __future__ import annotations

import array
import mmap
import subprocess
import sys
import textwrap
from dataclasses import dataclass, field

import pytest

import quorbin


@dataclass
class Crate:
    sku: str = field(default="", metadata={"type": "Attribute"})
    qty: int = 0


@dataclass
class Feed:
    crates: list[Crate] = field(default_factory=list, metadata={"name": "Crate"})


FEED = b"<Feed>" + b"".join(b'<Crate sku="s%d"><qty>%d</qty></Crate>' % (i, i) for i in range(3000)) + b"</Feed>"
FEED_JSON = quorbin.xml_to_json(FEED, Feed)

CALLS = {
    "deserialize": (FEED, lambda source: quorbin.deserialize(source, Feed)),
    "iterparse": (FEED, lambda source: list(quorbin.iterparse(source, Crate))),
    "xml_to_json": (FEED, lambda source: quorbin.xml_to_json(source, Feed)),
    "xml_to_json without a class": (FEED, quorbin.xml_to_json),
    "json_to_xml": (FEED_JSON, lambda source: quorbin.json_to_xml(source, Feed)),
    "json_to_xml without a class": (FEED_JSON, quorbin.json_to_xml),
    "deserialize_json": (FEED_JSON, lambda source: quorbin.deserialize_json(source, Feed)),
}


def buffers(data: bytes, tmp_path):
    """The same bytes as each kind of buffer."""
    path = tmp_path / "source"
    path.write_bytes(data)
    with open(path, "rb") as file:
        mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    return {
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "memoryview of a slice": memoryview(b"xx" + data + b"yy")[2:-2],
        "array": array.array("B", data),
        "mmap": mapped,
    }


@pytest.mark.parametrize("name", CALLS)
def test_every_buffer_gives_what_bytes_give(name, tmp_path):
    data, call = CALLS[name]
    expected = call(data)
    for kind, source in buffers(data, tmp_path).items():
        assert call(source) == expected, kind


def test_an_iterator_holds_its_bytearray_until_it_is_dropped():
    source = bytearray(FEED)
    it = quorbin.iterparse(source, Crate)
    assert next(it) == Crate("s0", 0)
    with pytest.raises(BufferError):
        source.extend(b"more")
    with pytest.raises(BufferError):
        source.clear()
    assert len(list(it)) == 2999
    with pytest.raises(BufferError):  # exhausted, but still alive
        source.extend(b"more")
    del it
    source.extend(b" ")
    assert quorbin.deserialize(source, Feed).crates[-1] == Crate("s2999", 2999)


def test_a_call_releases_what_it_held():
    source = bytearray(FEED)
    quorbin.deserialize(source, Feed)
    with pytest.raises(ValueError):
        quorbin.deserialize(source[:-2], Feed)
    source.extend(b" ")
    with pytest.raises(TypeError):
        quorbin.xml_to_json(memoryview(source)[::2])
    source.extend(b" ")


def test_an_iterator_over_a_memory_map_outlives_the_file_object(tmp_path):
    path = tmp_path / "feed.xml"
    path.write_bytes(FEED)
    with open(path, "rb") as file:
        mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    it = quorbin.iterparse(mapped, Crate)
    with pytest.raises(BufferError):
        mapped.close()  # the map cannot be closed under the reader
    assert sum(1 for _ in it) == 3000
    del it
    mapped.close()


@pytest.mark.parametrize("source", ["<Feed/>", 7, None, [b"<Feed/>"]])
def test_other_types_are_refused_as_before(source):
    with pytest.raises(TypeError, match=r"^deserialize\(\) argument 'source' must be bytes"):
        quorbin.deserialize(source, Feed)


# Run in a fresh process: the peak of its own memory (RssAnon: not the file's pages, which are
# the page cache's) while iterparse reads a memory-mapped file, sampled as the records come.
PEAK_RSS_ANON = textwrap.dedent("""
    import mmap, sys
    from dataclasses import dataclass, field
    import quorbin

    @dataclass
    class Row:
        id: int = field(default=0, metadata={"type": "Attribute"})
        name: str = ""

    def rss_anon_kib():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])

    count = 0
    peak = rss_anon_kib()
    with open(sys.argv[1], "rb") as file:
        with mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            it = quorbin.iterparse(mapped, Row)
            for row in it:
                count += 1
                if count % 5000 == 0:
                    peak = max(peak, rss_anon_kib())
            del it
    print(count, peak)
""")


def write_rows(path, count):
    row = b'<Row id="%d"><name>row number %d, with some text to make the record longer</name></Row>\n'
    with open(path, "wb") as file:
        file.write(b"<rows>\n")
        for start in range(0, count, 20000):
            file.write(b"".join(row % (i, i) for i in range(start, min(count, start + 20000))))
        file.write(b"</rows>\n")


@pytest.mark.slow
def test_iterparse_of_a_memory_map_keeps_memory_flat(tmp_path):
    peaks = {}
    for count in (400_000, 1_600_000):  # about 40 MB and 160 MB
        path = tmp_path / "rows.xml"
        write_rows(path, count)
        result = subprocess.run([sys.executable, "-c", PEAK_RSS_ANON, str(path)],
                                capture_output=True, text=True, check=True)
        path.unlink()
        read, peak_kib = map(int, result.stdout.split())
        assert read == count
        peaks[count] = peak_kib
    # Four times the file, and the peak stays within a few megabytes.
    assert peaks[1_600_000] - peaks[400_000] < 16 * 1024, peaks
