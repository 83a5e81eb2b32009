"""The benchmark suite: quorbin against the libraries a user would otherwise pick, on generated
purchase-order data (fixed seed). Contenders of a section are interleaved round by round, in a
different order each round (seeded), and their medians compared with ours; a contender that raises is reported as n/a. Writes
bench/results/results.md and bench/results/results.png.

    python bench/run.py                 # 20 MB documents, 5 rounds, a 200 MB stream
    python bench/run.py --quick         # small sizes, 3 rounds: a check that everything runs
    python bench/run.py --megabytes 50 --rounds 7 --stream-megabytes 500
    python bench/run.py --quick --sections threads,cores,dask   # only these sections

Missing benchmark-only dependencies (lxml, pydantic-xml, xmlschema, orjson, msgspec, matplotlib,
xmltodict; the `bench` extra of pyproject.toml) are installed with pip first, and quorbin itself
from this checkout when it cannot be imported.
"""

from __future__ import annotations

import argparse
import datetime
import importlib
import importlib.util
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Callable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")
SMALL_DOCUMENT_MB = 0.004  # the many-small-documents section: its document size and count
SMALL_DOCUMENTS = 500
REUSE_DOCUMENT_MB = 0.002  # schema reuse: many small documents under one XSD
REUSE_DOCUMENTS = 10_000
REALWORLD = "/work/shared/corpus/realworld"

# module -> pip name
DEPENDENCIES = {
    "lxml": "lxml",
    "pydantic_xml": "pydantic-xml",
    "xmlschema": "xmlschema",
    "orjson": "orjson",
    "msgspec": "msgspec",
    "matplotlib": "matplotlib",
    "xmltodict": "xmltodict",
}

# Real-world schemas for the loading time, largest first, each with a small valid document.
SCHEMAS = [
    ("maven/maven-4.0.0.xsd",
     b'<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>'
     b"<groupId>bench</groupId><artifactId>bench</artifactId><version>1</version></project>"),
    ("maven/settings-1.2.0.xsd",
     b'<settings xmlns="http://maven.apache.org/SETTINGS/1.2.0"><offline>true</offline></settings>'),
    ("gpx/gpx-1.1.xsd",
     b'<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="bench"/>'),
]


def ensure_dependencies() -> None:
    missing = [pip for module, pip in DEPENDENCIES.items() if importlib.util.find_spec(module) is None]
    if importlib.util.find_spec("quorbin") is None:
        missing.append(ROOT)
    if missing:
        print("installing:", " ".join(missing), flush=True)
        subprocess.check_call([sys.executable, "-m", "pip", "install", "-q", *missing])
        importlib.invalidate_caches()


@dataclass
class Contender:
    name: str
    run: Callable[[], object]
    megabytes: Optional[float]  # the data each run reads, for MB/s; None: compared by time
    ours: bool = False
    note: str = ""
    against: str = ""  # the row its ratio is taken against; empty: ours, the section's first


@dataclass
class Row:
    section: str
    name: str
    seconds: Optional[float]  # None: n/a
    megabytes: Optional[float]
    ours: bool
    note: str
    against: str = ""
    speedup: Optional[float] = None  # how many times faster ours is
    cpu_seconds: Optional[float] = None  # the process's CPU time, every thread of it


def measure(section: str, contenders: list[Contender], rounds: int) -> list[Row]:
    """One trial run each (a contender that raises becomes n/a), then interleaved rounds, each
    in an order of its own."""
    from bench_common import rounds_in_varied_order, settle_heap

    live: list[Contender] = []
    rows: dict[str, Row] = {}
    for c in contenders:
        try:
            c.run()
        except Exception as error:  # noqa: BLE001 - any failure makes the row n/a
            reason = f"{type(error).__name__}: {error}".splitlines()[0][:80]
            rows[c.name] = Row(section, c.name, None, c.megabytes, c.ours, f"n/a ({reason})",
                               c.against)
            continue
        live.append(c)
    times: dict[str, list[float]] = {c.name: [] for c in live}
    cpu: dict[str, list[float]] = {c.name: [] for c in live}
    for order in rounds_in_varied_order(live, rounds):
        for c in order:
            settle_heap()
            start, start_cpu = time.perf_counter(), time.process_time()
            c.run()
            times[c.name].append(time.perf_counter() - start)
            cpu[c.name].append(time.process_time() - start_cpu)
    for c in live:
        rows[c.name] = Row(section, c.name, statistics.median(times[c.name]), c.megabytes, c.ours,
                           c.note, c.against, cpu_seconds=statistics.median(cpu[c.name]))
    ordered = [rows[c.name] for c in contenders]
    set_speedups(ordered)
    print_section(section, ordered)
    return ordered


