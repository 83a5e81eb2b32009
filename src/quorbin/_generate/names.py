"""Python names for XSD names: CapWords for classes, snake_case for fields, keywords and
built-ins avoided, clashes resolved by a numeric suffix in the order names are asked for."""

from __future__ import annotations

import builtins
import keyword
import re

# Words of a name; digits stay with the word before them (`X509Data`: `X509`, `Data`).
_WORD = re.compile(r"[A-Z]+[0-9]*(?![a-z])|[A-Z]?[a-z]+[0-9]*|[0-9]+")
# Names a generated module takes for itself, and those a dataclass or Enum reserves.
_TAKEN = frozenset(dir(builtins)) | {
    "Annotated", "Decimal", "Enum", "XmlDate", "XmlDateTime", "XmlDuration", "XmlTime",
    "dataclass", "field", "Meta", "mro", "ELEMENTS",
}


def _words(text: str) -> list[str]:
    return _WORD.findall(text.replace("'", ""))


def cap_words(text: str) -> str:
    """`purchase-order_type` -> `PurchaseOrderType`; a leading digit gets a `T` in front."""
    name = "".join(word[:1].upper() + word[1:] for word in _words(text)) or "Type"
    return "T" + name if name[0].isdigit() else name


def snake_case(text: str) -> str:
    """`pageCount` -> `page_count`; a leading digit gets an `f_` in front."""
    name = "_".join(word.lower() for word in _words(text)) or "field"
    return "f_" + name if name[0].isdigit() else name


def member_name(text: str) -> str:
    """An Enum member name for a value: upper snake case (`new-york` -> `NEW_YORK`)."""
    name = "_".join(word.upper() for word in _words(text)) or "EMPTY"
    return "V_" + name if name[0].isdigit() else name


class Scope:
    """Names given out in one namespace (a module, a class body), each at most once."""

    def __init__(self, reserved: frozenset[str] | set[str] = frozenset()) -> None:
        self._used: set[str] = set(reserved)

    def take(self, wanted: str) -> str:
        n = 1
        while True:
            candidate = wanted if n == 1 else f"{wanted}_{n}"
            if keyword.iskeyword(candidate) or keyword.issoftkeyword(candidate) \
                    or candidate in _TAKEN:
                candidate += "_"
            if candidate not in self._used:
                self._used.add(candidate)
                return candidate
            n += 1

    def __contains__(self, name: str) -> bool:
        return name in self._used
