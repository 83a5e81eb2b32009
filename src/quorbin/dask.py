"""Reading many or large XML files on a Dask cluster: ``pip install 'quorbin[dask]'``.

Only paths and record-aligned spans travel to the workers, never document bytes: each worker
memory-maps its file and reads its span there, so every worker must see the files at the same
paths (one machine, or shared storage). The record class must be importable by the workers
(defined at module level of a module they can import).
"""

from __future__ import annotations

import gc
import glob
import mmap
import os
from pathlib import Path
from typing import TYPE_CHECKING, Any, Iterable, Union

import quorbin
from quorbin._spans import RecordSpan

if TYPE_CHECKING:
    import dask.bag

PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["read_xml", "xml_to_json_lines"]


def read_xml(paths: PathLike | Iterable[PathLike], target_type: type, tag: str,
             blocksize: int | str = "64MiB") -> dask.bag.Bag:
    """A bag of the records ``tag`` (as ``iterparse`` matches them) of every file in ``paths``.

    ``paths`` is a file, a directory (its files, sorted by name), a glob pattern, or a list of
    these. A file larger than ``blocksize`` (bytes, or a string such as ``"64MiB"``) is cut with
    ``split_records`` into about that many bytes per partition, the others make one partition
    each. The records come in the order of the files and, within a file, of the document.
    """
    import dask.bag

    tasks = [(path, span) for path, span in _partitions(paths, tag, _bytes(blocksize))]
    if not tasks:
        raise ValueError("read_xml() found no files in paths")
    return dask.bag.from_sequence(tasks, npartitions=len(tasks)).map_partitions(
        _read_partition, target_type, tag)


def xml_to_json_lines(paths: PathLike | Iterable[PathLike], target_type: type, tag: str,
                      out_dir: PathLike, blocksize: int | str = "64MiB",
                      scheduler: Any = None) -> list[str]:
    """Writes the records of ``paths`` (as ``read_xml`` reads them) as JSON lines, one file
    ``part-NNNNN.jsonl`` per partition in ``out_dir``, each line the ``serialize_json`` form of
    one record. Runs on ``scheduler`` (as ``compute`` takes it; None: the current one) and
    returns the paths written, in order."""
    import dask.bag

    os.makedirs(out_dir, exist_ok=True)
    tasks = [(index, path, span, os.fspath(out_dir)) for index, (path, span)
             in enumerate(_partitions(paths, tag, _bytes(blocksize)))]
    if not tasks:
        raise ValueError("xml_to_json_lines() found no files in paths")
    bag = dask.bag.from_sequence(tasks, npartitions=len(tasks))
    return list(bag.map_partitions(_write_partition, target_type, tag).compute(scheduler=scheduler))


def _bytes(blocksize: int | str) -> int:
    from dask.utils import parse_bytes

    size = parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
    if size <= 0:
        raise ValueError(f"blocksize must be positive, not {blocksize!r}")
    return size


def _files(paths: PathLike | Iterable[PathLike]) -> list[str]:
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    files: list[str] = []
    for entry in paths:
        entry = os.fspath(entry)
        if os.path.isdir(entry):
            files.extend(sorted(str(p) for p in Path(entry).iterdir() if p.is_file()))
        elif glob.has_magic(entry):
            files.extend(sorted(p for p in glob.glob(entry) if os.path.isfile(p)))
        else:
            files.append(entry)
    return [os.path.abspath(f) for f in files]


def _partitions(paths: PathLike | Iterable[PathLike], tag: str, blocksize: int):
    """(path, span or None for the whole file), in reading order. Large files are scanned here,
    on the client, which therefore sees the files too."""
    for path in _files(paths):
        size = os.path.getsize(path)
        if size <= blocksize:
            yield path, None
            continue
        with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            try:
                spans = quorbin.split_records(mapped, tag, -(-size // blocksize))
            except ValueError as error:
                raise ValueError(f"{path}: {error}") from None
        for span in spans:
            yield path, span


def _records(path: str, span: RecordSpan | None, target_type: type, tag: str) -> Iterable[Any]:
    """The records of one partition, read from the file memory-mapped; a failure names the file."""
    with open(path, "rb") as file:
        if os.fstat(file.fileno()).st_size == 0:
            source: Any = b""
        else:
            source = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    records = None
    try:
        if span is None:
            records = quorbin.iterparse(source, target_type, tag)
        else:
            records = quorbin.iterparse_span(source, target_type, span, tag)
        yield from records
    except ValueError as error:
        raise ValueError(f"{path}: {error}") from None
    finally:
        records = None  # the iterator holds the map, which cannot close under it
        if isinstance(source, mmap.mmap):
            source.close()


def _read_partition(tasks: list, target_type: type, tag: str) -> list:
    # A partition is a list of new objects that are all reachable and form no cycles: while it
    # grows, every collection the allocations trigger walks it again for nothing (a quarter of
    # a worker's time). The collector is switched back on afterwards only if it was on.
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        records: list = []
        for path, span in tasks:
            records.extend(_records(path, span, target_type, tag))
        return records
    finally:
        if was_enabled:
            gc.enable()


def _write_partition(tasks: list, target_type: type, tag: str) -> list[str]:
    written = []
    for index, path, span, out_dir in tasks:
        out_path = os.path.join(out_dir, f"part-{index:05d}.jsonl")
        with open(out_path, "wb") as out:
            for record in _records(path, span, target_type, tag):
                out.write(quorbin.serialize_json(record))
                out.write(b"\n")
        written.append(out_path)
    return written
