"""Python classes from an XSD schema set: one module of dataclasses and Enum classes that
`deserialize` and `serialize` read as the schema describes."""

from __future__ import annotations

import json
import os
import warnings

from quorbin._generate.emit import render
from quorbin._generate.plan import plan_module
from quorbin._quorbin import XmlSchema, _describe_schema, load_schema

__all__ = ["generate_classes"]


def generate_classes(schema: str | os.PathLike[str] | XmlSchema, *,
                     module_doc: str | None = None) -> str:
    """The text of a Python module with a class for every complex type and global element of
    `schema` (a path or a loaded XmlSchema). What the classes cannot check (some facets, for
    instance) is said in a comment where it applies and in one warning."""
    loaded = schema if isinstance(schema, XmlSchema) else load_schema(schema)
    plan = plan_module(json.loads(_describe_schema(loaded)))
    notes = sorted({note for item in [*plan.aliases, *plan.classes]
                    for note in getattr(item, "notes", [])}
                   | {note for cls in plan.classes for f in cls.fields for note in f.notes})
    if notes:
        warnings.warn(f"{len(notes)} construct(s) of the schema are not checked by the generated "
                      f"classes (see the comments in the module); first: {notes[0]}",
                      stacklevel=2)
    return render(plan, module_doc, [])