def seconds_per_unit(row: Row) -> Optional[float]:
    if row.seconds is None:
        return None
    return row.seconds / row.megabytes if row.megabytes else row.seconds


def set_speedups(rows: list[Row]) -> None:
    ours = next((r for r in rows if r.ours), None)
    by_name = {r.name: r for r in rows}
    for r in rows:
        reference = by_name.get(r.against) if r.against else ours
        base = seconds_per_unit(reference) if reference else None
        unit = seconds_per_unit(r)
        if base and unit and not r.ours:
            r.speedup = unit / base


def print_section(section: str, rows: list[Row]) -> None:
    print(f"\n== {section}")
    for r in rows:
        if r.seconds is None:
            print(f"  {r.name:46} {r.note}")
            continue
        rate = f"{r.megabytes / r.seconds:9.1f} MB/s" if r.megabytes else " " * 14
        ratio = f"  ours {r.speedup:.2f}x faster" if r.speedup else ""
        cpu = f" (CPU {r.cpu_seconds:7.4f} s)" if r.cpu_seconds is not None else " " * 19
        print(f"  {r.name:46} {r.seconds:9.4f} s{cpu} {rate}{ratio}", flush=True)


# ---- the sections ---------------------------------------------------------------------------

def generated_root_class(xsd: str, element: str) -> type:
    """The class of the global `element` in a module generated from `xsd` (quorbin generate)."""
    import warnings

    import quorbin

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # what the classes leave unchecked is not the point here
        text = quorbin.generate_classes(xsd)
    path = os.path.join(tempfile.mkdtemp(prefix="quorbin-generated-"), "generated_orders.py")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    spec = importlib.util.spec_from_file_location("generated_orders", path)
    module = importlib.util.module_from_spec(spec)
    sys.modules["generated_orders"] = module
    spec.loader.exec_module(module)
    return module.ELEMENTS[element]


