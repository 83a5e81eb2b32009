"""What a generated module holds, decided from the description of a loaded schema set: the
aliases of simple types, the Enum classes, and one dataclass per complex type and per global
element, with fields, metadata and Meta as the binding reads them.

The rules follow those by which the loader builds its own schema records from the same set, so
that the classes read and write what the schema does: base fields come first, a choice that
repeats (or the content of a mixed type) becomes one list of items with its branches in Meta, a
choice that does not repeat becomes one optional field per element, and ordered content keeps
its content pattern."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from collections.abc import Sequence
from typing import Any

from quorbin._generate.names import Scope, cap_words, member_name, snake_case

Key = tuple[str | None, str]

_INTEGER_KINDS = {
    "integer": "Integer", "negativeInteger": "NegativeInteger",
    "nonNegativeInteger": "NonNegativeInteger", "positiveInteger": "PositiveInteger",
    "nonPositiveInteger": "NonPositiveInteger",
}
_BUILTINS = {
    "boolean": "bool", "decimal": "Decimal", "float": "float", "double": "float",
    "long": "int", "int": "int", "short": "int", "byte": "int", "unsignedLong": "int",
    "unsignedInt": "int", "unsignedShort": "int", "unsignedByte": "int",
    "duration": "XmlDuration", "dateTime": "XmlDateTime", "time": "XmlTime", "date": "XmlDate",
    "anyType": "object",
    **{name: "int" for name in _INTEGER_KINDS},
}
# Facets the class road checks: patterns (through Annotated) and enumerations (an Enum).
_UNCHECKED_FACETS = ("min_inclusive", "max_inclusive", "min_exclusive", "max_exclusive",
                     "min_length", "max_length", "length", "white_space", "total_digits",
                     "fraction_digits")


@dataclass
class Annotation:
    """A Python annotation, the field metadata it needs, and whether it names a class."""

    text: str
    metadata: dict[str, Any] = field(default_factory=dict)
    names_class: bool = False
    is_list: bool = False  # a token list: `list[X]` read from one text


@dataclass
class Alias:
    name: str
    annotation: Annotation
    doc: str | None = None
    notes: list[str] = field(default_factory=list)  # what the class does not check
    comments: list[str] = field(default_factory=list)  # what the reader should know


@dataclass
class EnumClass:
    name: str
    members: list[tuple[str, str]]
    doc: str | None = None


@dataclass
class Field:
    name: str
    annotation: str
    repeated: bool
    metadata: dict[str, Any]
    doc: str | None = None
    notes: list[str] = field(default_factory=list)
    overrides: bool = False


@dataclass
class ClassPlan:
    name: str
    base: str | None
    meta: dict[str, Any]
    fields: list[Field] = field(default_factory=list)
    doc: str | None = None
    notes: list[str] = field(default_factory=list)


@dataclass
class ModulePlan:
    aliases: list[Alias | EnumClass] = field(default_factory=list)
    classes: list[ClassPlan] = field(default_factory=list)
    # "{namespace}local" (or "local") of each global element -> its class
    elements: dict[str, str] = field(default_factory=dict)


def _key(pair: list[Any] | None) -> Key | None:
    return None if pair is None else (pair[0], pair[1])


class Planner:
    def __init__(self, description: dict[str, Any]) -> None:
        self.types: dict[Key, dict[str, Any]] = {
            (t["namespace"], t["name"]): t for t in description["types"]}
        self.elements: list[dict[str, Any]] = description["elements"]
        self.module = Scope()
        self.plan = ModulePlan()
        self.simple_names: dict[Key, Annotation] = {}
        self.class_names: dict[Key, str] = {}
        self.class_meta: dict[Key, dict[str, Any]] = {}
        self.field_types: dict[str, dict[str, str]] = {}  # class -> field -> annotation
        self._resolving: set[Key] = set()
        self._planned: set[Key] = set()

    # -- types -----------------------------------------------------------------------------

    def is_items_choice(self, f: dict[str, Any]) -> dict[str, Any] | None:
        """The choice a field stands for when it is a list of items: an element field without
        XML name typed by a choice that is not a union."""
        ref = f["type"]
        if f["kind"] != "element" or f["xml_name"] or ref[0] != "named":
            return None
        choice = self.types.get((ref[1], ref[2]))
        if choice is None or choice["kind"] != "choice":
            return None
        return choice if any(a["xml_name"] for a in choice["alternatives"]) else None

    def is_class_type(self, t: dict[str, Any]) -> bool:
        """Whether the type reads as a complex type: one, or a choice of elements."""
        return t["kind"] == "complex" or (
            t["kind"] == "choice" and any(a["xml_name"] for a in t["alternatives"]))

    def annotation(self, ref: list[Any]) -> Annotation:
        kind = ref[0]
        if kind == "builtin":
            name = ref[1]
            metadata = {"integer": _INTEGER_KINDS[name]} if name in _INTEGER_KINDS else {}
            return Annotation(_BUILTINS.get(name, "str"), metadata)
        if kind == "list":
            item = self.annotation(ref[1])
            if item.names_class or item.is_list:
                return Annotation("str")
            metadata: dict[str, Any] = {"tokens": True, **item.metadata}
            facets = self._facets_of(ref[1])
            if facets is not None:
                metadata["item_facets"] = json.dumps(facets, separators=(",", ":"))
            return Annotation(f"list[{item.text}]", metadata, is_list=True)
        key = (ref[1], ref[2])
        t = self.types.get(key)
        if t is None:
            return Annotation("str")
        if self.is_class_type(t):
            if key not in self.class_names:  # a list of items, which holds no value of it
                return Annotation("object")
            return Annotation(self.class_names[key], names_class=True)
        return self._simple(key, t)

    def _facets_of(self, ref: list[Any]) -> dict[str, Any] | None:
        if ref[0] != "named":
            return None
        t = self.types.get((ref[1], ref[2]))
        return t["facets"] if t is not None and t["kind"] == "simple" else None

    def _simple(self, key: Key, t: dict[str, Any]) -> Annotation:
        if key in self.simple_names:
            return self.simple_names[key]
        if key in self._resolving:  # simple types that name each other read as text
            return Annotation("str")
        self._resolving.add(key)
        name = self.module.take(cap_words(t["name"]))
        if t["kind"] == "enumeration":
            members, scope = [], Scope({"name", "value"})
            for m in t["members"]:
                members.append((scope.take(member_name(m["value"])), m["value"]))
            self.plan.aliases.append(EnumClass(name, members, t["documentation"]))
            result = Annotation(name)
        elif t["kind"] == "choice":  # a union
            parts = [self.annotation(a["type"]) for a in t["alternatives"]]
            if len({(p.text, json.dumps(p.metadata, sort_keys=True)) for p in parts}) == 1 \
                    and not parts[0].names_class:
                # Members that read alike (one member, say): the union reads as they do.
                alias = Alias(name, Annotation(parts[0].text), t["documentation"])
                result = Annotation(name, dict(parts[0].metadata), is_list=parts[0].is_list)
            else:
                notes = [f"member {p.text} loses its {', '.join(sorted(p.metadata))}"
                         for p in parts if p.metadata]
                texts = list(dict.fromkeys(p.text for p in parts if not p.names_class)) or ["str"]
                alias = Alias(name, Annotation(" | ".join(texts)), t["documentation"], notes)
                result = Annotation(name)
            self.plan.aliases.append(alias)
        else:
            base = self.annotation(t["base"])
            facets = dict(t["facets"])
            # The base's alias checks the base's patterns already.
            inherited = self._facets_of(t["base"]) or {}
            facets["patterns"] = [p for p in facets["patterns"]
                                  if p not in inherited.get("patterns", ())]
            alias = self.restricted(name, base, facets, t["documentation"],
                                    t.get("xsd_patterns", []))
            result = Annotation(alias.name, alias.annotation.metadata,
                                is_list=alias.annotation.is_list)
        self._resolving.discard(key)
        self.simple_names[key] = result
        return result

    def restricted(self, name: str, base: Annotation, facets: dict[str, Any] | None,
                   doc: str | None, xsd_patterns: Sequence[str] = ()) -> Alias:
        """An alias of `base` with the facets the class road can check, and notes for those it
        cannot. The patterns are in the engine's syntax; `xsd_patterns` are the same as the
        schema wrote them, shown in a comment."""
        facets = facets or {}
        notes = [f"{key} {facets[key]!r} is not checked by the class"
                 for key in _UNCHECKED_FACETS if facets.get(key) is not None]
        comments = [f"XSD pattern: {p}" for p in xsd_patterns]
        text = base.text
        if facets.get("enumerations"):
            notes.append("enumeration " + ", ".join(map(repr, facets["enumerations"]))
                         + " is not checked by the class")
        if facets.get("patterns") and not base.is_list:
            patterns = ", ".join(_python_string(p) for p in facets["patterns"])
            text = f'Annotated[{base.text}, ("quorbin_patterns", ({patterns},))]'
        alias = Alias(name, Annotation(text, dict(base.metadata), is_list=base.is_list), doc,
                      notes, comments)
        self.plan.aliases.append(alias)
        return alias

    # -- classes ---------------------------------------------------------------------------

    def name_classes(self) -> None:
        # A choice is a class only where something is of its type; the lists of items and the
        # fields that the loader made from choices stand for the rest.
        used = self._named_types()
        for key, t in self.types.items():
            if t["kind"] == "complex" or (self.is_class_type(t) and key in used):
                self.class_names[key] = self.module.take(cap_words(t["name"]))

    def _named_types(self) -> set[Key]:
        """The types that an element, a named field, an alternative or a base names."""
        refs = [e["type"] for e in self.elements]
        for t in self.types.values():
            refs += [f["type"] for f in t.get("fields", ()) if f["xml_name"]]
            refs += [a["type"] for a in t.get("alternatives", ())]
            if t.get("base") and t["kind"] == "complex":
                refs.append(["named", *t["base"]])
        used: set[Key] = set()
        for ref in refs:
            while ref[0] == "list":
                ref = ref[1]
            if ref[0] == "named":
                used.add((ref[1], ref[2]))
        return used

    def complex_of(self, key: Key | None) -> dict[str, Any] | None:
        t = self.types.get(key) if key is not None else None
        return t if t is not None and self.is_class_type(t) else None

    def fields_of(self, t: dict[str, Any]) -> list[dict[str, Any]]:
        """A type's own fields; a choice type reads as one optional field per element."""
        if t["kind"] == "complex":
            return list(t["fields"])
        return self._choice_fields(t)

    def _choice_fields(self, choice: dict[str, Any]) -> list[dict[str, Any]]:
        out: list[dict[str, Any]] = []
        for alt in choice["alternatives"]:
            name, ns = alt["xml_name"], alt["namespace"]
            if not name or any(f["xml_name"] == name and f["namespace"] == ns for f in out):
                continue
            out.append({"kind": "any" if name == "*" else "element", "name": alt["name"],
                        "xml_name": name, "namespace": ns, "min_occurs": 0, "max_occurs": 1,
                        "facets": None, "default": None, "fixed": None, "nillable": False,
                        "documentation": alt["documentation"], "type": alt["type"]})
        return out

    def sources(self, f: dict[str, Any]) -> list[dict[str, Any]]:
        """The fields one IR field stands for: itself, or for a choice that does not repeat, one
        optional field per element."""
        choice = self.is_items_choice(f)
        if choice is not None and f["max_occurs"] is not None and f["max_occurs"] < 2:
            return self._choice_fields(choice)
        return [f]

    def chain(self, key: Key, t: dict[str, Any]) -> list[tuple[Key, dict[str, Any]]]:
        """The base chain, direct base first, each type once."""
        out: list[tuple[Key, dict[str, Any]]] = []
        met = {key}
        base = _key(t.get("base"))
        while base is not None and base not in met:
            met.add(base)
            b = self.complex_of(base)
            if b is None:
                break
            out.append((base, b))
            base = _key(b.get("base"))
        return out

    def plan_class(self, key: Key) -> None:
        if key in self._planned:
            return
        self._planned.add(key)
        t = self.types[key]
        chain = self.chain(key, t)
        if chain:
            self.plan_class(chain[0][0])
        base_name = self.class_names[chain[0][0]] if chain else None
        # Every field the type has, base fields first, for the Meta of its items.
        own_text = any(f["kind"] == "text" for f in self.fields_of(t))
        all_fields: list[dict[str, Any]] = []
        for _, b in reversed(chain):
            for f in self.fields_of(b):
                if not (own_text and f["kind"] == "text"):
                    all_fields.extend(self.sources(f))
        inherited = {self.py_name(f) for f in all_fields}
        own = [s for f in self.fields_of(t) for s in self.sources(f)]
        own, merged = self._one_wildcard(all_fields, own)
        all_fields.extend(own)

        cls = ClassPlan(self.class_names[key], base_name, {"name": t["name"]}, doc=t["documentation"])
        if t["namespace"]:
            cls.meta["namespace"] = t["namespace"]
        if t.get("abstract"):
            cls.meta["abstract"] = True
        if t.get("content_pattern") is not None:
            cls.meta["content_pattern"] = "^(?:" + t["content_pattern"] + ")$"
        if merged:
            cls.notes.append("its wildcards are one list: a class takes any element in one field")
        spaces: dict[str, set[str | None]] = {}
        for f in all_fields:
            if f["kind"] == "element" and f["xml_name"]:
                spaces.setdefault(f["xml_name"], set()).add(f["namespace"] or None)
        for local in sorted(name for name, found in spaces.items() if len(found) > 1):
            cls.notes.append(f"elements named {local} in different namespaces are read into the "
                             "first of their fields: a class matches children by local name")
        if t.get("blocks_extension") or t.get("blocks_restriction"):
            cls.notes.append("block: derived types are offered for xsi:type all the same")
        scope = Scope(inherited)
        names: dict[int, str] = {}
        for f in own:
            wanted = self.py_name(f)
            if wanted in inherited:
                names[id(f)] = wanted  # a restriction redeclares the base field
            else:
                names[id(f)] = scope.take(wanted)
        self._items_meta(cls, all_fields, names)
        self.class_meta[key] = cls.meta
        known = dict(self.field_types.get(base_name, {})) if base_name else {}
        for f in own:
            made = self.make_field(cls, f, names[id(f)], False)
            # A restriction may narrow a field's type: the checker is told that it is meant.
            made.overrides = made.name in known and known[made.name] != made.annotation
            known[made.name] = made.annotation
            cls.fields.append(made)
        self.field_types[cls.name] = known
        self.plan.classes.append(cls)

    @staticmethod
    def _one_wildcard(inherited: list[dict[str, Any]], own: list[dict[str, Any]]
                      ) -> tuple[list[dict[str, Any]], bool]:
        """The own fields with every wildcard after the type's first one left out, and that one
        made a list for all of them."""
        wildcards = [f for f in [*inherited, *own] if f["kind"] == "any"]
        if len(wildcards) < 2:
            return own, False
        first = wildcards[0]
        out = [f for f in own if f["kind"] != "any" or f is first]
        if first in own:
            spaces = {f["namespace"] for f in wildcards}
            out[out.index(first)] = {**first, "max_occurs": None,
                                     "namespace": first["namespace"] if len(spaces) == 1 else "##any"}
        return out, True

    def py_name(self, f: dict[str, Any]) -> str:
        return snake_case(f["name"])

    def _items_meta(self, cls: ClassPlan, fields: list[dict[str, Any]],
                    names: dict[int, str]) -> None:
        branches: list[tuple[str, str, str | None, str]] = []
        items_at: str | None = None
        for f in fields:
            choice = self.is_items_choice(f)
            if choice is None or (f["max_occurs"] is not None and f["max_occurs"] < 2):
                continue
            if items_at is None:
                items_at = names.get(id(f), self.py_name(f))
            for alt in choice["alternatives"]:
                name, ns = alt["xml_name"], alt["namespace"]
                if not name or any(b[1] == name and b[2] == ns for b in branches):
                    continue
                kind, n = alt["name"], 2
                while any(b[0] == kind for b in branches):
                    kind, n = f"{alt['name']}_{n}", n + 1
                branches.append((kind, name, ns, self.branch_type(alt["type"])))
        if items_at is not None:
            cls.meta["mixed_branches"] = branches
            cls.meta["mixed_items"] = items_at

    def branch_type(self, ref: list[Any]) -> str:
        """The name a mixed branch's type is found under in the module or the built-ins."""
        ann = self.annotation(ref)
        if ann.metadata or ann.is_list:
            return "str"
        return ann.text

    def make_field(self, cls: ClassPlan, f: dict[str, Any], name: str, overrides: bool) -> Field:
        metadata: dict[str, Any] = {}
        kind = f["kind"]
        repeated = f["max_occurs"] is None or f["max_occurs"] > 1
        notes: list[str] = []
        if kind == "any_attributes":
            return Field(name, "dict[str, str]", False, {"type": "Attributes"}, overrides=overrides)
        if kind == "any":
            metadata = {"type": "Wildcard"}
            if f["namespace"]:
                metadata["namespace"] = f["namespace"]
            return Field(name, "list[object]" if repeated else "object", repeated, metadata,
                         f["documentation"], overrides=overrides)
        if self.is_items_choice(f) is not None:
            # No XML name of its own, as the loader gives it: no child element is taken for it.
            return Field(name, "list[object]", True, {"name": ""}, f["documentation"],
                         overrides=overrides)
        if kind == "attribute":
            metadata["type"] = "Attribute"
        elif kind == "text":
            metadata["type"] = "Text"
        if kind != "text":
            metadata["name"] = f["xml_name"]
            if f["namespace"] is not None:
                metadata["namespace"] = f["namespace"]
        ann = self.annotation(f["type"])
        if f.get("facets"):
            alias = self.restricted(self.module.take(f"{cls.name}{cap_words(name)}Value"), ann,
                                    f["facets"], None)
            ann = Annotation(alias.name, alias.annotation.metadata, ann.names_class,
                             alias.annotation.is_list)
        metadata.update(ann.metadata)
        text = ann.text
        if repeated:
            if ann.is_list:
                metadata["collection"] = True
            text = f"list[{text}]"
        for key in ("default", "fixed"):
            if f.get(key) is not None:
                metadata[key] = f[key]
        if f.get("nillable"):
            metadata["nillable"] = True
        field_plan = Field(name, text, repeated, metadata, f["documentation"], notes, overrides)
        return field_plan

    def plan_elements(self) -> None:
        for e in self.elements:
            ref = e["type"]
            key = (ref[1], ref[2]) if ref[0] == "named" else None
            base = self.complex_of(key)
            name = self.module.take(cap_words(e["name"]) + ("Element" if cap_words(e["name"]) in self.module else ""))
            meta: dict[str, Any] = {"name": e["name"]}
            if e["namespace"]:
                meta["namespace"] = e["namespace"]
            cls = ClassPlan(name, None, meta, doc=e["documentation"])
            tag = "{" + e["namespace"] + "}" + e["name"] if e["namespace"] else e["name"]
            self.plan.elements[tag] = name
            if base is not None and key is not None:
                cls.base = self.class_names[key]
                # Meta is not inherited once the class has its own: the type's settings are
                # repeated here.
                type_meta = self.class_meta[key]
                meta.update((k, v) for k, v in type_meta.items() if k not in ("name", "namespace"))
                meta["root_type"] = cls.base
            elif ref == ["builtin", "anyType"]:
                # Any content, kept as the type's own: text and elements in document order, and
                # any attributes.
                meta["mixed_branches"] = [("Text", "#text", None, "str"),
                                          ("any", "*", None, "object")]
                meta["mixed_items"] = "items"
                cls.fields += [
                    Field("any_attribute", "dict[str, str]", False, {"type": "Attributes"}),
                    Field("items", "list[object]", True, {"name": ""},
                          "Text and child elements in document order")]
            else:
                ann = self.annotation(ref)
                text = ann.text if not ann.names_class else "str"
                cls.fields.append(Field("value", text, False, {"type": "Text", **ann.metadata}))
            if e["abstract"]:
                cls.notes.append("abstract element: the class may be read and written all the same")
            self.plan.classes.append(cls)


def _python_string(text: str) -> str:
    """A Python string literal for `text`: raw when that spells it exactly."""
    if "\\" in text and '"' not in text and not text.endswith("\\") and "\n" not in text \
            and "\r" not in text:
        return 'r"' + text + '"'
    return json.dumps(text, ensure_ascii=False)


def plan_module(description: dict[str, Any]) -> ModulePlan:
    planner = Planner(description)
    planner.name_classes()
    for key, t in planner.types.items():
        if not planner.is_class_type(t):
            planner.annotation(["named", key[0], key[1]])
    for key in planner.types:
        if key in planner.class_names:
            planner.plan_class(key)
    planner.plan_elements()
    return planner.plan
