"""Documents large enough to be read on a second thread while the objects are built: the result
and the error must be those of reading everything first and converting afterwards."""

from __future__ import annotations

import decimal
import enum
import gc
import os
import subprocess
import sys
import threading
from dataclasses import dataclass, field
from typing import Optional

import pytest

import quorbin

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
# Comfortably above the size from which reading moves to a second thread.
RECORDS = 6000


class Colour(enum.Enum):
    RED = "red"
    BLUE = "blue"


@dataclass
class Part:
    code: str
    weight: decimal.Decimal


@dataclass
class Tool:
    name: str = field(default="", metadata={"type": "Attribute"})


@dataclass
class Hammer(Tool):
    class Meta:
        pass

    head: int = 0


@dataclass
class Row:
    id: int = field(metadata={"type": "Attribute"})
    colour: Colour = field(metadata={"type": "Attribute"})
    note: Optional[str] = None
    parts: list[Part] = field(default_factory=list, metadata={"name": "part"})
    tool: Optional[Tool] = None


@dataclass
class Table:
    rows: list[Row] = field(default_factory=list, metadata={"name": "row"})
    footer: Optional[str] = None


def make_table() -> Table:
    rows = []
    for i in range(RECORDS):
        parts = [Part(f"c{i}-{k}", decimal.Decimal(f"{i}.{k}5")) for k in range(i % 4)]
        tool = Hammer(name=f"h{i}", head=i) if i % 3 == 0 else Tool(f"t{i}") if i % 3 == 1 else None
        rows.append(Row(i, Colour.RED if i % 2 else Colour.BLUE, f"n<{i}>" if i % 5 else None,
                        parts, tool))
    return Table(rows, footer="end")


def row_xml(i: int, extra: str = "") -> str:
    return f"<row id='{i}' colour='red'><part><code>c</code><weight>{i}.5</weight></part>{extra}</row>"


def test_a_large_document_reads_as_a_small_one_would():
    table = make_table()
    document = quorbin.serialize(table)
    assert len(document) > 512 * 1024
    before = bytes(document)
    assert quorbin.deserialize(document, Table) == table
    assert document == before and gc.isenabled()
    # xsi:type picks the derived class for records handed over early as well.
    assert type(quorbin.deserialize(document, Table).rows[0].tool) is Hammer


def test_a_read_after_a_fuller_one_shows_nothing_of_it():
    # A read's records may take over the buffers of the last read's records.
    full = make_table()
    sparse = Table([Row(i, Colour.BLUE) for i in range(RECORDS)])
    for table in (full, sparse, full, sparse):
        assert quorbin.deserialize(quorbin.serialize(table), Table) == table


def test_a_large_json_document_reads_as_a_small_one_would():
    table = make_table()
    document = quorbin.serialize_json(table)
    assert len(document) > 512 * 1024
    before = bytes(document)
    # The JSON form carries no derived types: a Hammer reads back as the Tool it is declared as.
    for row in table.rows:
        if isinstance(row.tool, Hammer):
            row.tool = Tool(row.tool.name)
    assert quorbin.deserialize_json(document, Table) == table
    assert document == before and gc.isenabled()


@dataclass
class Checked:
    id: int = field(metadata={"type": "Attribute"})

    def __post_init__(self):
        if self.id == 50:
            raise ArithmeticError("record 50 refused")
        if self.id == -1:
            raise KeyboardInterrupt


@dataclass
class CheckedTable:
    rows: list[Checked] = field(default_factory=list, metadata={"name": "row"})


def checked_document(bad_id: int, tail: str = "") -> bytes:
    rows = "".join(f"<row id='{bad_id if i == 50 else i}'/>" for i in range(RECORDS * 4))
    return f"<CheckedTable>{rows}{tail}</CheckedTable>".encode()


@pytest.mark.parametrize(
    ("bad_id", "tail", "error", "message"),
    [
        # The constructor's own error, once the whole document has been read.
        (50, "", ArithmeticError, "record 50 refused"),
        # An invalid document is reported as such, although a constructor failed before.
        (50, "<row>", ValueError, "does not match start tag <row>"),
        (50, "<row id='x'/>", ValueError, "'x'"),
        # An interruption is never swallowed.
        (-1, "", KeyboardInterrupt, None),
        (-1, "<row>", KeyboardInterrupt, None),
    ],
)
def test_errors_are_those_of_reading_first(bad_id, tail, error, message):
    with pytest.raises(error, match=message):
        quorbin.deserialize(checked_document(bad_id, tail), CheckedTable)
    assert gc.isenabled()