def xml_sections(args, data: bytes, slow_data: bytes) -> list[Row]:
    import msgspec
    import orjson
    import xmltodict
    from lxml import etree

    import quorbin
    from bench_deserialize import Orders, etree_binder, floor, generate, values_of
    from bench_serialize import by_hand, with_etree
    import contenders as other

    mb = len(data) / 1e6
    slow_mb = len(slow_data) / 1e6
    # The slow contenders read a smaller document; their ratios are taken against ours reading
    # that same document, not against ours on the large one.
    slow_note = f"on a {slow_mb:.1f} MB document, against quorbin on the same"
    same_note = "the document of the slow contenders"
    small_read = f"quorbin.deserialize, {slow_mb:.1f} MB"
    small_convert = f"quorbin.xml_to_json(schema_path=), {slow_mb:.1f} MB"
    orders = quorbin.deserialize(data, Orders)
    assert etree_binder(data) == orders, "the hand binder and quorbin disagree"
    assert other.lxml_binder(data) == orders and other.objectify_binder(data) == orders
    values = values_of(data)
    PxOrders = other.pydantic_models()
    schema = other.xmlschema_schema()
    text = data.decode()
    slow_text = slow_data.decode()
    lxml_schema = etree.XMLSchema(etree.parse(other.XSD_PATH))
    Generated = generated_root_class(other.XSD_PATH, "Orders")
    generated = quorbin.deserialize(data, Generated)
    assert len(generated.order) == len(orders.orders), "the generated classes read every order"
    rows: list[Row] = []

    rows += measure("XML to dataclasses", [
        Contender("quorbin.deserialize", lambda: quorbin.deserialize(data, Orders), mb, ours=True),
        Contender("quorbin.deserialize, generated classes",
                  lambda: quorbin.deserialize(data, Generated), mb,
                  note="classes written by quorbin generate from the XSD"),
        Contender("ElementTree + hand binder", lambda: etree_binder(data), mb),
        Contender("lxml.etree + hand binder", lambda: other.lxml_binder(data), mb),
        Contender("lxml.objectify + binder", lambda: other.objectify_binder(data), mb),
        Contender("pydantic-xml from_xml", lambda: PxOrders.from_xml(data), mb),
        Contender(small_read, lambda: quorbin.deserialize(slow_data, Orders), slow_mb, ours=True,
                  note=same_note),
        Contender("xmlschema to_dict (XSD)", lambda: schema.to_dict(slow_text), slow_mb,
                  note=slow_note, against=small_read),
        Contender("floor: dataclasses from ready values", lambda: floor(values), mb,
                  note="no XML read at all"),
        Contender("lxml parse + XMLSchema.validate", lambda: check(lxml_schema.validate(
                  etree.fromstring(data))), mb, note="validates only, no objects"),
    ], args.rounds)

    # Many small documents (messages, requests): per-call costs count and there is nothing to
    # read ahead.
    small = generate(SMALL_DOCUMENT_MB)
    assert etree_binder(small) == quorbin.deserialize(small, Orders)
    small_mb = len(small) * SMALL_DOCUMENTS / 1e6

    def each_small(read):
        return lambda: [read(small) for _ in range(SMALL_DOCUMENTS)]

    section = f"XML to dataclasses, {SMALL_DOCUMENTS} documents of {len(small) / 1000:.0f} kB"
    rows += measure(section, [
        Contender("quorbin.deserialize", each_small(lambda d: quorbin.deserialize(d, Orders)),
                  small_mb, ours=True),
        Contender("ElementTree + hand binder", each_small(etree_binder), small_mb),
        Contender("lxml.etree + hand binder", each_small(other.lxml_binder), small_mb),
        Contender("pydantic-xml from_xml", each_small(PxOrders.from_xml), small_mb),
    ], args.rounds)

    px_orders = PxOrders.from_xml(data)
    out = len(quorbin.serialize(orders)) / 1e6
    rows += measure("Dataclasses to XML (MB/s of XML written)", [
        Contender("quorbin.serialize", lambda: quorbin.serialize(orders), out, ours=True),
        Contender("ElementTree SubElement + tostring", lambda: with_etree(orders), out),
        Contender("hand-written formatting + join", lambda: by_hand(orders), out,
                  note="escapes, no validation"),
        Contender("lxml SubElement + tostring", lambda: other.lxml_build(orders), out),
        Contender("pydantic-xml to_xml", lambda: px_orders.to_xml(), out),
    ], args.rounds)

    ours_json = quorbin.serialize_json(orders)
    theirs_json = json.dumps(other.to_dicts(orders)).encode()
    jmb = len(ours_json) / 1e6
    tmb = len(theirs_json) / 1e6
    structs = other.to_structs(orders)
    struct_encoder = msgspec.json.Encoder()
    structs_json = struct_encoder.encode(structs)
    struct_decoder = msgspec.json.Decoder(type(structs))
    assert struct_decoder.decode(structs_json) == structs
    smb = len(structs_json) / 1e6
    rows += measure("Dataclasses to JSON (MB/s of JSON written)", [
        Contender("quorbin.serialize_json", lambda: quorbin.serialize_json(orders), jmb, ours=True),
        Contender("hand-made dicts + json.dumps", lambda: json.dumps(other.to_dicts(orders)), tmb),
        Contender("hand-made dicts + orjson.dumps",
                  lambda: orjson.dumps(other.to_dicts(orders)), tmb),
        Contender("dataclasses.asdict + json.dumps", lambda: other.asdict_json(orders), tmb),
        Contender("orjson.dumps(dataclass)",
                  lambda: orjson.dumps(orders, default=other.json_default), tmb),
        Contender("msgspec.json encode(Struct)", lambda: struct_encoder.encode(structs), smb,
                  note="Structs of the same shape, dates as text"),
    ], args.rounds)

    rows += measure("JSON to dataclasses (MB/s of JSON read)", [
        Contender("quorbin.deserialize_json", lambda: quorbin.deserialize_json(ours_json, Orders),
                  jmb, ours=True),
        Contender("json.loads + hand-built objects",
                  lambda: other.from_dicts(json.loads(theirs_json)), tmb),
        Contender("orjson.loads + hand-built objects",
                  lambda: other.from_dicts(orjson.loads(theirs_json)), tmb),
        Contender("orjson.loads alone", lambda: orjson.loads(theirs_json), tmb,
                  note="dicts and lists only, no objects"),
        Contender("msgspec.json decode into Structs", lambda: struct_decoder.decode(structs_json),
                  smb, note="Structs of the same shape, dates as text"),
    ], args.rounds)

    rows += measure("XML to JSON without a schema (MB/s of XML read)", [
        Contender("quorbin.xml_to_json", lambda: quorbin.xml_to_json(data), mb, ours=True),
        Contender("xmltodict.parse + json.dumps", lambda: json.dumps(xmltodict.parse(data)), mb),
        Contender("xmltodict.parse + orjson.dumps", lambda: orjson.dumps(xmltodict.parse(data)), mb),
    ], args.rounds)

    rows += measure("XML to JSON with an XSD (MB/s of XML read)", [
        Contender("quorbin.xml_to_json(schema_path=)",
                  lambda: quorbin.xml_to_json(data, schema_path=other.XSD_PATH), mb, ours=True),
        Contender(small_convert,
                  lambda: quorbin.xml_to_json(slow_data, schema_path=other.XSD_PATH), slow_mb,
                  ours=True, note=same_note),
        Contender("xmlschema.to_json", lambda: schema_to_json(slow_text, schema), slow_mb,
                  note=slow_note, against=small_convert),
        Contender("xmlschema to_dict + json.dumps",
                  lambda: json.dumps(schema.to_dict(slow_text), default=str), slow_mb,
                  note=slow_note, against=small_convert),
        Contender("lxml parse + XMLSchema.validate", lambda: check(lxml_schema.validate(
                  etree.fromstring(data))), mb, note="validates only, no JSON written"),
    ], args.rounds)

    del text
    return rows


