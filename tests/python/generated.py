"""Helpers for the tests of generated classes: write a generated module, import it, find the
class of a document's root element, and take a document round the class road."""

from __future__ import annotations

import importlib.util
import sys
import warnings
from pathlib import Path
from types import ModuleType

import quorbin


def import_module(text: str, directory: Path, name: str) -> ModuleType:
    """Writes `text` as `name`.py in `directory` and imports it (under `sys.modules`, as the
    binding looks mixed-content types up in the class's module)."""
    path = directory / f"{name}.py"
    path.write_text(text, encoding="utf-8")
    spec = importlib.util.spec_from_file_location(name, path)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def generate_quietly(schema: str | quorbin.XmlSchema) -> str:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return quorbin.generate_classes(schema)


def element_class(module: ModuleType, tag: str) -> type:
    """The class of the global element `tag` ("{namespace}local" or "local")."""
    return module.ELEMENTS[tag]


def round_trip(source: bytes, cls: type) -> tuple[object, bytes, object]:
    """The object read, the XML written from it, and the object read again from that."""
    read = quorbin.deserialize(source, cls)
    written = quorbin.serialize(read)
    return read, written, quorbin.deserialize(written, cls)