def checked_json(bad_id: int, tail: str) -> bytes:
    rows = ",".join(f'{{"id":{bad_id if i == 50 else i}}}' for i in range(RECORDS * 4))
    return f'{{"row":[{rows}]{tail}'.encode()


@pytest.mark.parametrize(
    ("bad_id", "tail", "error", "message"),
    [
        (50, "}", ArithmeticError, "record 50 refused"),
        (50, "", ValueError, "at line 1 column"),  # the JSON is cut short
        (-1, "}", KeyboardInterrupt, None),
    ],
)
def test_json_errors_are_those_of_reading_first(bad_id, tail, error, message):
    with pytest.raises(error, match=message):
        quorbin.deserialize_json(checked_json(bad_id, tail), CheckedTable)
    assert gc.isenabled()


@dataclass
class Single:
    row: Optional[Row] = None


@pytest.mark.parametrize(
    "repeated",
    [
        row_xml(1, "<note>" + "x" * 40 + "</note>"),
        f"<row {XSI} xsi:nil='true'/>" + row_xml(2),
    ],
)
def test_a_single_field_met_many_times_keeps_the_last(repeated):
    # Each occurrence replaces a record that may be being built on the other thread.
    small = f"<Single {XSI}>{repeated}</Single>".encode()
    large = f"<Single {XSI}>{repeated * (RECORDS * 4)}</Single>".encode()
    assert quorbin.deserialize(large, Single) == quorbin.deserialize(small, Single)


def test_threads_reading_large_documents_at_once():
    table = make_table()
    document = quorbin.serialize(table)
    results: list[object] = [None] * 4

    def work(index: int) -> None:
        for _ in range(2):
            results[index] = quorbin.deserialize(document, Table)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(result == table for result in results)


# The document is freed on the reading thread after the call returns; that thread must neither
# keep the interpreter from exiting nor be waited for in a forked child, where it does not exist.
AFTER_RETURN = """
import os, sys
sys.path.insert(0, {tests!r})
import quorbin
from test_large_documents import Table, make_table
# Large enough that freeing it is still going on when the next line runs.
document = quorbin.serialize(Table(make_table().rows * 8))
assert quorbin.deserialize(document, Table).rows
{then}
"""


@pytest.mark.parametrize(
    "then",
    [
        "",  # the interpreter exits while the document may still be being freed
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    os._exit(0 if quorbin.deserialize(document, Table).rows else 1)\n"
        "assert os.waitpid(pid, 0)[1] == 0",
    ],
)
def test_the_reading_thread_after_the_call(then):
    if then and not hasattr(os, "fork"):
        pytest.skip("no fork")
    code = AFTER_RETURN.format(tests=os.path.dirname(os.path.abspath(__file__)), then=then)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()


# Objects built during a read may read documents of their own; the inner reads must not wait for
# the outer one, which waits for them.
NESTED = """
import sys
sys.path.insert(0, {tests!r})
from dataclasses import dataclass, field
import quorbin
from test_large_documents import Table, make_table
inner_document = quorbin.serialize(make_table())
inner_results = []

@dataclass
class Outer:
    id: int = field(metadata={{"type": "Attribute"}})

    def __post_init__(self):
        if self.id % 5000 == 0:
            inner_results.append(quorbin.deserialize(inner_document, Table))

@dataclass
class Outers:
    items: list[Outer] = field(default_factory=list, metadata={{"name": "o"}})

outer = quorbin.serialize(Outers([Outer(i) for i in range(20000)]))
assert len(outer) > 64 * 1024
inner_results.clear()
assert [o.id for o in quorbin.deserialize(outer, Outers).items] == list(range(20000))
assert len(inner_results) == 4 and all(r == make_table() for r in inner_results)
"""


def test_a_read_made_while_another_builds_its_objects():
    code = NESTED.format(tests=os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