def validation_section(args, data: bytes, slow_data: bytes) -> list[Row]:
    """quorbin's validator against lxml's and xmlschema's, with the reading road beside them; then
    the same on a document of many small records, where the cost per element dominates."""
    from lxml import etree

    import quorbin
    import contenders as other

    ours = quorbin.load_schema(other.XSD_PATH)
    lxml_schema = etree.XMLSchema(etree.parse(other.XSD_PATH))
    xmlschema_schema = other.xmlschema_schema()

    def contenders(data: bytes, slow_data: bytes, reading_road: bool) -> list[Contender]:
        mb = len(data) / 1e6
        slow_mb = len(slow_data) / 1e6
        slow_text = slow_data.decode()
        check(ours.is_valid(data))
        small_valid = f"quorbin XmlSchema.is_valid, {slow_mb:.1f} MB"
        road = [Contender("quorbin.xml_to_json(schema_path=)",
                          lambda: quorbin.xml_to_json(data, schema_path=ours), mb,
                          note="the reading road: binds values, checks less")]
        return [
            Contender("quorbin XmlSchema.is_valid", lambda: check(ours.is_valid(data)), mb,
                      ours=True),
            Contender("lxml parse + XMLSchema.validate",
                      lambda: check(lxml_schema.validate(etree.fromstring(data))), mb),
            *(road if reading_road else []),
            Contender(small_valid, lambda: check(ours.is_valid(slow_data)), slow_mb, ours=True,
                      note="the document of the slow contenders"),
            Contender("xmlschema is_valid", lambda: check(xmlschema_schema.is_valid(slow_text)),
                      slow_mb, note=f"on a {slow_mb:.1f} MB document, against quorbin on the same",
                      against=small_valid),
        ]

    rows = measure("Validation against the XSD (MB/s of XML read)",
                   contenders(data, slow_data, True), args.rounds)
    small = small_records(args.megabytes)
    rows += measure("Validation, many small records (MB/s of XML read)",
                    contenders(small, small_records(args.slow_megabytes), False), args.rounds)
    return rows


def small_records(megabytes: float, seed: int = 11) -> bytes:
    """A purchase-order document of many small orders (about 120 bytes each: two attributes,
    four short elements, rarely an item), so that elements, not text, make up the work."""
    import random

    rng = random.Random(seed)
    parts = ["<Orders>"]
    size = 0
    number = 0
    while size < megabytes * 1_000_000:
        number += 1
        item = ("<item><sku>S1</sku><quantity>1</quantity><price>2.5</price></item>"
                if rng.random() < 0.1 else "")
        record = (f"<Order id='{number}' status='{rng.choice(['open', 'shipped', 'closed'])}'>"
                  f"<name>n{number % 97}</name><email>e</email>"
                  f"<date>2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}</date>"
                  f"<total>{rng.randint(1, 999)}</total>{item}</Order>")
        parts.append(record)
        size += len(record)
    parts.append("</Orders>")
    return "".join(parts).encode()


def schema_to_json(text: str, schema) -> str:
    import xmlschema

    return xmlschema.to_json(text, schema=schema)


def check(valid: bool) -> None:
    if not valid:
        raise ValueError("the document was found invalid")


def loading_section(args) -> list[Row]:
    import xmlschema
    from lxml import etree

    import quorbin

    chosen = None
    for relative, document in SCHEMAS:
        path = os.path.join(REALWORLD, relative)
        if not os.path.exists(path):
            continue
        try:
            quorbin.xml_to_json(document, schema_path=path)
        except Exception:  # noqa: BLE001 - refused or not available: try the next one
            continue
        chosen = (relative, path, document)
        break
    if chosen is None:  # ours loads none: the others are still timed on the largest
        relative, document = SCHEMAS[0]
        chosen = (relative, os.path.join(REALWORLD, relative), document)
    relative, path, document = chosen
    if not os.path.exists(path):
        return []
    size = os.path.getsize(path)
    section = f"XSD loading: {relative} ({size / 1000:.0f} kB), one small document read"
    return measure(section, [
        Contender("quorbin.xml_to_json(doc, schema_path=)",
                  lambda: quorbin.xml_to_json(document, schema_path=path), None, ours=True),
        Contender("xmlschema.XMLSchema + to_dict",
                  lambda: xmlschema.XMLSchema(path).to_dict(document.decode()), None),
        Contender("lxml XMLSchema + validate",
                  lambda: check(etree.XMLSchema(etree.parse(path)).validate(
                      etree.fromstring(document))), None),
    ], args.rounds)


