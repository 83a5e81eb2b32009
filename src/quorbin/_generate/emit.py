"""The text of a generated module from its plan: imports, aliases and Enum classes first, then
the dataclasses, each base before the classes derived from it. Class references in annotations
are quoted, so classes may refer to each other in any order, themselves included."""

from __future__ import annotations

import inspect
import json
import re
from typing import Any

from quorbin._generate.plan import Alias, ClassPlan, EnumClass, Field, ModulePlan, _python_string

_WIDTH = 99
_DATATYPES = ("XmlDate", "XmlDateTime", "XmlDuration", "XmlTime")


def _docstring(text: str | None, indent: str) -> list[str]:
    if not text or not text.strip():
        return []
    lines = [line.rstrip() for line in text.expandtabs(4).splitlines()]
    body = inspect.cleandoc("\n".join(lines)).replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if body.endswith('"'):
        body += " "
    out = [indent + '"""' + body.split("\n")[0]]
    out += [(indent + line) if line else "" for line in body.split("\n")[1:]]
    if len(out) == 1:
        out[0] += '"""'
    else:
        out.append(indent + '"""')
    return out


def _comments(notes: list[str], indent: str) -> list[str]:
    return [f"{indent}# {line}" for note in notes for line in note.splitlines()]


def _literal(value: Any) -> str:
    if isinstance(value, str):
        return _python_string(value)
    if isinstance(value, bool) or value is None:
        return repr(value)
    if isinstance(value, list):
        return "[" + ", ".join(_literal(v) for v in value) + "]"
    if isinstance(value, tuple):
        return "(" + ", ".join(_literal(v) for v in value) + ")"
    return repr(value)


def _field_lines(f: Field, class_names: set[str]) -> list[str]:
    out = _comments(f.notes, "    ")
    annotation = f.annotation
    optional = not f.repeated and f.annotation not in ("dict[str, str]",)
    if optional:
        annotation += " | None"
    if any(re.search(rf"\b{re.escape(name)}\b", annotation) for name in class_names):
        annotation = '"' + annotation + '"'
    arguments = []
    if f.annotation.startswith("dict["):
        arguments.append("default_factory=dict")
    elif f.repeated:
        arguments.append("default_factory=list")
    else:
        arguments.append("default=None")
    if f.metadata:
        items = ", ".join(f"{json.dumps(k)}: {_literal(v)}" for k, v in f.metadata.items())
        arguments.append("metadata={" + items + "}")
    ignore = "  # type: ignore[assignment]" if f.overrides else ""
    line = f"    {f.name}: {annotation} = field({', '.join(arguments)}){ignore}"
    if len(line) > _WIDTH and len(arguments) > 1:
        out.append(f"    {f.name}: {annotation} = field({ignore}")
        out += [f"        {argument}," for argument in arguments]
        out.append("    )")
    else:
        out.append(line)
    if f.doc and f.doc.strip():
        out += _docstring(f.doc, "    ")
    return out


def _meta_lines(meta: dict[str, Any]) -> list[str]:
    out = ["    class Meta:"]
    for key, value in meta.items():
        if key == "root_type":
            out.append(f"        root_type = {value}")
        elif key == "mixed_branches":
            out.append("        mixed_branches = [")
            out += [f"            {_literal(branch)}," for branch in value]
            out.append("        ]")
        else:
            out.append(f"        {key} = {_literal(value)}")
    return out


def _class_lines(cls: ClassPlan, class_names: set[str]) -> list[str]:
    out = ["", ""]
    out += _comments(cls.notes, "")
    out.append("@dataclass")
    out.append(f"class {cls.name}({cls.base}):" if cls.base else f"class {cls.name}:")
    doc = _docstring(cls.doc, "    ")
    if doc:
        out += doc + [""]
    out += _meta_lines(cls.meta)
    if cls.fields:
        out.append("")
    for f in cls.fields:
        out += _field_lines(f, class_names)
    return out


def _alias_lines(alias: Alias | EnumClass) -> list[str]:
    if isinstance(alias, EnumClass):
        out = ["", "", f"class {alias.name}(Enum):"]
        doc = _docstring(alias.doc, "    ")
        out += doc + ([""] if doc and alias.members else [])
        out += [f"    {name} = {_python_string(value)}" for name, value in alias.members]
        if not alias.members:
            out.append("    pass")
        return out
    out = ["", ""] + _comments(alias.comments + alias.notes, "")
    out.append(f"{alias.name} = {alias.annotation.text}")
    out += _docstring(alias.doc, "")
    return out


def _ordered(classes: list[ClassPlan]) -> list[ClassPlan]:
    """Each base before the classes derived from it, otherwise as planned."""
    by_name = {c.name: c for c in classes}
    done: set[str] = set()
    out: list[ClassPlan] = []

    def visit(cls: ClassPlan) -> None:
        stack = []
        while cls.name not in done:
            stack.append(cls)
            done.add(cls.name)
            if cls.base is None or cls.base not in by_name:
                break
            cls = by_name[cls.base]
        out.extend(reversed(stack))

    for cls in classes:
        visit(cls)
    return out


def render(plan: ModulePlan, module_doc: str | None, notes: list[str]) -> str:
    body: list[str] = []
    for alias in plan.aliases:
        body += _alias_lines(alias)
    class_names = {c.name for c in plan.classes}
    for cls in _ordered(plan.classes):
        body += _class_lines(cls, class_names)
    body += ["", "", "# The class of each global element, by its name ({namespace}local).",
             "ELEMENTS: dict[str, type] = {"]
    body += [f"    {_python_string(tag)}: {name}," for tag, name in plan.elements.items()]
    body.append("}")
    text = "\n".join(body)
    imports = ["from dataclasses import dataclass, field"]
    if re.search(r"\bDecimal\b", text):
        imports.append("from decimal import Decimal")
    if plan.aliases and any(isinstance(a, EnumClass) for a in plan.aliases):
        imports.append("from enum import Enum")
    if "Annotated[" in text:
        imports.append("from typing import Annotated")
    used = [name for name in _DATATYPES if re.search(rf"\b{name}\b", text)]
    head = _docstring(module_doc or "Classes generated from an XSD schema set.", "")
    head += _comments(notes, "")
    head += ["", *imports]
    if used:
        head += ["", f"from pytrevil.models.datatype import {', '.join(used)}"]
    return "\n".join(head) + "\n" + text + "\n"