def schema_reuse_section(args, generate) -> list[Row]:
    """Many small documents under one XSD: the schema loaded once (load_schema) against a path
    that is loaded again on every call. On a real schema (GPX 1.1, 27 kB) and on the
    benchmark's own small purchase-order schema, where loading costs least."""
    import quorbin
    import contenders as other

    waypoint = ('<wpt lat="46.57608333" lon="8.89241667"><ele>2372</ele>'
                "<time>2007-10-14T10:09:57Z</time><name>LAGORETICO</name><sym>Waypoint</sym></wpt>")
    gpx = ('<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="bench">'
           + waypoint * 14 + "</gpx>").encode()
    cases = [(os.path.join(REALWORLD, "gpx/gpx-1.1.xsd"), gpx, "gpx"),
             (other.XSD_PATH, generate(REUSE_DOCUMENT_MB), None)]
    count = REUSE_DOCUMENTS if not args.quick else REUSE_DOCUMENTS // 10
    rows: list[Row] = []
    for path, document, root in cases:
        if not os.path.exists(path):
            continue
        schema = quorbin.load_schema(path)
        assert quorbin.xml_to_json(document, schema_path=schema, root=root) == (
            quorbin.xml_to_json(document, schema_path=path, root=root))
        megabytes = len(document) * count / 1e6
        section = (f"XML to JSON with {os.path.basename(path)} ({os.path.getsize(path) / 1000:.1f}"
                   f" kB), {count} documents of {len(document) / 1000:.1f} kB")
        rows += measure(section, [
            Contender("quorbin.xml_to_json(schema_path=load_schema(...))",
                      lambda: [quorbin.xml_to_json(document, schema_path=schema, root=root)
                               for _ in range(count)], megabytes, ours=True),
            Contender("quorbin.xml_to_json(schema_path=path)",
                      lambda: [quorbin.xml_to_json(document, schema_path=path, root=root)
                               for _ in range(count)], megabytes,
                      note="the schema loaded on each call"),
        ], args.rounds)
    return rows


# ---- more than one core -----------------------------------------------------------------------

def threads_section(args, data: bytes) -> list[Row]:
    """Four xml_to_json calls from four threads at once, against the same four in one thread:
    the calls let the interpreter lock go while they convert."""
    import threading

    import quorbin

    mb = len(data) / 1e6

    def four_threads():
        threads = [threading.Thread(target=quorbin.xml_to_json, args=(data,)) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def four_calls():
        for _ in range(4):
            quorbin.xml_to_json(data)

    return measure(f"Threads: four xml_to_json calls on a {mb:.0f} MB document (MB/s of XML read)", [
        Contender("quorbin.xml_to_json, 4 threads at once", four_threads, 4 * mb, ours=True),
        Contender("the same 4 calls in one thread", four_calls, 4 * mb,
                  note=f"{os.cpu_count()} cores"),
    ], args.rounds)


def split_section(args, data: bytes) -> list[Row]:
    """The scan that cuts a document into record-aligned spans, against iterparse reading it."""
    import quorbin
    from bench_deserialize import Order

    mb = len(data) / 1e6
    return measure(f"Record-aligned splits of a {mb:.0f} MB document (MB/s of XML scanned)", [
        Contender("quorbin.split_records, 64 parts", lambda: quorbin.split_records(data, "Order", 64),
                  mb, ours=True),
        Contender("quorbin.iterparse, every record", lambda: sum(1 for _ in quorbin.iterparse(data, Order)),
                  mb, note="what each span's worker does"),
    ], args.rounds)


def cores_child(name: str, path: str) -> dict:
    """deserialize timed in this process, pinned to one core for "one": the reading thread then
    shares the core with the thread that builds the objects."""
    import quorbin
    from bench_deserialize import Orders

    pinned, rounds = name.split(":")
    if pinned == "one":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    with open(path, "rb") as f:
        data = f.read()
    quorbin.deserialize(data, Orders)
    walls, cpus = [], []
    for _ in range(int(rounds)):
        start, start_cpu = time.perf_counter(), time.process_time()
        quorbin.deserialize(data, Orders)
        walls.append(time.perf_counter() - start)
        cpus.append(time.process_time() - start_cpu)
    return {"seconds": statistics.median(walls), "cpu_seconds": statistics.median(cpus)}


def one_core_section(args, data: bytes) -> list[Row]:
    mb = len(data) / 1e6
    section = f"deserialize on one core and on all of them ({mb:.0f} MB, each in a child process)"
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "orders.xml")
        with open(path, "wb") as f:
            f.write(data)
        results = {pinned: run_child("cores", f"{pinned}:{args.rounds}", path)
                   for pinned in ("all", "one")}
    rows = [
        Row(section, f"quorbin.deserialize, {os.cpu_count()} cores", results["all"]["seconds"], mb,
            True, "", cpu_seconds=results["all"]["cpu_seconds"]),
        Row(section, "quorbin.deserialize, one core", results["one"]["seconds"], mb, False,
            "sched_setaffinity to one core: what one process per core gets",
            cpu_seconds=results["one"]["cpu_seconds"]),
    ]
    set_speedups(rows)
    print_section(section, rows)
    return rows


def dask_section(args, generate) -> list[Row]:
    """quorbin.dask.read_xml on a local cluster of two worker processes, against iterparse of
    the same memory-mapped file in one process. Only the record count comes back."""
    try:
        import distributed
    except ImportError:
        print("\n== Dask: skipped (pip install 'quorbin[dask]')")
        return []
    import mmap

    import quorbin
    import quorbin.dask as qdask
    from bench_deserialize import Order
    import contenders as other

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "stream.xml")
        size = other.write_stream_document(path, args.stream_megabytes, generate)
        mb = size / 1e6

        def one_process():
            with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                it = quorbin.iterparse(mapped, Order)
                count = sum(1 for _ in it)
                del it
            return count

        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster):
            # Exactly 16 partitions, 8 per worker: 17 would leave one worker idle for the last.
            bag = qdask.read_xml(path, Order, "Order", blocksize=-(-size // 16))
            assert bag.npartitions == 16
            assert bag.count().compute() == one_process()
            return measure(f"Dask: reading a {mb:.0f} MB document (MB/s of XML read)", [
                Contender("quorbin.dask.read_xml, 2 worker processes",
                          lambda: bag.count().compute(), mb, ours=True,
                          note="16 spans; CPU seconds: the client's only"),
                Contender("iterparse in one process (memory-mapped)", one_process, mb),
            ], args.rounds)


# ---- streaming and memory, each run in a child process --------------------------------------

def child_main(kind: str, name: str, path: str) -> None:
    import contenders as other

    if kind == "cores":
        print(json.dumps(cores_child(name, path)))
        return
    base = other.current_rss_kb()
    start = time.perf_counter()
    if kind == "stream":
        count = other.STREAMERS[name](path)
        result = {"records": count}
    else:
        result = memory_child(name, path)
    result.update(seconds=time.perf_counter() - start, base_kb=base,
                  peak_kb=other.peak_rss_kb())
    print(json.dumps(result))


def memory_child(name: str, path: str) -> dict:
    """Reads the whole document into objects and keeps them: the retained size against the
    peak."""
    import gc

    import quorbin
    from bench_deserialize import Orders, etree_binder
    import contenders as other

    with open(path, "rb") as f:
        data = f.read()
    loaded = other.current_rss_kb()
    objects = quorbin.deserialize(data, Orders) if name == "quorbin" else etree_binder(data)
    gc.collect()
    return {"loaded_kb": loaded, "retained_kb": other.current_rss_kb(),
            "records": len(objects.orders)}


def run_child(kind: str, name: str, path: str) -> dict:
    output = subprocess.run(
        [sys.executable, os.path.abspath(__file__), "--child", kind, name, path],
        check=True, capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def streaming_section(args, generate) -> tuple[list[dict], list[dict]]:
    import contenders as other

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "stream.xml")
        size = other.write_stream_document(path, args.stream_megabytes, generate)
        print(f"\n== Streaming: a {size / 1e6:.0f} MB document, records one by one"
              f" (each contender in its own process)", flush=True)
        runs: dict[str, list[dict]] = {name: [] for name in other.STREAMERS}
        for _ in range(args.stream_rounds):
            for name in other.STREAMERS:
                try:
                    runs[name].append(run_child("stream", name, path))
                except subprocess.CalledProcessError as error:
                    print(f"  {name}: failed: {error.stderr.strip()[-200:]}")
        stream = []
        for name, results in runs.items():
            if not results:
                stream.append({"name": name, "seconds": None})
                continue
            seconds = statistics.median(r["seconds"] for r in results)
            row = {"name": name, "seconds": seconds, "records": results[0]["records"],
                   "megabytes": size / 1e6, "peak_mb": max(r["peak_kb"] for r in results) / 1e3,
                   "base_mb": min(r["base_kb"] for r in results) / 1e3}
            stream.append(row)
            print(f"  {name:46} {seconds:8.2f} s {row['records'] / seconds:10.0f} records/s"
                  f"  peak RSS {row['peak_mb']:7.0f} MB (interpreter {row['base_mb']:.0f} MB)",
                  flush=True)

        memory_path = os.path.join(directory, "memory.xml")
        with open(memory_path, "wb") as f:
            f.write(generate(args.megabytes))
        print(f"\n== Memory of a whole-document read ({args.megabytes:g} MB), in a child process")
        memory = []
        for name in ("quorbin", "ElementTree + hand binder"):
            r = run_child("memory", name, memory_path)
            r["name"] = "quorbin.deserialize" if name == "quorbin" else name
            r["input_mb"] = os.path.getsize(memory_path) / 1e6
            memory.append(r)
            retained = (r["retained_kb"] - r["loaded_kb"]) / 1e3
            peak = (r["peak_kb"] - r["loaded_kb"]) / 1e3
            print(f"  {r['name']:46} objects kept {retained:7.0f} MB, peak above input"
                  f" {peak:7.0f} MB ({peak / retained:.2f}x the objects)")
    return stream, memory


# ---- reporting ------------------------------------------------------------------------------

def machine() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            memory = f", {kb / 1e6:.0f} GB RAM"
    except (OSError, ValueError, IndexError):
        pass
    return (f"{cpu}, {os.cpu_count()} cores{memory}; {platform.system()} {platform.release()};"
            f" Python {platform.python_version()}")


def versions() -> str:
    from importlib.metadata import PackageNotFoundError, version

    parts = []
    for name in ("quorbin", "lxml", "pydantic-xml", "xmlschema", "orjson", "msgspec", "xmltodict"):
        try:
            parts.append(f"{name} {version(name)}")
        except PackageNotFoundError:
            pass
    return ", ".join(parts)


def write_markdown(args, rows: list[Row], stream: list[dict], memory: list[dict]) -> str:
    lines = [
        "# quorbin benchmark results",
        "",
        f"Made {datetime.date.today().isoformat()} with `python bench/run.py"
        f"{' --quick' if args.quick else ''}` ({args.megabytes:g} MB documents,"
        f" median of {args.rounds} interleaved rounds; stream {args.stream_megabytes:g} MB,"
        f" {args.stream_rounds} rounds).",
        "",
        f"Machine: {machine()}.",
        "",
        f"Versions: {versions()}.",
        "",
        "\"ours Nx faster\" compares time per MB with quorbin's first row of the same section, or,"
        " for the contenders that read the smaller document, with quorbin's row on that document."
        " n/a: the contender raised (the reason is in the note). CPU seconds are the process's,"
        " all its threads together: above the wall time when a call keeps two cores busy.",
    ]
    section = None
    for r in rows:
        if r.section != section:
            section = r.section
            lines += ["", f"## {section}", "",
                      "| contender | seconds | CPU seconds | MB/s | ours Nx faster | note |",
                      "|---|---:|---:|---:|---:|---|"]
        if r.seconds is None:
            lines.append(f"| {r.name} | n/a | | | | {r.note} |")
            continue
        rate = f"{r.megabytes / r.seconds:.1f}" if r.megabytes else ""
        ratio = f"{r.speedup:.2f}" if r.speedup else ("—" if r.ours else "")
        cpu = f"{r.cpu_seconds:.4f}" if r.cpu_seconds is not None else ""
        lines.append(f"| {r.name} | {r.seconds:.4f} | {cpu} | {rate} | {ratio} | {r.note} |")
    if stream:
        size = next((s["megabytes"] for s in stream if s.get("seconds")), 0)
        lines += ["", f"## Streaming a {size:.0f} MB document", "",
                  "Each contender in its own process; peak RSS is the process's high-water mark"
                  " (over a bytes object it includes the whole input; over a memory-mapped file"
                  " it includes the pages of the file read so far, which are the page cache's and"
                  " not the process's own memory).", "",
                  "| contender | seconds | records/s | MB/s | peak RSS MB | interpreter MB |",
                  "|---|---:|---:|---:|---:|---:|"]
        for s in stream:
            if s["seconds"] is None:
                lines.append(f"| {s['name']} | n/a | | | | |")
                continue
            lines.append(f"| {s['name']} | {s['seconds']:.2f} | {s['records'] / s['seconds']:.0f}"
                         f" | {s['megabytes'] / s['seconds']:.1f} | {s['peak_mb']:.0f} |"
                         f" {s['base_mb']:.0f} |")
    if memory:
        lines += ["", f"## Memory of a whole-document read ({memory[0]['input_mb']:.0f} MB)", "",
                  "| contender | objects kept MB | peak above input MB | peak / objects |",
                  "|---|---:|---:|---:|"]
        for m in memory:
            retained = (m["retained_kb"] - m["loaded_kb"]) / 1e3
            peak = (m["peak_kb"] - m["loaded_kb"]) / 1e3
            lines.append(f"| {m['name']} | {retained:.0f} | {peak:.0f} | {peak / retained:.2f} |")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(RESULTS, "results.md"), "w") as f:
        f.write(text)
    return text


def write_chart(rows: list[Row], stream: list[dict]) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sections: dict[str, list[Row]] = {}
    for r in rows:
        sections.setdefault(r.section, []).append(r)
    panels = list(sections.items())
    heights = [max(1.2, 0.38 * len(s) + 0.6) for _, s in panels]
    if stream:
        heights.append(0.38 * len(stream) + 0.6)
    fig, axes = plt.subplots(len(heights), 1, figsize=(10, sum(heights) + 0.5),
                             gridspec_kw={"height_ratios": heights})
    for ax, (section, section_rows) in zip(axes, panels):
        names, values, colours = [], [], []
        for r in reversed(section_rows):
            names.append(r.name + ("" if r.seconds is not None else "  (n/a)"))
            if r.seconds is None:
                values.append(0)
            else:
                values.append(r.megabytes / r.seconds if r.megabytes else 1 / r.seconds)
            colours.append("#d95f02" if r.ours else "#7570b3")
        ax.barh(names, values, color=colours)
        unit = "MB/s" if any(r.megabytes for r in section_rows) else "loads/s"
        ax.set_title(f"{section}  [{unit}, higher is better]", fontsize=9, loc="left")
        ax.tick_params(labelsize=8)
        if max(values, default=0) > 0 and min(v for v in values if v > 0) * 30 < max(values):
            ax.set_xscale("log")
    if stream:
        ax = axes[-1]
        live = [s for s in reversed(stream) if s["seconds"]]
        ax.barh([s["name"] for s in live], [s["records"] / s["seconds"] for s in live],
                color=["#d95f02" if s["name"].startswith("quorbin") else "#7570b3" for s in live])
        ax.set_title("Streaming  [records/s, higher is better]", fontsize=9, loc="left")
        ax.tick_params(labelsize=8)
    fig.suptitle("quorbin against other Python XML/JSON libraries (orange: quorbin)", fontsize=11)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.4 / (sum(heights) + 0.5)))  # room for the title
    fig.savefig(os.path.join(RESULTS, "results.png"), dpi=110)


SECTIONS = ("xml", "validation", "loading", "reuse", "threads", "cores", "split", "dask", "stream")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--megabytes", type=float, default=20, help="size of the documents")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds per section")
    parser.add_argument("--slow-megabytes", type=float, default=1,
                        help="document size for the contenders slower than ~1 MB/s (xmlschema)")
    parser.add_argument("--stream-megabytes", type=float, default=200)
    parser.add_argument("--stream-rounds", type=int, default=3)
    parser.add_argument("--quick", action="store_true",
                        help="2 MB documents, 3 rounds, a 20 MB stream")
    parser.add_argument("--no-install", action="store_true", help="do not pip install anything")
    parser.add_argument("--sections", default=",".join(SECTIONS),
                        help=f"comma-separated, of: {', '.join(SECTIONS)}")
    parser.add_argument("--child", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()

    sys.path.insert(0, HERE)
    if args.child:
        child_main(*args.child)
        return
    if args.quick:
        args.megabytes, args.rounds = 2, 3
        args.slow_megabytes, args.stream_megabytes, args.stream_rounds = 0.2, 20, 1
    if not args.no_install:
        ensure_dependencies()

    from bench_deserialize import generate

    os.makedirs(RESULTS, exist_ok=True)
    print(f"machine: {machine()}")
    chosen = set(args.sections.split(","))
    if chosen - set(SECTIONS):
        parser.error(f"unknown sections: {', '.join(sorted(chosen - set(SECTIONS)))}")
    data = generate(args.megabytes)
    rows: list[Row] = []
    if "xml" in chosen:
        rows += xml_sections(args, data, generate(args.slow_megabytes))
    if "validation" in chosen:
        rows += validation_section(args, data, generate(args.slow_megabytes))
    if "loading" in chosen:
        rows += loading_section(args)
    if "reuse" in chosen:
        rows += schema_reuse_section(args, generate)
    if "threads" in chosen:
        rows += threads_section(args, data)
    if "cores" in chosen:
        rows += one_core_section(args, data)
    if "split" in chosen:
        rows += split_section(args, data)
    if "dask" in chosen:
        rows += dask_section(args, generate)
    stream, memory = streaming_section(args, generate) if "stream" in chosen else ([], [])
    if chosen != set(SECTIONS):
        print("\nsome sections only: the results files are left as they are")
        return
    write_markdown(args, rows, stream, memory)
    write_chart(rows, stream)
    print(f"\nwrote {os.path.join(RESULTS, 'results.md')} and results.png")


if __name__ == "__main__":
    main()
